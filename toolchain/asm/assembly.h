// The assembler's run state, shared by the directive, expression and instruction stages.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assembler.h"
#include "debug_notes.h"
#include "keywords.h"
#include "lexer.h"

namespace velta::as {

// Register codes: 0-7 byte registers, 8-15 word registers, 16-19 segment registers, each
// group in encoding order.
enum Register : int {
    REG_NONE = -1,
    REG_AL = 0, REG_CL, REG_DL, REG_BL, REG_AH, REG_CH, REG_DH, REG_BH,
    REG_AX = 8, REG_CX, REG_DX, REG_BX, REG_SP, REG_BP, REG_SI, REG_DI,
    REG_ES = 16, REG_CS, REG_SS, REG_DS,
};

int register_code(std::string_view name);
inline int register_code(const Token& t) { return t.word >= 0 && t.word < 20 ? int{t.word} : int{REG_NONE}; }

// Operand types as the TYPE operator gives them.
enum TypeSize : std::uint16_t {
    TYPE_NONE = 0,
    TYPE_BYTE = 1,
    TYPE_WORD = 2,
    TYPE_DWORD = 4,
    TYPE_FAR = 0xFFFE,
    TYPE_NEAR = 0xFFFF,
};

enum class BaseKind : std::uint8_t { None, Segment, Group, Extern };
enum class FrameKind : std::uint8_t { None, SegReg, Segment, Group };

// Index registers inside brackets.
enum IndexReg : std::uint8_t { IX_BX = 1, IX_BP = 2, IX_SI = 4, IX_DI = 8 };

// The value of an expression or operand: a number, possibly relative to a segment, group or
// external, possibly with a qualifier, index registers or a lone register.
struct Value {
    std::int64_t number = 0;
    BaseKind base = BaseKind::None;
    int base_index = -1;
    bool seg_of = false;          // the frame number of the base (SEG x, or a segment name)
    FrameKind frame = FrameKind::None;
    int frame_index = -1;         // segment register code, segment or group index
    int reg = REG_NONE;           // the whole value is this register
    std::uint8_t index_regs = 0;
    int index_count = 0;
    bool bracket = false;
    bool offset_op = false;
    bool short_op = false;
    bool near_op = false;         // NEAR PTR: a jump that stays near
    bool symbol_ref = false;      // names a label, variable or external directly
    bool undefined = false;       // refers to a symbol not (yet) defined
    std::uint16_t type = TYPE_NONE;

    bool relocatable() const { return base != BaseKind::None; }
    bool plain_constant() const
    {
        return base == BaseKind::None && reg == REG_NONE && index_count == 0 && !seg_of;
    }
};

enum class SymbolKind : std::uint8_t { Undefined, Label, Extern, Constant, Segment, Group };

struct Symbol {
    std::string_view name;
    SymbolKind kind = SymbolKind::Undefined;
    std::uint16_t type = TYPE_NONE;
    int segment = -1;             // labels
    std::int64_t offset = 0;      // labels
    int index = -1;               // segment, group, external or constant value index
    int defined_pass = 0;
    bool redefinable = false;     // made with "="
    bool is_public = false;
    int public_line = 0;
    int first_line = 0;
};

struct Fixup {
    std::uint32_t offset = 0;     // location in its segment
    std::uint8_t loc = 1;         // 0 low byte, 1 offset, 2 segment base, 3 far pointer
    bool self_relative = false;
    std::uint8_t frame_method = 5;
    int frame_index = -1;
    std::uint8_t target_method = 0;  // 0 segment, 1 group, 2 external
    int target_index = -1;
};

struct Segment {
    std::string_view name;
    int symbol = -1;
    bool defined = false;         // a SEGMENT line has opened it
    int opened_pass = 0;
    int order = -1;               // position among defined segments (the SEGDEF index - 1)
    std::uint8_t align = 3;       // paragraph unless stated
    std::uint8_t combine = 0;
    std::int64_t at_frame = 0;    // for AT segments (align 0)
    std::string_view class_name;
    int group = -1;
    std::int64_t loc = 0;
    std::int64_t length = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> written;
    std::vector<Fixup> fixups;
};

struct Group {
    std::string_view name;
    std::vector<int> segments;
};

struct Extern {
    int symbol = -1;
};

struct LineError : std::runtime_error {
    LineError(const std::string& message, bool fatal = false) : std::runtime_error(message), fatal(fatal) {}
    bool fatal;  // the rest of the file cannot be assembled meaningfully
};

// A source line with a statement, and what the passes keep of it: 24 bytes a line.
struct Line {
    int number = 0;
    // The line's tokens in Assembly::tokens_. Once they are given back (relex), the line's
    // place in the source instead; with a lexical error, its index in Assembly::lex_errors_.
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::int32_t size = 0;                // bytes it gave in the last pass
    // An instruction that reads no symbol, location, pass or procedure gives the same bytes in
    // every pass (for the same force_long): later passes write them again without parsing.
    std::uint32_t cache_first = 0;        // into Assembly::cached_bytes_
    std::uint16_t cache_count = 0;
    std::uint8_t cache_state = 0;         // 0 not yet known, 1 cached, 2 depends on the pass
    bool cached_force_long : 1 = false;   // force_long as it was when the bytes were taken
    bool force_long : 1 = false;          // the line takes its long form
    bool relex : 1 = false;               // tokenize it again when it is parsed
    bool lex_error : 1 = false;
};

// Operand of an instruction after classification.
enum class OpKind : std::uint8_t { None, Reg8, Reg16, SegReg, Imm, Mem };

struct Operand {
    OpKind kind = OpKind::None;
    int reg = 0;                  // 0-7 within its class
    Value value;                  // immediate, displacement or jump target
    int size = 0;                 // 1, 2, 4 or 0 unknown
    // Memory: the ModRM fields without the reg field, and the segment override.
    int mod = 0;
    int rm = 0;
    int disp_size = 0;            // 0, 1 or 2 bytes of displacement
    int seg_prefix = -1;          // prefix byte or -1
    std::uint8_t frame_method = 5;
    int frame_index = -1;
};

class Cursor {
public:
    Cursor(const Token* tokens, std::size_t count) : tokens_(tokens), count_(count) {}
    const Token& peek(std::size_t ahead = 0) const
    {
        return pos_ + ahead < count_ ? tokens_[pos_ + ahead] : end_;
    }
    const Token& next() { return pos_ < count_ ? tokens_[pos_++] : end_; }
    bool at_end() const { return pos_ >= count_; }
    bool at_punct(char c, std::size_t ahead = 0) const
    {
        const Token& t = peek(ahead);
        return t.kind == Tok::Punct && t.punct == c;
    }
    bool at_word(int id, std::size_t ahead = 0) const { return peek(ahead).word == id; }
    bool at_keyword(std::string_view upper, std::size_t ahead = 0) const
    {
        const Token& t = peek(ahead);
        return t.word >= 0 && equals_keyword(t.text, upper);
    }
    std::size_t position() const { return pos_; }

private:
    const Token* tokens_;
    std::size_t count_;
    std::size_t pos_ = 0;
    Token end_;
};

class Assembly {
public:
    explicit Assembly(std::string_view source) : source_(source), reserved_(reserved_by_word()) {}
    AssembleResult run(std::string_view module_name);

