// Passes, directives, symbols and the object's location counters.
//
// The source is assembled in passes over the same token lines. Every pass computes all sizes
// and values from what the symbols held at its start; a pass whose references were all to
// symbols already defined in it, or after which no symbol changed, is exact, and one more pass
// writes the object and reports the errors. Jumps start short and, once one has to grow, stays
// near (force_long); after the first passes any line that shrinks takes its long form for good.
// So sizes only grow from then on and the passes end.
#include <algorithm>
#include <climits>
#include <cstring>

#include "assembly.h"
#include "omf_writer.h"

namespace velta::as {

bool is_instruction_name(std::string_view name);
bool is_instruction_word(int word);
std::vector<std::string_view> instruction_names();

namespace {

// Words that only mean something inside a SEGMENT line and may also be names.
constexpr std::string_view attribute_words[] = {"PARA", "PAGE", "STACK", "COMMON", "MEMORY", "PRIVATE",
                                                "AT", "ABS"};


bool same_value(const Value& a, const Value& b)
{
    return a.number == b.number && a.base == b.base && a.base_index == b.base_index
        && a.seg_of == b.seg_of && a.frame == b.frame && a.frame_index == b.frame_index
        && a.reg == b.reg && a.index_regs == b.index_regs && a.bracket == b.bracket
        && a.offset_op == b.offset_op && a.short_op == b.short_op && a.near_op == b.near_op && a.symbol_ref == b.symbol_ref
        && a.undefined == b.undefined && a.type == b.type;
}

constexpr std::size_t max_passes = 60;
constexpr int settle_passes = 4;
constexpr std::size_t max_errors = 100;
constexpr std::size_t max_index = 0x7FFF;  // the largest index an object record can hold
constexpr std::int64_t segment_limit = 0x10000;
// Before the last pass a segment may run past 64 KB without an error on every later line, so
// that all labels get values; this only keeps the arithmetic bounded.
constexpr std::int64_t early_limit = std::int64_t{1} << 31;

}  // namespace

// Registers come first, so that their ids are their register codes.
std::vector<std::string_view> all_keywords()
{
    std::vector<std::string_view> words(register_words.begin(), register_words.end());
    words.insert(words.end(), std::begin(reserved_words), std::end(reserved_words));
    std::vector<std::string_view> mnemonics = instruction_names();
    words.insert(words.end(), mnemonics.begin(), mnemonics.end());
    words.insert(words.end(), std::begin(attribute_words), std::end(attribute_words));
    return words;
}

namespace {

// A flag per keyword id: `marked` for `words`, the other value for every other keyword. Built
// apart from the lookups, so that they stay small enough to be inlined.
template <std::size_t N>
[[gnu::noinline]] std::vector<std::uint8_t> keyword_flags(const std::string_view (&words)[N], std::uint8_t marked)
{
    std::vector<std::uint8_t> r(all_keywords().size(), static_cast<std::uint8_t>(!marked));
    for (std::string_view w : words)
        r[static_cast<std::size_t>(keyword_id(w))] = marked;
    return r;
}

}  // namespace

const std::uint8_t* Assembly::reserved_by_word()
{
    static const std::vector<std::uint8_t> reserved = keyword_flags(attribute_words, 0);
    return reserved.data();
}

bool Assembly::is_reserved(std::string_view name) const
{
    int id = keyword_id(name);
    return id >= 0 && reserved_[id];
}

namespace {

std::uint32_t name_hash(std::string_view name)
{
    std::uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Of a whole line, eight bytes at a step: every line of the first pass is hashed.
std::uint32_t line_hash(std::string_view text)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

// The slot of `name` in the symbol index: the one that holds it, or the empty one where it
// belongs. The index is never more than half full.
std::size_t Assembly::symbol_slot(std::string_view name, std::uint32_t hash) const
{
    const std::size_t mask = symbol_slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const SymbolSlot& slot = symbol_slots_[at];
        // The hash first, so that a probe past another name does not fetch that symbol.
        if (slot.id < 0 || (slot.hash == hash && symbols_[static_cast<std::size_t>(slot.id)].name == name))
            return at;
    }
}

int Assembly::find_symbol(std::string_view name) const
{
    depends_ = true;
    if (symbol_slots_.empty())
        return -1;
    return symbol_slots_[symbol_slot(name, name_hash(name))].id;
}

int Assembly::intern_symbol(std::string_view name)
{
    depends_ = true;
    if (symbol_slots_.empty())
        symbol_slots_.assign(1024, SymbolSlot{});
    const std::uint32_t hash = name_hash(name);
    std::size_t at = symbol_slot(name, hash);
    if (symbol_slots_[at].id >= 0)
        return symbol_slots_[at].id;
    const int id = static_cast<int>(symbols_.size());
    Symbol s;
    s.name = name;
    s.first_line = current_line_;
    symbols_.push_back(s);
    symbol_slots_[at] = SymbolSlot{id, hash};
    if (symbols_.size() * 2 > symbol_slots_.size()) {
        std::vector<SymbolSlot> old(symbol_slots_.size() * 2, SymbolSlot{});
        old.swap(symbol_slots_);
        for (const SymbolSlot& slot : old)
            if (slot.id >= 0)
                symbol_slots_[symbol_slot(symbols_[static_cast<std::size_t>(slot.id)].name, slot.hash)] = slot;
    }
    return id;
}

int Assembly::intern_symbol(const Token& name)
{
    depends_ = true;
    if (name.symbol < 0)
        name.symbol = intern_symbol(name.text);
    return name.symbol;
}

int Assembly::symbol_for_use(std::string_view name)
{
    int id = intern_symbol(name);
    const Symbol& s = symbols_[id];
    if (s.kind != SymbolKind::Segment && s.kind != SymbolKind::Group && s.defined_pass != pass_)
        stale_refs_ = true;
    return id;
}

int Assembly::symbol_for_use(const Token& name)
{
    int id = intern_symbol(name);
    const Symbol& s = symbols_[id];
    if (s.kind != SymbolKind::Segment && s.kind != SymbolKind::Group && s.defined_pass != pass_)
        stale_refs_ = true;
    return id;
}

std::int64_t Assembly::limit() const
{
    return emitting_ ? segment_limit : early_limit;
}

void Assembly::check_defined(const Value&, std::string_view name) const
{
    if (emitting_)
        fail("Symbol not defined: " + std::string(name));
    fails_in_last_pass();
}

Segment& Assembly::current_segment()
{
    return segments_[segment_stack_.back()];
}

std::int64_t Assembly::here() const
{
    depends_ = true;
    return segment_stack_.empty() ? 0 : segments_[segment_stack_.back()].loc;
}

void Assembly::emit_byte(unsigned value)
{
    Segment& s = current_segment();
    // The limit of the last pass is the lower one.
    if (s.loc >= segment_limit) [[unlikely]] {
        if (s.loc >= limit())
            fail_fatal("Segment too large: " + std::string(s.name));
        fails_in_last_pass();
    }
    if (capturing_)
        captured_.push_back(static_cast<std::uint8_t>(value));
    if (storing_) {
        std::size_t at = static_cast<std::size_t>(s.loc);
        if (at >= s.bytes.size()) {
            s.bytes.resize(at + 1);
            s.written.resize(at + 1);
        }
        s.bytes[at] = static_cast<std::uint8_t>(value);
        s.written[at] = 1;
    }
    ++s.loc;
    s.length = std::max(s.length, s.loc);
}

void Assembly::emit_bytes(const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0)
        return;
    Segment& s = current_segment();
    if (s.loc + static_cast<std::int64_t>(count) > std::min(limit(), segment_limit)) {
        // Byte by byte, so that the error comes at the same byte.
        for (std::size_t i = 0; i < count; ++i)
            emit_byte(bytes[i]);
        return;
    }
    if (capturing_)
        captured_.insert(captured_.end(), bytes, bytes + count);
    if (storing_) {
        std::size_t at = static_cast<std::size_t>(s.loc);
        if (at + count > s.bytes.size()) {
            s.bytes.resize(at + count);
            s.written.resize(at + count);
        }
        std::uint8_t* to = s.bytes.data() + at;
        std::uint8_t* written = s.written.data() + at;
        for (std::size_t i = 0; i < count; ++i) {
            to[i] = bytes[i];
            written[i] = 1;
        }
    }
    s.loc += static_cast<std::int64_t>(count);
    s.length = std::max(s.length, s.loc);
}

void Assembly::emit_word(unsigned value)
{
    emit_byte(value & 0xFF);
    emit_byte((value >> 8) & 0xFF);
}

void Assembly::reserve(std::int64_t bytes)
{
    Segment& s = current_segment();
    if (bytes < 0 || s.loc + bytes > limit())
        fail_fatal("Segment too large: " + std::string(s.name));
    if (s.loc + bytes > segment_limit)
        fails_in_last_pass();
    s.loc += bytes;
    s.length = std::max(s.length, s.loc);
}

void Assembly::add_fixup(const Fixup& fixup)
{
    depends_ = true;
    if (storing_)
        current_segment().fixups.push_back(fixup);
}

// A byte keeps its low 8 bits, as C's conversion to char does: the compiler writes
// `char g = 1000;` as DB 1000.
void Assembly::emit_byte_value(const Value& v)
{
    if (v.relocatable() || v.seg_of)
        fail("Relocatable value does not fit in a byte");
    if (v.reg != REG_NONE || v.index_count)
        fail("Register not allowed in data");
    emit_byte(static_cast<unsigned>(v.number & 0xFF));
}

void Assembly::emit_word_value(const Value& v, std::uint8_t frame_method, int frame_index)
{
    if (v.reg != REG_NONE || v.index_count)
        fail("Register not allowed here");
    if (!v.undefined && (v.number < -32768 || v.number > 65535))
        fail("Value out of range: " + std::to_string(v.number));
    if (v.seg_of) {
        Fixup f;
        f.offset = static_cast<std::uint32_t>(here());
        f.loc = 2;
        f.frame_method = 5;
        f.target_method = v.base == BaseKind::Segment ? 0 : v.base == BaseKind::Group ? 1 : 2;
        f.target_index = v.base_index;
        add_fixup(f);
        emit_word(0);
        return;
    }
    if (v.relocatable()) {
        Fixup f;
        f.offset = static_cast<std::uint32_t>(here());
        f.loc = 1;
        f.frame_method = frame_method;
        f.frame_index = frame_index;
        f.target_method = v.base == BaseKind::Segment ? 0 : v.base == BaseKind::Group ? 1 : 2;
        f.target_index = v.base_index;
        add_fixup(f);
    }
    emit_word(static_cast<unsigned>(v.number & 0xFFFF));
}

void Assembly::emit_dword_value(const Value& v)
{
    if (v.reg != REG_NONE || v.index_count)
        fail("Register not allowed here");
    if (v.seg_of)
        fail("Constant or label expected");
    if (v.relocatable()) {
        if (v.base == BaseKind::Group)
            fail("Label expected");
        Fixup f;
        f.offset = static_cast<std::uint32_t>(here());
        f.loc = 3;
        immediate_frame(v, f.frame_method, f.frame_index);
        f.target_method = v.base == BaseKind::Segment ? 0 : 2;
        f.target_index = v.base_index;
        add_fixup(f);
        emit_word(static_cast<unsigned>(v.number & 0xFFFF));
        emit_word(0);
        return;
    }
    if (!v.undefined && (v.number < -0x80000000LL || v.number > 0xFFFFFFFFLL))
        fail("Value out of range: " + std::to_string(v.number));
    emit_word(static_cast<unsigned>(v.number & 0xFFFF));
    emit_word(static_cast<unsigned>((v.number >> 16) & 0xFFFF));
}

// The frame of an OFFSET value: its qualifier, else the segment of a label, else the
// external's own frame.
void Assembly::immediate_frame(const Value& v, std::uint8_t& method, int& index) const
{
    if (v.frame == FrameKind::Group) {
        method = 1;
        index = v.frame_index;
    } else if (v.frame == FrameKind::Segment) {
        method = 0;
        index = v.frame_index;
    } else if (v.frame == FrameKind::SegReg && assume_[v.frame_index].frame != FrameKind::None) {
        const Value& a = assume_[v.frame_index];
        method = a.frame == FrameKind::Group ? 1 : 0;
        index = a.frame_index;
    } else if (v.base == BaseKind::Segment) {
        method = 0;
        index = v.base_index;
    } else {
        method = 5;
        index = -1;
    }
}

// ModRM fields, displacement size, segment override and fixup frame of a memory operand.
// Without an explicit segment register the register is the one ASSUMEd to the operand's
// qualifier or to its segment (or a group holding it), the default register first.
void Assembly::resolve_memory(Operand& op) const
{
    const Value& v = op.value;
    int rm = -1;
    switch (v.index_regs) {
    case IX_BX | IX_SI: rm = 0; break;
    case IX_BX | IX_DI: rm = 1; break;
    case IX_BP | IX_SI: rm = 2; break;
    case IX_BP | IX_DI: rm = 3; break;
    case IX_SI: rm = 4; break;
    case IX_DI: rm = 5; break;
    case IX_BP: rm = 6; break;
    case IX_BX: rm = 7; break;
    case 0: break;
    default: fail("Illegal combination of index registers");
    }
    if (v.index_count > 2)
        fail("Illegal combination of index registers");
    // A label beyond 64 KB lies in a segment that is reported as too large on its own.
    if (!v.undefined && !v.relocatable() && (v.number < -32768 || v.number > 65535))
        fail("Displacement out of range: " + std::to_string(v.number));
    if (rm < 0) {
        op.mod = 0;
        op.rm = 6;
        op.disp_size = 2;
    } else if (v.relocatable() || v.undefined || force_long()) {
        op.mod = 2;
        op.rm = rm;
        op.disp_size = 2;
    } else if (std::int16_t disp = static_cast<std::int16_t>(v.number & 0xFFFF); disp == 0 && rm != 6) {
        op.mod = 0;
        op.rm = rm;
        op.disp_size = 0;
    } else if (disp >= -128 && disp <= 127) {
        // Offsets wrap at 64 KB, so 0FFFFh[BX] is -1[BX].
        op.mod = 1;
        op.rm = rm;
        op.disp_size = 1;
    } else {
        op.mod = 2;
        op.rm = rm;
        op.disp_size = 2;
    }

    const int default_reg = (v.index_regs & IX_BP) ? 2 : 3;  // SS or DS
    op.seg_prefix = -1;
    if (v.frame == FrameKind::SegReg) {
        op.seg_prefix = 0x26 | (v.frame_index << 3);
        const Value& a = assume_[v.frame_index];
        if (a.frame != FrameKind::None) {
            op.frame_method = a.frame == FrameKind::Group ? 1 : 0;
            op.frame_index = a.frame_index;
        } else {
            immediate_frame(v, op.frame_method, op.frame_index);
        }
        return;
    }
    if (!v.relocatable())
        return;
    auto matches = [&](int r) {
        const Value& a = assume_[r];
        if (a.frame == FrameKind::None)
            return false;
        if (v.frame == FrameKind::Group || v.frame == FrameKind::Segment)
            return a.frame == v.frame && a.frame_index == v.frame_index;
        if (v.base != BaseKind::Segment)
            return r == default_reg;
        if (a.frame == FrameKind::Segment)
            return a.frame_index == v.base_index;
        return segments_[v.base_index].group == a.frame_index;
    };
    static constexpr int others[] = {3, 2, 0, 1};  // DS, SS, ES, CS
    int chosen = -1;
    if (matches(default_reg)) {
        chosen = default_reg;
    } else {
        for (int r : others)
            if (r != default_reg && matches(r)) {
                chosen = r;
                break;
            }
    }
    if (chosen >= 0) {
        if (chosen != default_reg)
            op.seg_prefix = 0x26 | (chosen << 3);
        if (v.frame == FrameKind::Group || v.frame == FrameKind::Segment) {
            op.frame_method = v.frame == FrameKind::Group ? 1 : 0;
            op.frame_index = v.frame_index;
        } else {
            const Value& a = assume_[chosen];
            op.frame_method = a.frame == FrameKind::Group ? 1 : 0;
            op.frame_index = a.frame_index;
        }
        return;
    }
    immediate_frame(v, op.frame_method, op.frame_index);
}

bool Assembly::jump_distance(const Value& target, int size, std::int64_t& distance) const
{
    if (target.undefined || target.base != BaseKind::Segment || target.seg_of
        || target.base_index != current_segment_index())
        return false;
    distance = target.number - (here() + size);
    return true;
}

void Assembly::define_label(std::string_view name, std::uint16_t type)
{
    if (!in_segment())
        fail("Label outside a segment: " + std::string(name));
    if (is_reserved(name))
        fail("Reserved word used as a name: " + std::string(name));
    if (name.size() > 255)
        fail("Name too long");
    define_label_symbol(name, intern_symbol(name), type);
}

void Assembly::define_label(const Token& name, std::uint16_t type)
{
    if (!in_segment())
        fail("Label outside a segment: " + std::string(name.text));
    if (is_reserved(name))
        fail("Reserved word used as a name: " + std::string(name.text));
    if (name.text.size() > 255)
        fail("Name too long");
    define_label_symbol(name.text, intern_symbol(name), type);
}

void Assembly::define_label_symbol(std::string_view name, int id, std::uint16_t type)
{
    Symbol& s = symbols_[id];
    if ((s.kind != SymbolKind::Undefined && s.kind != SymbolKind::Label) || s.defined_pass == pass_)
        fail("Symbol already defined: " + std::string(name));
    int segment = current_segment_index();
    if (s.kind != SymbolKind::Label || s.segment != segment || s.offset != here() || s.type != type)
        note_change(id);
    s.kind = SymbolKind::Label;
    s.segment = segment;
    s.offset = here();
    s.type = type;
    s.defined_pass = pass_;
}

void Assembly::note_change(int symbol)
{
    changed_ = true;
    last_change_symbol_ = symbol;
    last_change_line_ = current_line_;
}

void Assembly::define_constant(std::string_view name, const Value& value, bool redefinable)
{
    if (is_reserved(name))
        fail("Reserved word used as a name: " + std::string(name));
    int id = intern_symbol(name);
    Symbol& s = symbols_[id];
    if (s.kind != SymbolKind::Undefined && s.kind != SymbolKind::Constant)
        fail("Symbol already defined: " + std::string(name));
    if (s.kind == SymbolKind::Constant && s.defined_pass == pass_ && !(redefinable && s.redefinable))
        fail("Symbol already defined: " + std::string(name));
    // A value that refers to a symbol not yet defined is only a placeholder; keeping its
    // number out lets a definition that refers to itself settle (and be reported) instead of
    // growing from pass to pass.
    Value stored = value;
    if (stored.undefined)
        stored.number = 0;
    // A "=" symbol may change along a pass; it is compared with what this line gave before.
    bool same;
    if (redefinable) {
        auto [it, first] = line_values_.try_emplace(line_index_, stored);
        same = !first && same_value(it->second, stored);
        it->second = stored;
    } else {
        same = s.kind == SymbolKind::Constant && same_value(constant_value(s), stored);
    }
    if (!same)
        note_change(id);
    if (s.kind != SymbolKind::Constant) {
        s.index = static_cast<int>(constant_values_.size());
        constant_values_.emplace_back();
    }
    s.kind = SymbolKind::Constant;
    constant_values_[static_cast<std::size_t>(s.index)] = stored;
    s.redefinable = redefinable;
    s.defined_pass = pass_;
}

void Assembly::open_segment(std::string_view name, Cursor& c)
{
    if (is_reserved(name))
        fail("Reserved word used as a name: " + std::string(name));
    int align = -1, combine = -1;
    std::int64_t at_frame = 0;
    std::string_view class_name;
    bool has_class = false;
    while (!c.at_end()) {
        const Token& t = c.next();
        if (t.kind == Tok::String) {
            if (has_class)
                fail("Two class names");
            if (t.text.size() > 255)
                fail("Name too long");
            class_name = t.text;
            has_class = true;
            continue;
        }
        if (t.kind != Tok::Ident)
            fail("Syntax error at '" + std::string(t.text) + "'");
        int a = equals_keyword(t.text, "BYTE") ? 1 : equals_keyword(t.text, "WORD") ? 2
              : equals_keyword(t.text, "PARA") ? 3 : equals_keyword(t.text, "PAGE") ? 4 : -1;
        int k = equals_keyword(t.text, "PUBLIC") ? 2 : equals_keyword(t.text, "STACK") ? 5
              : equals_keyword(t.text, "COMMON") ? 6 : equals_keyword(t.text, "MEMORY") ? 2
              : equals_keyword(t.text, "PRIVATE") ? 0 : -1;
        if (a >= 0) {
            if (align >= 0)
                fail("Two alignments");
            align = a;
        } else if (k >= 0) {
            if (combine >= 0)
                fail("Two combine types");
            combine = k;
        } else if (equals_keyword(t.text, "AT")) {
            if (align >= 0)
                fail("AT segment with an alignment");
            at_frame = parse_constant(c);
            if (at_frame < 0 || at_frame > 0xFFFF)
                fail("Value out of range: " + std::to_string(at_frame));
            align = 0;
        } else {
            fail("Unknown segment attribute: " + std::string(t.text));
        }
    }
    int id = intern_symbol(name);
    Symbol& s = symbols_[id];
    if (s.kind == SymbolKind::Undefined) {
        // Segment, class and group names share the LNAMES indices.
        if (segments_.size() + groups_.size() >= max_index / 2)
            fail("Too many segments");
        s.kind = SymbolKind::Segment;
        s.index = static_cast<int>(segments_.size());
        Segment seg;
        seg.name = name;
        seg.symbol = id;
        segments_.push_back(seg);
    } else if (s.kind != SymbolKind::Segment) {
        fail("Symbol already defined: " + std::string(name));
    }
    Segment& seg = segments_[s.index];
    bool given = align >= 0 || combine >= 0 || has_class;
    bool changed_attributes = false;
    if (seg.opened_pass == pass_) {
        changed_attributes = given && ((align >= 0 && align != seg.align) || (combine >= 0 && combine != seg.combine)
                                       || (has_class && class_name != seg.class_name));
    } else {
        seg.opened_pass = pass_;
        seg.align = static_cast<std::uint8_t>(align >= 0 ? align : 3);
        seg.combine = static_cast<std::uint8_t>(combine >= 0 ? combine : 0);
        seg.class_name = class_name;
        seg.at_frame = at_frame;
        if (!seg.defined) {
            seg.defined = true;
            seg.order = defined_segments_++;
        }
    }
    s.defined_pass = pass_;
    if (std::find(segment_stack_.begin(), segment_stack_.end(), s.index) != segment_stack_.end())
        fail("Segment already open: " + std::string(name));
    segment_stack_.push_back(s.index);
    if (changed_attributes)
        fail("Segment attributes changed: " + std::string(name));
}

void Assembly::close_segment(std::string_view name)
{
    if (segment_stack_.empty())
        fail("ENDS without an open segment: " + std::string(name));
    if (segments_[segment_stack_.back()].name != name)
        fail("ENDS does not match the open segment " + std::string(segments_[segment_stack_.back()].name));
    segment_stack_.pop_back();
}

void Assembly::group_directive(std::string_view name, Cursor& c)
{
    if (is_reserved(name))
        fail("Reserved word used as a name: " + std::string(name));
    int id = intern_symbol(name);
    if (symbols_[id].kind == SymbolKind::Undefined) {
        if (segments_.size() + groups_.size() >= max_index / 2)
            fail("Too many segments");
        symbols_[id].kind = SymbolKind::Group;
        symbols_[id].index = static_cast<int>(groups_.size());
        groups_.push_back(Group{name, {}});
    } else if (symbols_[id].kind != SymbolKind::Group) {
        fail("Symbol already defined: " + std::string(name));
    }
    symbols_[id].defined_pass = pass_;
    int g = symbols_[id].index;
    if (c.at_end())
        fail("GROUP needs segment names");
    for (;;) {
        const Token& t = c.next();
        if (t.kind != Tok::Ident || is_reserved(t))
            fail("Segment name expected");
        int sid = intern_symbol(t);
        Symbol& s = symbols_[sid];
        if (s.kind == SymbolKind::Undefined) {
            if (segments_.size() + groups_.size() >= max_index / 2)
                fail("Too many segments");
            s.kind = SymbolKind::Segment;
            s.index = static_cast<int>(segments_.size());
            Segment seg;
            seg.name = t.text;
            seg.symbol = sid;
            segments_.push_back(seg);
        } else if (s.kind != SymbolKind::Segment) {
            fail("Not a segment: " + std::string(t.text));
        }
        Segment& seg = segments_[s.index];
        if (seg.group >= 0 && seg.group != g)
            fail("Segment " + std::string(seg.name) + " is already in group " + std::string(groups_[seg.group].name));
        if (seg.group < 0) {
            seg.group = g;
            groups_[g].segments.push_back(s.index);
        }
        if (!list_continues(c))
            return;
    }
}

// After an item of a comma-separated operand list: true when another item follows.
bool Assembly::list_continues(Cursor& c) const
{
    if (c.at_end())
        return false;
    if (!c.at_punct(','))
        fail("',' expected");
    c.next();
    return true;
}

void Assembly::assume_directive(Cursor& c)
{
    if (c.at_keyword("NOTHING") && c.peek(1).kind == Tok::End) {
        assume_ = {};
        return;
    }
    for (;;) {
        const Token& r = c.next();
        int reg = r.kind == Tok::Ident ? register_code(r.text) : REG_NONE;
        if (reg < REG_ES)
            fail("Segment register expected in ASSUME");
        if (!c.at_punct(':'))
            fail("':' expected");
        c.next();
        const Token& t = c.next();
        if (t.kind != Tok::Ident)
            fail("Segment or group name expected");
        Value a;
        if (!equals_keyword(t.text, "NOTHING")) {
            if (is_reserved(t))
                fail("Segment or group name expected");
            int id = intern_symbol(t);
            const Symbol& s = symbols_[id];
            if (s.kind == SymbolKind::Segment) {
                a.frame = FrameKind::Segment;
                a.frame_index = s.index;
            } else if (s.kind == SymbolKind::Group) {
                a.frame = FrameKind::Group;
                a.frame_index = s.index;
            } else if (s.kind == SymbolKind::Undefined) {
                check_defined(a, t.text);
            } else {
                fail("Segment or group name expected: " + std::string(t.text));
            }
        }
        assume_[reg - REG_ES] = a;
        if (!list_continues(c))
            return;
    }
}

void Assembly::public_directive(Cursor& c)
{
    for (;;) {
        const Token& t = c.next();
        if (t.kind != Tok::Ident || is_reserved(t))
            fail("Name expected");
        int id = intern_symbol(t);
        Symbol& s = symbols_[id];
        if (!s.is_public) {
            s.is_public = true;
            s.public_line = current_line_;
            public_order_.push_back(id);
        }
        if (!list_continues(c))
            return;
    }
}

void Assembly::extern_directive(Cursor& c)
{
    for (;;) {
        const Token& t = c.next();
        if (t.kind != Tok::Ident || is_reserved(t))
            fail("Name expected");
        if (t.text.size() > 255)
            fail("Name too long");
        if (!c.at_punct(':'))
            fail("':' and a type expected after " + std::string(t.text));
        c.next();
        const Token& k = c.next();
        std::uint16_t type = TYPE_NONE;
        if (k.kind == Tok::Ident) {
            type = equals_keyword(k.text, "NEAR") ? TYPE_NEAR : equals_keyword(k.text, "FAR") ? TYPE_FAR
                 : equals_keyword(k.text, "BYTE") ? TYPE_BYTE : equals_keyword(k.text, "WORD") ? TYPE_WORD
                 : equals_keyword(k.text, "DWORD") ? TYPE_DWORD : TYPE_NONE;
            if (type == TYPE_NONE && !equals_keyword(k.text, "ABS"))
                fail("Unknown type: " + std::string(k.text));
        } else {
            fail("Type expected after ':'");
        }
        int id = intern_symbol(t);
        Symbol& s = symbols_[id];
        if (s.kind == SymbolKind::Undefined) {
            if (externs_.size() >= max_index)
                fail("Too many external names");
            s.kind = SymbolKind::Extern;
            s.index = static_cast<int>(externs_.size());
            externs_.push_back(Extern{id});
            note_change(id);
        } else if (s.kind != SymbolKind::Extern || (s.defined_pass == pass_ && s.type != type)) {
            fail("Symbol already defined: " + std::string(t.text));
        }
        s.type = type;
        s.defined_pass = pass_;
        if (!list_continues(c))
            return;
    }
}

void Assembly::end_directive(Cursor& c)
{
    end_seen_ = true;
    end_line_ = current_line_;
    if (!segment_stack_.empty())
        fail("Segment still open at END: " + std::string(segments_[segment_stack_.back()].name));
    if (c.at_end())
        return;
    Value v = parse_expression(c);
    if (!c.at_end())
        fail("Syntax error at '" + std::string(c.peek().text) + "'");
    if (v.undefined)
        return;
    if (v.base != BaseKind::Segment || v.seg_of || v.index_count || v.reg != REG_NONE || v.bracket)
        fail("Start address must be a label");
    has_start_ = true;
    start_ = v;
}

void Assembly::data_item(int width, Cursor& c)
{
    const Token& t = c.peek();
    auto delimiter = [&](std::size_t ahead) {
        const Token& n = c.peek(ahead);
        return n.kind == Tok::End || (n.kind == Tok::Punct && (n.punct == ',' || n.punct == ')'));
    };
    if (t.kind == Tok::Question && delimiter(1)) {
        c.next();
        reserve(width);
        return;
    }
    if (t.kind == Tok::String && width == 1 && delimiter(1)) {
        c.next();
        for (unsigned char ch : t.text)
            emit_byte(ch);
        return;
    }
    auto emit = [&](const Value& v) {
        if (v.reg != REG_NONE || v.index_count)
            fail("Register not allowed in data");
        switch (width) {
        case 1:
            emit_byte_value(v);
            break;
        case 2: {
            std::uint8_t method = 5;
            int index = -1;
            immediate_frame(v, method, index);
            emit_word_value(v, method, index);
            break;
        }
        default:
            emit_dword_value(v);
            break;
        }
    };
    if (t.kind == Tok::Number && delimiter(1)) {
        // A number alone, as most items of compiler output are: the value the grammar gives it.
        c.next();
        Value v;
        v.number = t.number;
        emit(v);
        return;
    }
    Value v = parse_expression(c);
    if (c.at_word(kw::DUP)) {
        c.next();
        if (!v.plain_constant())
            fail("DUP count must be a constant");
        std::int64_t times = v.undefined ? 0 : v.number;
        if (times < 0)
            fail("DUP count must not be negative");
        if (!c.at_punct('('))
            fail("'(' expected after DUP");
        c.next();
        std::int64_t start = here();
        std::size_t first_fixup = storing_ ? current_segment().fixups.size() : 0;
        data_items(width, c, 1);
        if (!c.at_punct(')'))
            fail("')' expected");
        c.next();
        std::int64_t length = here() - start;
        if (times == 0) {
            // Nothing was meant to be written: take the one copy back.
            Segment& s = current_segment();
            s.loc = start;
            if (storing_) {
                for (std::int64_t i = start; i < start + length && i < static_cast<std::int64_t>(s.written.size()); ++i)
                    s.written[static_cast<std::size_t>(i)] = 0;
                s.fixups.resize(first_fixup);
            }
            return;
        }
        if (length > 0 && times > (limit() - start) / length)
            fail_fatal("Segment too large: " + std::string(current_segment().name));
        if (length > 0 && times > (segment_limit - start) / length)
            fails_in_last_pass();
        Segment& s = current_segment();
        std::int64_t end = start + length * times;
        if (storing_ && length > 0) {
            std::size_t need = static_cast<std::size_t>(end);
            if (s.bytes.size() < need) {
                s.bytes.resize(need);
                s.written.resize(need);
            }
            std::size_t last_fixup = s.fixups.size();
            for (std::int64_t copy = 1; copy < times; ++copy) {
                std::size_t to = static_cast<std::size_t>(start + copy * length);
                std::copy_n(s.bytes.begin() + start, length, s.bytes.begin() + to);
                std::copy_n(s.written.begin() + start, length, s.written.begin() + to);
                for (std::size_t f = first_fixup; f < last_fixup; ++f) {
                    Fixup fx = s.fixups[f];
                    fx.offset += static_cast<std::uint32_t>(copy * length);
                    s.fixups.push_back(fx);
                }
            }
        }
        s.loc = end;
        s.length = std::max(s.length, s.loc);
        return;
    }
    emit(v);
}

void Assembly::data_items(int width, Cursor& c, int depth)
{
    if (depth > 16)
        fail("DUP nested too deeply");
    for (;;) {
        data_item(width, c);
        if (!c.at_punct(','))
            break;
        c.next();
    }
    if (depth == 0 && !c.at_end())
        fail("Syntax error at '" + std::string(c.peek().text) + "'");
}

void Assembly::data_directive(int width, Cursor& c)
{
    if (!in_segment())
        fail("Data outside a segment");
    if (c.at_end())
        fail("Data items expected");
    data_items(width, c, 0);
}

static std::uint16_t data_type(int word)
{
    if (word == kw::DB || word == kw::DS)
        return TYPE_BYTE;
    if (word == kw::DW)
        return TYPE_WORD;
    if (word == kw::DD)
        return TYPE_DWORD;
    return TYPE_NONE;
}

// Directives written after a name: SEGMENT ENDS GROUP EQU = DB DW DD DS LABEL PROC ENDP.
bool Assembly::process_named(const Token& name_token, const Token& directive, Cursor& c)
{
    const std::string_view name = name_token.text;
    const int d = directive.word;
    if (directive.kind == Tok::Punct) {
        c.next();
        c.next();
        Value v = parse_expression(c);
        if (!c.at_end())
            fail("Syntax error at '" + std::string(c.peek().text) + "'");
        define_constant(name, v, true);
        return true;
    }
    if (d == kw::SEGMENT) {
        c.next();
        c.next();
        open_segment(name, c);
        return true;
    }
    if (d == kw::ENDS) {
        c.next();
        c.next();
        if (!c.at_end())
            fail("Syntax error at '" + std::string(c.peek().text) + "'");
        close_segment(name);
        return true;
    }
    if (d == kw::GROUP) {
        c.next();
        c.next();
        group_directive(name, c);
        return true;
    }
    if (d == kw::EQU) {
        c.next();
        c.next();
        if (c.at_end())
            fail("EQU needs a value");
        Value v = parse_expression(c);
        if (!c.at_end())
            fail("Syntax error at '" + std::string(c.peek().text) + "'");
        define_constant(name, v, false);
        return true;
    }
    if (std::uint16_t type = data_type(d); type != TYPE_NONE) {
        c.next();
        c.next();
        define_label(name_token, type);
        if (d == kw::DS) {
            std::int64_t n = parse_constant(c);
            if (!c.at_end())
                fail("Syntax error at '" + std::string(c.peek().text) + "'");
            reserve(n);
        } else {
            data_directive(type, c);
        }
        return true;
    }
    if (d == kw::LABEL) {
        c.next();
        c.next();
        const Token& t = c.next();
        std::uint16_t type = t.kind != Tok::Ident ? TYPE_NONE
            : equals_keyword(t.text, "BYTE") ? TYPE_BYTE : equals_keyword(t.text, "WORD") ? TYPE_WORD
            : equals_keyword(t.text, "DWORD") ? TYPE_DWORD : equals_keyword(t.text, "NEAR") ? TYPE_NEAR
            : equals_keyword(t.text, "FAR") ? TYPE_FAR : TYPE_NONE;
        if (type == TYPE_NONE || !c.at_end())
            fail("LABEL needs a type: BYTE, WORD, DWORD, NEAR or FAR");
        define_label(name_token, type);
        return true;
    }
    if (d == kw::PROC) {
        c.next();
        c.next();
        std::uint16_t type = TYPE_NEAR;
        if (c.at_word(kw::FAR)) {
            c.next();
            type = TYPE_FAR;
        } else if (c.at_word(kw::NEAR)) {
            c.next();
        }
        if (!c.at_end())
            fail("Syntax error at '" + std::string(c.peek().text) + "'");
        define_label(name_token, type);
        proc_stack_.push_back(find_symbol(name));
        proc_type_ = type;
        return true;
    }
    if (d == kw::ENDP) {
        c.next();
        c.next();
        if (proc_stack_.empty() || symbols_[proc_stack_.back()].name != name)
            fail("ENDP without matching PROC: " + std::string(name));
        proc_stack_.pop_back();
        proc_type_ = proc_stack_.empty() ? std::uint16_t{TYPE_NEAR} : symbols_[proc_stack_.back()].type;
        return true;
    }
    return false;
}

namespace {

// The directives that start a line (process_directive knows no other word).
constexpr std::string_view statement_words[] = {"ASSUME", "PUBLIC", "EXTRN", "EXTERN", "END", "ORG",
                                                "EVEN", "DB", "DW", "DD", "DS"};

[[gnu::always_inline]] inline bool is_statement_word(int id)
{
    static const std::vector<std::uint8_t> statement = keyword_flags(statement_words, 1);
    return id >= 0 && statement[static_cast<std::size_t>(id)];
}

}  // namespace

bool Assembly::process_directive(int d, Cursor& c)
{
    if (d == kw::ASSUME) {
        assume_directive(c);
    } else if (d == kw::PUBLIC) {
        public_directive(c);
    } else if (d == kw::EXTRN || d == kw::EXTERN) {
        extern_directive(c);
    } else if (d == kw::END) {
        end_directive(c);
    } else if (d == kw::DS) {
        if (!in_segment())
            fail("Data outside a segment");
        std::int64_t n = parse_constant(c);
        if (!c.at_end())
            fail("Syntax error at '" + std::string(c.peek().text) + "'");
        reserve(n);
    } else if (std::uint16_t type = data_type(d); type != TYPE_NONE) {
        data_line_ = true;
        data_directive(type, c);
    } else if (d == kw::ORG) {
        if (!in_segment())
            fail("ORG outside a segment");
        Value v = parse_expression(c);
        if (!c.at_end())
            fail("Syntax error at '" + std::string(c.peek().text) + "'");
        if (v.relocatable() && (v.base != BaseKind::Segment || v.base_index != current_segment_index()))
            fail("ORG needs a constant or a label of this segment");
        if (v.seg_of || v.reg != REG_NONE || v.index_count)
            fail("ORG needs a constant");
        if (!v.undefined) {
            if (v.number < 0 || v.number > segment_limit)
                fail("Value out of range: " + std::to_string(v.number));
            current_segment().loc = v.number;
            current_segment().length = std::max(current_segment().length, v.number);
        }
    } else if (d == kw::EVEN) {
        if (!in_segment())
            fail("EVEN outside a segment");
        if (!c.at_end())
            fail("EVEN takes no operand");
        if (here() & 1)
            emit_byte(0x90);
    } else {
        return false;
    }
    return true;
}

void Assembly::process_line(const Line& line)
{
    if (line.lex_error)
        fail(lex_errors_[line.first]);
    const Token* tokens = tokens_.data() + line.first;
    std::size_t count = line.count;
    if (line.relex) {
        // Tokenized once without an error already, so it cannot fail now.
        relexed_.clear();
        std::string error;
        tokenize_line(source_.substr(line.first, line.count), relexed_, strings_, error);
        tokens = relexed_.data();
        count = relexed_.size();
    }
    Cursor c(tokens, count);
    const Token& first = c.peek();
    if (first.kind != Tok::Ident)
        fail("Syntax error at '" + std::string(first.text) + "'");
    const bool name_like = !is_reserved(first);
    if (name_like && c.at_punct(':', 1)) {
        c.next();
        c.next();
        define_label(first, TYPE_NEAR);
        if (c.at_end())
            return;
    } else if (c.peek(1).kind == Tok::Ident || c.at_punct('=', 1)) {
        if (name_like && process_named(first, c.peek(1), c))
            return;
    }
    const bool statement = is_instruction_word(first.word) || is_statement_word(first.word);
    if (!name_like && !statement && (c.peek(1).kind == Tok::Ident || c.at_punct('=', 1))) {
        static constexpr std::string_view named[] = {"SEGMENT", "ENDS", "GROUP", "EQU", "DB", "DW", "DD",
                                                     "DS", "LABEL", "PROC", "ENDP"};
        for (std::string_view d : named)
            if (c.at_keyword(d, 1) || c.at_punct('=', 1))
                fail("Reserved word used as a name: " + std::string(first.text));
    }
    const Token& m = c.next();
    if (m.kind != Tok::Ident)
        fail("Syntax error at '" + std::string(m.text) + "'");
    if (is_statement_word(m.word) && process_directive(m.word, c))
        return;
    instruction_line_ = true;
    if (assemble_instruction(m, c))
        return;
    if (name_like && c.peek().kind == Tok::Ident && is_instruction_name(c.peek().text))
        fail("Label needs a colon before an instruction: " + std::string(m.text));
    fail("Unknown instruction or directive: " + std::string(m.text));
}

namespace {

// " NAME word" alone on a line (blanks around, one word): the name of the source the file was
// made from, as veltacc -n writes it.
bool module_name_line(std::string_view text, std::string& name)
{
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
    std::size_t at = 0;
    while (at < text.size() && blank(text[at]))
        ++at;
    if (at == 0 || text.size() - at < 5 || !equals_keyword(text.substr(at, 4), "NAME") || !blank(text[at + 4]))
        return false;
    at += 4;
    while (at < text.size() && blank(text[at]))
        ++at;
    std::size_t end = at;
    while (end < text.size() && !blank(text[end]))
        ++end;
    std::size_t rest = end;
    while (rest < text.size() && blank(text[rest]))
        ++rest;
    if (end == at || rest != text.size())
        return false;
    name = std::string(text.substr(at, end - at));
    return true;
}

}  // namespace

// What assemble_line does with a line whose cached bytes fit where it stands, without its
// overhead: most lines are such lines. False, having done nothing, for any other line.
[[gnu::always_inline]] inline bool Assembly::replay_line(Line& line)
{
    if (line.cache_state != 1 || line.cached_force_long != line.force_long || segment_stack_.empty())
        return false;
    Segment& s = segments_[segment_stack_.back()];
    const std::size_t count = line.cache_count;
    if (s.loc + static_cast<std::int64_t>(count) > std::min(limit(), segment_limit)
        || (pass_ > settle_passes && static_cast<std::int32_t>(count) < line.size))
        return false;
    current_line_ = line.number;
    if (storing_) {
        debug_notes_.reach(*this, line.number);
        const std::size_t at = static_cast<std::size_t>(s.loc);
        if (at + count > s.bytes.size()) {
            s.bytes.resize(at + count);
            s.written.resize(at + count);
        }
        const std::uint8_t* from = cached_bytes_.data() + line.cache_first;
        for (std::size_t i = 0; i < count; ++i) {
            s.bytes[at + i] = from[i];
            s.written[at + i] = 1;
        }
    }
    s.loc += static_cast<std::int64_t>(count);
    s.length = std::max(s.length, s.loc);
    line.size = static_cast<std::int32_t>(count);
    return true;
}

std::size_t Assembly::repeat_slot(std::string_view text, std::uint32_t hash) const
{
    const std::size_t mask = repeat_slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const RepeatSlot& slot = repeat_slots_[at];
        if (slot.line == 0)
            return at;
        if (slot.hash == hash) {
            const Line& l = lines_[slot.line - 1];
            if (source_.substr(l.first, l.count) == text)
                return at;
        }
    }
}

