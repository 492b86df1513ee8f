#include "warnings.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "compiler.h"

namespace veltacc {

namespace {

bool enabled(Compiler& c) { return c.options().opt_warnings; }

constexpr bool is_pointer_to_word(std::uint16_t type)
{
    int depth = pointer_depth(type);
    return depth > 1 || (depth == 1 && !(type & TYPE_CHAR));
}

constexpr bool untyped_constant(const Operand& o) { return o.kind == KIND_CONST && o.type == 0; }

// Unsigned through an unsigned char alone: C would have an int here.
constexpr bool unsigned_by_char(const Operand& o)
{
    return !untyped_constant(o) && (o.type & TYPE_UNSIGNED) && pointer_depth(o.type) == 0 &&
           (is_byte_type(o.type) || o.uc_promoted);
}

// Unsigned in C too: an unsigned word or a pointer.
constexpr bool unsigned_in_c(const Operand& o)
{
    return !untyped_constant(o) &&
           (pointer_depth(o.type) != 0 || ((o.type & TYPE_UNSIGNED) && !is_byte_type(o.type) && !o.uc_promoted));
}

// Whether C could see a negative value here.
constexpr bool may_be_negative(const Operand& o)
{
    if (untyped_constant(o))
        return o.exact < 0;
    return (!(o.type & TYPE_UNSIGNED) && pointer_depth(o.type) == 0) || o.uc_promoted;
}

constexpr bool is_ordered_comparison(int op) { return op == TOK_LT || op == TOK_LE || op == TOK_GT || op == TOK_GE; }

constexpr bool is_division(int op)
{
    return op == TOK_SLASH || op == TOK_PERCENT || op == TOK_DIV_ASSIGN || op == TOK_MOD_ASSIGN;
}

// An operand that names the symbol it was read from.
bool symbol_operand(const Operand& o)
{
    return (o.kind == KIND_SYMBOL || o.kind == KIND_SI_REF || o.kind == KIND_STACKED_REF || o.kind == KIND_BX_REF) &&
           o.value < SYMBOL_ROOM;
}

bool structure_pointer(Compiler& c, const Operand& o)
{
    return symbol_operand(o) && c.warn.structure[o.value] && pointer_depth(o.type) == 1 && !(o.type & TYPE_ARRAY);
}

// p + 0, or p + sizeof(struct s): a step the programmer counted in bytes already.
bool whole_structures(Compiler& c, const Operand& pointer, const Operand& step)
{
    std::uint16_t size = c.warn.structure[pointer.value];
    return step.kind == KIND_CONST && (step.value == 0 || (size != 0 && step.value % size == 0));
}

constexpr const char* structure_step = "a pointer to a structure steps one byte: p + 1 is not the next structure";

// The words of standard C's declarations that the language does not have.
constexpr const char* missing_type_words[] = {"long", "float", "double", "short", "signed",
                                              "typedef", "enum", "const", "volatile"};

}  // namespace

void report_warning(Compiler& c, const char* message)
{
    if (!enabled(c))
        return;
    const auto& level = c.pp.levels[c.pp.level];
    std::string line = level.name + '(' + std::to_string(level.line) + "): Warning: " + message + '\n';
    c.driver.messages->write(line.data(), line.size());
}

LogicalOperand::LogicalOperand(Compiler& c, int op)
    : c_(c), saved_op_(c.warn.logical_op), saved_nesting_(c.warn.logical_nesting)
{
    // The right operand is read by the parse_binary call one nesting level further in.
    c.warn.logical_op = op;
    c.warn.logical_nesting = c.expr.nesting + 1;
}

LogicalOperand::~LogicalOperand()
{
    c_.warn.logical_op = saved_op_;
    c_.warn.logical_nesting = saved_nesting_;
}

void warn_binary_operator(Compiler& c, int op)
{
    auto& w = c.warn;
    if (w.logical_op == 0 || c.expr.nesting != w.logical_nesting)
        return;
    if (w.logical_op == TOK_LOG_AND && op == TOK_LOG_OR)
        report_warning(c, "a && b || c groups as a && (b || c)");
    else if (w.logical_op == TOK_LOG_OR && op == TOK_LOG_AND)
        report_warning(c, "a || b && c groups as a || (b && c)");
    else if (w.logical_op == TOK_LOG_AND && op == TOK_QUESTION)
        report_warning(c, "a && b ? c : d groups as a && (b ? c : d)");
    else if (w.logical_op == TOK_LOG_OR && op == TOK_QUESTION)
        report_warning(c, "a || b ? c : d groups as a || (b ? c : d)");
}

void warn_pointer_arithmetic(Compiler& c, int op, std::uint16_t left_type, std::uint16_t right_type,
                             bool right_is_zero)
{
    bool adds = op == TOK_PLUS || op == TOK_ADD_ASSIGN;
    bool subtracts = op == TOK_MINUS || op == TOK_SUB_ASSIGN;
    if (!adds && !subtracts)
        return;
    bool left_word = is_pointer_to_word(left_type), right_word = is_pointer_to_word(right_type);
    bool left_pointer = pointer_depth(left_type) != 0, right_pointer = pointer_depth(right_type) != 0;
    if (op == TOK_MINUS && left_pointer && right_pointer) {
        if (left_word || right_word)
            report_warning(c, "p - q counts bytes, not elements");
        return;
    }
    if (right_is_zero)
        return;
    if ((left_word && !right_pointer) || (adds && right_word && !left_pointer && op == TOK_PLUS))
        report_warning(c, "pointer arithmetic is not scaled: p + n moves n bytes, not n elements");
}

void warn_operands(Compiler& c, int op, const Operand& left, const Operand& right)
{
    if (!enabled(c))
        return;
    bool signed_in_c = !unsigned_in_c(left) && !unsigned_in_c(right);
    if ((is_ordered_comparison(op) || is_division(op)) && signed_in_c) {
        if ((unsigned_by_char(left) || unsigned_by_char(right)) && (may_be_negative(left) || may_be_negative(right)))
            report_warning(c, is_ordered_comparison(op)
                                  ? "an unsigned char makes this comparison unsigned, not int: (uc - i) < 0 is 0"
                                  : "an unsigned char makes this division unsigned, not int: (uc - i) / 2 is 32767");
        bool is_unsigned = ((left.type | right.type) & TYPE_UNSIGNED) != 0;
        for (const Operand* side : {&left, &right}) {
            if (!is_unsigned && untyped_constant(*side) && side->exact >= 32768 && side->exact <= 65535) {
                std::string message = "a constant over 32767 is a negative int: " + std::to_string(side->exact) + " is " +
                                      std::to_string(static_cast<std::int16_t>(side->value)) + " here";
                report_warning(c, message.c_str());
            }
        }
    }
    if ((op == TOK_SHR || op == TOK_SHR_ASSIGN) && may_be_negative(left))
        report_warning(c, "a right shift brings in zeros, for signed values too: -8 >> 1 is 32764");
    bool steps = op == TOK_PLUS || op == TOK_MINUS || op == TOK_ADD_ASSIGN || op == TOK_SUB_ASSIGN;
    if (steps) {
        bool left_structure = structure_pointer(c, left), right_structure = structure_pointer(c, right);
        bool left_pointer = pointer_depth(left.type) != 0, right_pointer = pointer_depth(right.type) != 0;
        if (op == TOK_MINUS && left_pointer && right_pointer) {
            if (left_structure || right_structure)
                report_warning(c, "p - q of pointers to structures counts bytes, not structures");
        } else if ((left_structure && !right_pointer && !whole_structures(c, left, right)) ||
                   (op == TOK_PLUS && right_structure && !left_pointer && !whole_structures(c, right, left))) {
            report_warning(c, structure_step);
        }
    }
}

bool promoted_by_unsigned_char(const Operand& left, const Operand& right)
{
    return (unsigned_by_char(left) || unsigned_by_char(right)) && !unsigned_in_c(left) && !unsigned_in_c(right);
}

void warn_step(Compiler& c, const Operand& operand)
{
    if (enabled(c) && structure_pointer(c, operand))
        report_warning(c, structure_step);
}

void warn_structure_value(Compiler& c, const Operand& operand, bool subscripted)
{
    if (!enabled(c) || !symbol_operand(operand) || !c.warn.structure[operand.value] || pointer_depth(operand.type) != 0)
        return;
    // Only the structure's own size is left of the dimensions: one structure, not an array of them.
    int left = subscripted ? c.warn.dimensions_left : dimension_count(c, operand.value);
    if (left == 1)
        report_warning(c, "a structure used as a value is its address: a function it is passed to changes it");
}

void warn_wrapped_byte(Compiler& c)
{
    report_warning(c, "chars add and subtract in 8 bits: c + 100 is -56 for c = 100; write (int)c + 100");
}

void warn_line_end_in_string(Compiler& c, bool after_backslash)
{
    report_warning(c, after_backslash
                          ? "a backslash ending a line in a string escapes the next line's first character"
                          : "a line end inside a string is dropped: the string goes on with the next line");
}

void warn_standard_c(Compiler& c, const char* construct)
{
    if (!enabled(c) || c.extended() || c.warn.standard_c_noted)
        return;
    c.warn.standard_c_noted = true;
    report_warning(c, (std::string(construct) + " is standard C: veltacc -x accepts it").c_str());
}

namespace {

// The directive word after a "#" at `p` (blanks allowed), and whether blanks stood around the "#".
std::string_view directive_word(const char* line, bool& blanks)
{
    const char* p = line;
    while (is_blank(*p))
        ++p;
    if (*p != '#')
        return {};
    blanks = p != line || is_blank(p[1]);
    ++p;
    while (is_blank(*p))
        ++p;
    const char* word = p;
    while (is_ident_char(*p))
        ++p;
    return {word, static_cast<std::size_t>(p - word)};
}

constexpr std::string_view standard_only_directives[] = {"if", "elif", "undef", "error", "line", "pragma"};
constexpr std::string_view own_directives[] = {"define", "include", "ifdef", "ifndef", "else", "endif", "file"};

bool listed(std::string_view word, std::span<const std::string_view> words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

void warn_directive_line(Compiler& c)
{
    if (c.lex.in_comment || c.lex.in_literal)
        return;  // text of a comment or string in both languages
    bool blanks = false;
    std::string_view word = directive_word(c.lex.input_ptr, blanks);
    if (word.empty())
        return;
    if (blanks) {
        if (listed(word, own_directives) || listed(word, standard_only_directives))
            warn_standard_c(c, "a directive with a blank before or after its #");
        return;
    }
    if (listed(word, standard_only_directives)) {
        warn_standard_c(c, ("#" + std::string(word)).c_str());
    } else if ((word == "ifdef" || word == "ifndef") && c.pp.cond_state != 0) {
        warn_standard_c(c, "a nested conditional");
    } else if (word == "define") {
        std::size_t length = std::strlen(c.lex.input_ptr);
        if (length > 0 && c.lex.input_ptr[length - 1] == '\\')
            warn_standard_c(c, "a line joined to the next by a backslash");
    }
}

void warn_skipped_line(Compiler& c)
{
    bool blanks = false;
    std::string_view word = directive_word(c.lex.source_line, blanks);
    if (!blanks && (word == "if" || word == "ifdef" || word == "ifndef"))
        warn_standard_c(c, "a nested conditional");
}

void warn_macro_definition(Compiler& c, const char* name, const char* rest)
{
    if (std::strchr(name, '(')) {
        report_warning(c, "macros take no parameters");
        warn_standard_c(c, "a macro with parameters");
    }
    while (is_blank(*rest))
        ++rest;
    bool comment = rest[0] == '/' && (rest[1] == '*' || rest[1] == '/');
    if (*rest && !comment)
        report_warning(c, "a macro body is one word: the rest of the line is ignored");
}

void warn_identifier(Compiler& c)
{
    if (!enabled(c))
        return;
    const char* name = c.lex.ident_buffer;
    if (name[0] == '_' && name[1] == '_' && !c.extended()) {
        for (const char* predefined : {"__FILE__", "__LINE__", "__DATE__", "__TIME__", "__STDC__"})
            if (std::strcmp(name, predefined) == 0)
                warn_standard_c(c, predefined);
    }
    for (const char* word : missing_type_words) {
        if (std::strcmp(c.lex.ident_buffer, word) == 0) {
            std::string message = std::string("not in this language: ") + word;
            report_warning(c, message.c_str());
            // -x has all but the floating types.
            if (std::strcmp(word, "float") != 0 && std::strcmp(word, "double") != 0)
                warn_standard_c(c, word);
            return;
        }
    }
}

void warn_implicit_function(Compiler& c)
{
    std::string message = std::string("implicit declaration of function: ") + c.lex.ident_buffer;
    report_warning(c, message.c_str());
}

WarnBlock::WarnBlock(Compiler& c) : c_(c) { ++c.warn.block_depth; }

WarnBlock::~WarnBlock() { --c_.warn.block_depth; }

WarnSwitch::WarnSwitch(Compiler& c, int body_token) : c_(c), saved_depth_(c.warn.switch_block_depth)
{
    if (body_token == TOK_LBRACE) {
        c.warn.switch_block_depth = c.warn.block_depth + 1;
    } else {
        c.warn.switch_block_depth = -1;
        report_warning(c, "switch body is not a block");
    }
}

WarnSwitch::~WarnSwitch() { c_.warn.switch_block_depth = saved_depth_; }

void warn_case_label(Compiler& c, const char* keyword)
{
    auto& w = c.warn;
    if (c.stmt.switch_label == 0 || w.switch_block_depth < 0 || w.block_depth == w.switch_block_depth)
        return;
    std::string message = std::string(keyword) + " label outside its switch's own block";
    report_warning(c, message.c_str());
}

}  // namespace veltacc