    // Expression stage (expression.cpp).
    Value parse_expression(Cursor& c);
    std::int64_t parse_constant(Cursor& c);
    // Into `op`, which holds a default Operand.
    void parse_operand(Cursor& c, Operand& op);

    // Instruction stage (instructions.cpp). Returns false if `mnemonic` names no instruction.
    bool assemble_instruction(const Token& mnemonic, Cursor& c);

    [[noreturn]] void fail(const std::string& message) const { throw LineError(message); }
    [[noreturn]] void fail_fatal(const std::string& message) const { throw LineError(message, true); }

private:
    friend struct ExpressionParser;

    bool first_pass();
    bool run_pass();
    void begin_pass();
    bool end_pass();
    bool assemble_line(Line& line);
    bool replay_line(Line& line);
    void process_line(const Line& line);
    bool process_named(const Token& name, const Token& directive, Cursor& c);
    bool process_directive(int directive, Cursor& c);
    void define_label(std::string_view name, std::uint16_t type);
    void define_label(const Token& name, std::uint16_t type);
    void define_label_symbol(std::string_view name, int id, std::uint16_t type);
    void define_constant(std::string_view name, const Value& value, bool redefinable);
    void note_change(int symbol);
    void data_directive(int width, Cursor& c);
    void data_items(int width, Cursor& c, int depth);
    void data_item(int width, Cursor& c);
    void open_segment(std::string_view name, Cursor& c);
    void close_segment(std::string_view name);
    void group_directive(std::string_view name, Cursor& c);
    void assume_directive(Cursor& c);
    bool list_continues(Cursor& c) const;
    void public_directive(Cursor& c);
    void extern_directive(Cursor& c);
    void end_directive(Cursor& c);
    void check_end_of_file();
    std::vector<std::uint8_t> write_object(std::string_view module_name);

public:
    // Shared by the stages.
    int find_symbol(std::string_view name) const;
    int intern_symbol(std::string_view name);
    std::size_t symbol_slot(std::string_view name, std::uint32_t hash) const;
    // As intern_symbol, and notes a value that may still change (a forward reference).
    int symbol_for_use(std::string_view name);
    int intern_symbol(const Token& name);
    int symbol_for_use(const Token& name);
    bool is_reserved(std::string_view name) const;
    bool is_reserved(const Token& t) const { return t.word >= 0 && reserved_[t.word] != 0; }
    std::string_view segment_display(int segment) const { return segments_[segment].name; }
    Segment& current_segment();
    bool in_segment() const { return !segment_stack_.empty(); }
    int current_segment_index() const { return segment_stack_.empty() ? -1 : segment_stack_.back(); }
    std::int64_t here() const;
    void emit_byte(unsigned value);
    void emit_word(unsigned value);
    void emit_bytes(const std::uint8_t* bytes, std::size_t count);
    void reserve(std::int64_t bytes);
    std::int64_t limit() const;       // of a segment's size in this pass
    void add_fixup(const Fixup& fixup);
    void emit_byte_value(const Value& v);
    void emit_word_value(const Value& v, std::uint8_t frame_method, int frame_index);
    void emit_dword_value(const Value& v);
    void immediate_frame(const Value& v, std::uint8_t& method, int& index) const;
    void resolve_memory(Operand& op) const;
    bool emitting() const { depends_ = true; return emitting_; }
    // Where the emitting pass would stop with an error that an earlier pass goes past.
    void fails_in_last_pass() const { last_pass_fails_ = true; }
    bool force_long() const { return lines_[line_index_].force_long; }
    void set_force_long() { depends_ = true; lines_[line_index_].force_long = true; grew_ = true; }
    void check_defined(const Value& v, std::string_view name) const;
    bool jump_distance(const Value& target, int size, std::int64_t& distance) const;
    std::uint16_t proc_type() const { depends_ = true; return proc_type_; }