void Assembly::remember_repeat(std::size_t slot, std::uint32_t hash, std::size_t line)
{
    repeat_slots_[slot] = RepeatSlot{static_cast<std::uint32_t>(line + 1), hash};
    if (++repeated_lines_ * 2 <= repeat_slots_.size())
        return;
    std::vector<RepeatSlot> old(repeat_slots_.size() * 2);
    old.swap(repeat_slots_);
    const std::size_t mask = repeat_slots_.size() - 1;
    for (const RepeatSlot& r : old) {
        if (r.line == 0)
            continue;
        std::size_t at = r.hash & mask;
        while (repeat_slots_[at].line != 0)
            at = (at + 1) & mask;
        repeat_slots_[at] = r;
    }
}

// The first pass reads the source as it goes: each line is tokenized and assembled at once,
// and the tokens of a line whose bytes are cached are given back, so that only the lines the
// later passes parse again keep theirs.
bool Assembly::first_pass()
{
    begin_pass();
    std::size_t pos = 0;
    int number = 0;
    // Reserved pages that are never reached cost nothing, where growing the vectors as they
    // fill would copy them and touch fresh pages several times over.
    tokens_.reserve(source_.size() / 2 + 16);
    // Lines of compiler output run to about a dozen bytes; should these be fewer, the vector
    // grows as it fills.
    lines_.reserve(source_.size() / 4 + 16);
    // Room for a symbol every few bytes and for more bytes of cached instructions than the
    // source can give, for the same reason.
    cached_bytes_.reserve(source_.size() / 2 + 64);
    symbols_.reserve(std::min<std::size_t>(source_.size() / 8 + 64, std::size_t{1} << 16));
    repeat_slots_.assign(1024, RepeatSlot{});
    std::string error;
    while (pos < source_.size()) {
        std::size_t eol = source_.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = source_.size();
        std::string_view text = source_.substr(pos, eol - pos);
        const std::size_t text_start = pos;
        pos = eol + 1;
        ++number;
        if (number == 1 && module_name_line(text, named_module_))
            continue;
        // A line seen before with cached bytes takes them at once (outside a segment it must
        // fail as an instruction there does). Lines are far below 4 GB.
        std::size_t repeat = SIZE_MAX;
        std::uint32_t text_hash = 0;
        if (in_segment()) {
            text_hash = line_hash(text);
            repeat = repeat_slot(text, text_hash);
            if (const std::uint32_t seen = repeat_slots_[repeat].line) {
                const std::uint32_t cache_first = lines_[seen - 1].cache_first;
                const std::uint16_t cache_count = lines_[seen - 1].cache_count;
                line_index_ = lines_.size();
                Line& added = lines_.emplace_back();
                added.number = number;
                added.first = static_cast<std::uint32_t>(text_start);
                added.count = static_cast<std::uint32_t>(text.size());
                added.relex = true;
                added.cache_state = 1;
                added.cache_first = cache_first;
                added.cache_count = cache_count;
                if (!replay_line(added))
                    assemble_line(added);
                continue;
            }
        }
        std::uint32_t first = static_cast<std::uint32_t>(tokens_.size());
        bool lex_error = false;
        if (!tokenize_line(text, tokens_, strings_, error)) {
            tokens_.resize(first);
            lex_error = true;
            first = static_cast<std::uint32_t>(lex_errors_.size());
            lex_errors_.push_back(std::move(error));
            error.clear();
        }
        const std::uint32_t count = lex_error ? 0 : static_cast<std::uint32_t>(tokens_.size() - first);
        if (count == 0 && !lex_error) {
            if (is_debug_note(text))
                debug_notes_.add(number, text);
            continue;
        }
        // Nothing after END is read.
        const Token* t = tokens_.data() + (lex_error ? tokens_.size() : first);
        std::size_t at = (count >= 3 && t[1].kind == Tok::Punct && t[1].punct == ':') ? 2 : 0;
        const bool end = count > at && t[at].word == kw::END;
        line_index_ = lines_.size();
        // Filled in place: a Line built on the stack and copied would be read back as wider
        // words than it was written in, which stalls.
        Line& added = lines_.emplace_back();
        added.number = number;
        added.first = first;
        added.count = count;
        added.lex_error = lex_error;
        assemble_line(added);
        if (added.cache_state == 1) {
            tokens_.resize(added.first);
            added.first = static_cast<std::uint32_t>(text_start);
            added.count = static_cast<std::uint32_t>(text.size());
            added.relex = true;
            if (repeat != SIZE_MAX && !added.cached_force_long)
                remember_repeat(repeat, text_hash, line_index_);
        }
        if (end)
            break;
    }
    return end_pass();
}