    std::vector<Symbol> symbols_;
    // The values of constants (EQU, =), apart from the symbols, most of which are labels.
    std::vector<Value> constant_values_;
    const Value& constant_value(const Symbol& s) const { return constant_values_[static_cast<std::size_t>(s.index)]; }
    std::vector<Segment> segments_;
    std::vector<Group> groups_;
    std::vector<Extern> externs_;
    // The operands of the instruction being assembled, kept to spare an allocation per line.
    std::vector<Operand> operand_scratch_;

private:
    // Per keyword id: 1 for the words that cannot be names.
    static const std::uint8_t* reserved_by_word();

    DebugNotes debug_notes_;
    std::string_view source_;
    const std::uint8_t* reserved_;
    // From a first line " NAME word": the module name written to the object instead of the file's.
    std::string named_module_;
    std::deque<std::string> strings_;
    std::vector<Token> tokens_;
    std::vector<Token> relexed_;  // the tokens of a line tokenized again
    std::vector<Line> lines_;
    // Open addressing over symbols_: a symbol id per slot (-1 for none) with its name's hash.
    struct SymbolSlot {
        int id = -1;
        std::uint32_t hash = 0;
    };
    std::vector<SymbolSlot> symbol_slots_;
    // The first pass's lines with cached bytes, by their text: compiler output repeats a few
    // hundred such lines thousands of times, and a line that reads nothing but its own text
    // gives the same bytes wherever it stands in a segment. Open addressing, never more than
    // half full: a line index + 1 per slot (0 for none) with the text's hash.
    struct RepeatSlot {
        std::uint32_t line = 0;
        std::uint32_t hash = 0;
    };
    std::vector<RepeatSlot> repeat_slots_;
    std::size_t repeated_lines_ = 0;
    std::size_t repeat_slot(std::string_view text, std::uint32_t hash) const;
    void remember_repeat(std::size_t slot, std::uint32_t hash, std::size_t line);
    std::vector<Diagnostic> diagnostics_;
    std::vector<std::uint8_t> cached_bytes_;
    std::vector<std::uint8_t> captured_;      // bytes the current line emitted
    bool capturing_ = false;
    bool instruction_line_ = false;           // the current line reached the instruction stage
    bool data_line_ = false;                  // the current line is an unnamed DB, DW or DD
    mutable bool depends_ = false;            // the current line read something a pass may change
    std::unordered_map<std::size_t, Value> line_values_;  // what each "=" line gave last
    std::vector<std::string> lex_errors_;
    std::vector<int> segment_stack_;
    std::vector<int> public_order_;
    std::array<Value, 4> assume_{};   // per segment register: frame kind and index
    std::size_t line_index_ = 0;
    int pass_ = 0;
    bool emitting_ = false;
    bool recording_ = false;          // a pass before the last that keeps what it writes
    bool storing_ = false;            // emitting_ or recording_
    mutable bool last_pass_fails_ = false;
    bool changed_ = false;            // a symbol got a new value in this pass
    bool grew_ = false;
    bool stale_refs_ = false;         // a value was used before this pass defined it
    bool end_seen_ = false;
    bool stopped_ = false;            // a fatal error ended the pass
    int end_line_ = 0;
    bool has_start_ = false;
    Value start_;
    int defined_segments_ = 0;
    std::uint16_t proc_type_ = TYPE_NEAR;
    std::vector<int> proc_stack_;
    int current_line_ = 0;
    int last_change_symbol_ = -1;
    int last_change_line_ = 0;
};

}  // namespace velta::as