void Assembly::begin_pass()
{
    ++pass_;
    storing_ = emitting_ || recording_;
    last_pass_fails_ = false;
    changed_ = false;
    grew_ = false;
    stale_refs_ = false;
    end_seen_ = false;
    stopped_ = false;
    has_start_ = false;
    start_ = Value{};
    assume_ = {};
    segment_stack_.clear();
    proc_stack_.clear();
    proc_type_ = TYPE_NEAR;
    diagnostics_.clear();
    for (Segment& s : segments_) {
        const std::int64_t measured = std::min(s.length, segment_limit);
        s.loc = 0;
        s.length = 0;
        s.bytes.clear();
        s.written.clear();
        s.fixups.clear();
        // The last pass writes what the one before it measured: sized once, where growing a
        // byte at a time would copy and touch twice the pages. Bytes past what is written are
        // marked unwritten, so they are never part of the object.
        if (storing_) {
            s.bytes.assign(static_cast<std::size_t>(measured), 0);
            s.written.assign(static_cast<std::size_t>(measured), 0);
            s.fixups.reserve(static_cast<std::size_t>(measured) / 2);
        }
    }
}

bool Assembly::end_pass()
{
    if (storing_)
        debug_notes_.reach(*this, INT_MAX);
    return changed_ || grew_;
}

bool Assembly::run_pass()
{
    begin_pass();
    for (line_index_ = 0; line_index_ < lines_.size(); ++line_index_) {
        Line& line = lines_[line_index_];
        if (!replay_line(line) && !assemble_line(line))
            break;
    }
    return end_pass();
}

// The line at line_index_; false when an error ends the pass.
bool Assembly::assemble_line(Line& line)
{
    current_line_ = line.number;
    if (storing_)
        debug_notes_.reach(*this, line.number);
    try {
        int segment = current_segment_index();
        std::int64_t start = here();
        if (line.cache_state == 1 && line.cached_force_long == line.force_long) {
            emit_bytes(cached_bytes_.data() + line.cache_first, line.cache_count);
        } else {
            depends_ = false;
            instruction_line_ = false;
            data_line_ = false;
            capturing_ = line.cache_state == 0;
            captured_.clear();
            process_line(line);
            capturing_ = false;
            if (line.cache_state == 0) {
                // Data is replayed only where every byte it placed was written as it went
                // (no "?" and no DUP in it).
                const bool replayable = instruction_line_
                    || (data_line_ && segment >= 0 && segment == current_segment_index()
                        && segments_[segment].loc - start == static_cast<std::int64_t>(captured_.size()));
                if (depends_ || !replayable || captured_.size() > 0xFFFF) {
                    line.cache_state = 2;
                } else {
                    line.cache_state = 1;
                    line.cache_first = static_cast<std::uint32_t>(cached_bytes_.size());
                    line.cache_count = static_cast<std::uint16_t>(captured_.size());
                    line.cached_force_long = line.force_long;
                    cached_bytes_.insert(cached_bytes_.end(), captured_.begin(), captured_.end());
                }
            }
        }
        // After the first passes a line may grow but never shrink again: a shrinking line
        // takes its longest form from then on, so the passes cannot swing back and forth.
        if (segment >= 0 && segment == current_segment_index()) {
            std::int64_t size = here() - start;
            if (pass_ > settle_passes && size < line.size && !force_long())
                set_force_long();
            line.size = static_cast<std::int32_t>(size);
        }
    } catch (const LineError& e) {
        capturing_ = false;
        fails_in_last_pass();
        if (emitting_)
            diagnostics_.push_back(Diagnostic{line.number, e.what()});
        // Earlier passes go on, so that every later symbol still gets its value.
        if (e.fatal && emitting_) {
            stopped_ = true;
            return false;
        }
        if (emitting_ && diagnostics_.size() >= max_errors) {
            diagnostics_.push_back(Diagnostic{line.number, "Too many errors"});
            stopped_ = true;
            return false;
        }
    }
    return true;
}

void Assembly::check_end_of_file()
{
    if (stopped_)
        return;
    if (!end_seen_) {
        int last = lines_.empty() ? 1 : lines_.back().number;
        if (!segment_stack_.empty())
            diagnostics_.push_back(Diagnostic{last, "Segment still open at end of file: "
                                                        + std::string(segments_[segment_stack_.back()].name)});
        diagnostics_.push_back(Diagnostic{last, "No END directive"});
    }
    for (int id : public_order_) {
        const Symbol& s = symbols_[id];
        if (s.kind == SymbolKind::Undefined)
            diagnostics_.push_back(Diagnostic{s.public_line, "Symbol not defined: " + std::string(s.name)});
        else if (s.kind == SymbolKind::Constant && !constant_value(s).plain_constant())
            diagnostics_.push_back(Diagnostic{s.public_line, "Public symbol must be a label or constant: " + std::string(s.name)});
        else if (s.kind != SymbolKind::Label && s.kind != SymbolKind::Constant)
            diagnostics_.push_back(Diagnostic{s.public_line, "Public symbol must be a label or constant: " + std::string(s.name)});
    }
    for (const Segment& seg : segments_)
        if (!seg.defined)
            diagnostics_.push_back(Diagnostic{symbols_[seg.symbol].first_line,
                                              "Segment not defined: " + std::string(seg.name)});
    std::stable_sort(diagnostics_.begin(), diagnostics_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
}

AssembleResult Assembly::run(std::string_view module_name)
{
    std::size_t passes = 0;
    // The second pass keeps what it writes. When nothing moved in it, the emitting pass would
    // start from the same values and so repeat it step for step, unless it stopped where this
    // pass went on: at an error of its own (an undefined symbol, a short jump out of reach, a
    // segment past 64 KB) or of any kind. Without one, what the second pass wrote is the object.
    bool recorded = false;
    for (;;) {
        recording_ = passes == 1;
        bool moved = passes == 0 ? first_pass() : run_pass();
        ++passes;
        recorded = recording_ && !moved && !last_pass_fails_;
        recording_ = false;
        if (!stale_refs_ || (!moved && passes >= 2))
            break;
        recorded = false;
        if (passes >= max_passes) {
            AssembleResult r;
            std::string name = last_change_symbol_ >= 0 ? std::string(symbols_[last_change_symbol_].name) : "?";
            r.errors.push_back(Diagnostic{last_change_line_, "Value of " + name + " does not settle between passes"});
            return r;
        }
    }
    bool moved = false;
    if (!recorded) {
        debug_notes_.unplace();
        emitting_ = true;
        moved = run_pass();
    }
    AssembleResult result;
    if (moved && diagnostics_.empty())
        diagnostics_.push_back(Diagnostic{0, "Phase error between passes"});
    check_end_of_file();
    if (diagnostics_.empty())
        result.object = write_object(named_module_.empty() ? module_name : std::string_view(named_module_));
    result.errors = std::move(diagnostics_);
    return result;
}

AssembleResult assemble(std::string_view source, std::string_view module_name)
{
    Assembly a(source);
    return a.run(module_name);
}

}  // namespace velta::as
