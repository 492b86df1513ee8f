// The 8086 instruction set: one table of mnemonics, one encoder per operand shape.
// Where the 8086 offers two encodings of the same operation, the shorter one is chosen and,
// between equally short ones, the register-to-r/m form (opcode bit d clear).
#include <array>
#include <string>
#include <unordered_map>

#include "assembly.h"

namespace velta::as {

namespace {

// Picks the encoder method an instruction goes through and gives the table bytes a and b their
// meaning. A mnemonic's keyword id finds its table row, assemble_instruction parses the operands
// into a shared scratch list, and a switch on the form hands them to one Encoder method, which
// writes bytes through the Assembly. Jumps, INT and sign-extended immediates may change length
// between passes, so their methods consult the assembler's force-long flag before they choose a
// size.
enum class Form : std::uint8_t {
    Fixed,      // a: opcode, b: second byte or 0
    Alu,        // a: operation number (ADD 0 ... CMP 7)
    Mov,
    IncDec,     // a: 0 INC, 1 DEC
    Group3,     // a: reg field (NOT 2, NEG 3, MUL 4, IMUL 5, DIV 6, IDIV 7)
    Test,
    Xchg,
    Shift,      // a: reg field
    Push,
    Pop,
    LoadAddress, // a: opcode (LEA 8Dh, LDS C5h, LES C4h)
    In,
    Out,
    Jmp,
    Call,
    ShortJump,  // a: opcode (Jcc, LOOP, JCXZ)
    Int,
    Ret,        // a: opcode without count, b: opcode with count
    Prefix,     // a: prefix byte; an instruction may follow on the same line
    String,     // a: byte opcode
    Esc,
    AsciiAdjust, // a: opcode (AAM D4h, AAD D5h), default base 10
    Later,      // an instruction of a later processor
};

// One table row. What a and b hold depends on form, and forms that need neither leave them 0, so a
// new row has to be read together with the method its form is dispatched to.
struct InstructionDef {
    std::string_view name;
    Form form;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
};

// Synonyms are separate rows with equal bytes, such as JB, JC and JNAE, all 72h. The order of rows
// matters only to instruction_names, because lookups go through the keyword id.
constexpr InstructionDef instruction_table[] = {
    {"AAA", Form::Fixed, 0x37}, {"AAS", Form::Fixed, 0x3F}, {"DAA", Form::Fixed, 0x27},
    {"DAS", Form::Fixed, 0x2F}, {"AAM", Form::AsciiAdjust, 0xD4}, {"AAD", Form::AsciiAdjust, 0xD5},
    {"CBW", Form::Fixed, 0x98}, {"CWD", Form::Fixed, 0x99}, {"CLC", Form::Fixed, 0xF8},
    {"CLD", Form::Fixed, 0xFC}, {"CLI", Form::Fixed, 0xFA}, {"CMC", Form::Fixed, 0xF5},
    {"STC", Form::Fixed, 0xF9}, {"STD", Form::Fixed, 0xFD}, {"STI", Form::Fixed, 0xFB},
    {"HLT", Form::Fixed, 0xF4}, {"INTO", Form::Fixed, 0xCE}, {"IRET", Form::Fixed, 0xCF},
    {"LAHF", Form::Fixed, 0x9F}, {"SAHF", Form::Fixed, 0x9E}, {"PUSHF", Form::Fixed, 0x9C},
    {"POPF", Form::Fixed, 0x9D}, {"NOP", Form::Fixed, 0x90}, {"WAIT", Form::Fixed, 0x9B},
    {"FWAIT", Form::Fixed, 0x9B}, {"XLAT", Form::Fixed, 0xD7}, {"XLATB", Form::Fixed, 0xD7},
    {"CMPSB", Form::Fixed, 0xA6}, {"CMPSW", Form::Fixed, 0xA7}, {"LODSB", Form::Fixed, 0xAC},
    {"LODSW", Form::Fixed, 0xAD}, {"MOVSB", Form::Fixed, 0xA4}, {"MOVSW", Form::Fixed, 0xA5},
    {"SCASB", Form::Fixed, 0xAE}, {"SCASW", Form::Fixed, 0xAF}, {"STOSB", Form::Fixed, 0xAA},
    {"STOSW", Form::Fixed, 0xAB},
    {"CMPS", Form::String, 0xA6}, {"LODS", Form::String, 0xAC}, {"MOVS", Form::String, 0xA4},
    {"SCAS", Form::String, 0xAE}, {"STOS", Form::String, 0xAA},
    {"ADD", Form::Alu, 0}, {"OR", Form::Alu, 1}, {"ADC", Form::Alu, 2}, {"SBB", Form::Alu, 3},
    {"AND", Form::Alu, 4}, {"SUB", Form::Alu, 5}, {"XOR", Form::Alu, 6}, {"CMP", Form::Alu, 7},
    {"MOV", Form::Mov}, {"INC", Form::IncDec, 0}, {"DEC", Form::IncDec, 1},
    {"NOT", Form::Group3, 2}, {"NEG", Form::Group3, 3}, {"MUL", Form::Group3, 4},
    {"IMUL", Form::Group3, 5}, {"DIV", Form::Group3, 6}, {"IDIV", Form::Group3, 7},
    {"TEST", Form::Test}, {"XCHG", Form::Xchg},
    {"ROL", Form::Shift, 0}, {"ROR", Form::Shift, 1}, {"RCL", Form::Shift, 2},
    {"RCR", Form::Shift, 3}, {"SHL", Form::Shift, 4}, {"SAL", Form::Shift, 4},
    {"SHR", Form::Shift, 5}, {"SAR", Form::Shift, 7},
    {"PUSH", Form::Push}, {"POP", Form::Pop},
    {"LEA", Form::LoadAddress, 0x8D}, {"LDS", Form::LoadAddress, 0xC5},
    {"LES", Form::LoadAddress, 0xC4},
    {"IN", Form::In}, {"OUT", Form::Out},
    {"JMP", Form::Jmp}, {"CALL", Form::Call},
    {"JO", Form::ShortJump, 0x70}, {"JNO", Form::ShortJump, 0x71}, {"JB", Form::ShortJump, 0x72},
    {"JC", Form::ShortJump, 0x72}, {"JNAE", Form::ShortJump, 0x72}, {"JAE", Form::ShortJump, 0x73},
    {"JNB", Form::ShortJump, 0x73}, {"JNC", Form::ShortJump, 0x73}, {"JE", Form::ShortJump, 0x74},
    {"JZ", Form::ShortJump, 0x74}, {"JNE", Form::ShortJump, 0x75}, {"JNZ", Form::ShortJump, 0x75},
    {"JBE", Form::ShortJump, 0x76}, {"JNA", Form::ShortJump, 0x76}, {"JA", Form::ShortJump, 0x77},
    {"JNBE", Form::ShortJump, 0x77}, {"JS", Form::ShortJump, 0x78}, {"JNS", Form::ShortJump, 0x79},
    {"JP", Form::ShortJump, 0x7A}, {"JPE", Form::ShortJump, 0x7A}, {"JNP", Form::ShortJump, 0x7B},
    {"JPO", Form::ShortJump, 0x7B}, {"JL", Form::ShortJump, 0x7C}, {"JNGE", Form::ShortJump, 0x7C},
    {"JGE", Form::ShortJump, 0x7D}, {"JNL", Form::ShortJump, 0x7D}, {"JLE", Form::ShortJump, 0x7E},
    {"JNG", Form::ShortJump, 0x7E}, {"JG", Form::ShortJump, 0x7F}, {"JNLE", Form::ShortJump, 0x7F},
    {"LOOPNE", Form::ShortJump, 0xE0}, {"LOOPNZ", Form::ShortJump, 0xE0},
    {"LOOPE", Form::ShortJump, 0xE1}, {"LOOPZ", Form::ShortJump, 0xE1},
    {"LOOP", Form::ShortJump, 0xE2}, {"JCXZ", Form::ShortJump, 0xE3},
    {"INT", Form::Int}, {"RET", Form::Ret, 0xC3, 0xC2}, {"RETN", Form::Ret, 0xC3, 0xC2},
    {"RETF", Form::Ret, 0xCB, 0xCA},
    {"LOCK", Form::Prefix, 0xF0}, {"REP", Form::Prefix, 0xF3}, {"REPE", Form::Prefix, 0xF3},
    {"REPZ", Form::Prefix, 0xF3}, {"REPNE", Form::Prefix, 0xF2}, {"REPNZ", Form::Prefix, 0xF2},
    {"ESC", Form::Esc},
    {"PUSHA", Form::Later}, {"POPA", Form::Later}, {"ENTER", Form::Later}, {"LEAVE", Form::Later},
    {"BOUND", Form::Later}, {"INS", Form::Later}, {"INSB", Form::Later}, {"INSW", Form::Later},
    {"OUTS", Form::Later}, {"OUTSB", Form::Later}, {"OUTSW", Form::Later},
};

// Indexed by keyword id.
[[gnu::noinline]] std::vector<const InstructionDef*> instructions_by_word()
{
    // Slots of keywords that are not instructions stay null, which is how find_instruction reports
    // them. Each table name must itself be a keyword with an id below this size, since the id is
    // used as an index without a check.
    std::vector<const InstructionDef*> v(all_keywords().size(), nullptr);
    for (const InstructionDef& d : instruction_table)
        v[static_cast<std::size_t>(keyword_id(d.name))] = &d;
    return v;
}

[[gnu::always_inline]] inline const InstructionDef* find_instruction(int word)
{
    // Built on the first lookup and kept for the whole run, so keyword ids have to be settled
    // before then and must not change afterwards. The rows pointed to are constant static data.
    static const std::vector<const InstructionDef*> by_word = instructions_by_word();
    // A negative id stands for a word that is no keyword, so it must be caught before the cast
    // turns it into a huge index.
    return word < 0 ? nullptr : by_word[static_cast<std::size_t>(word)];
}

bool fits_signed_byte(std::int64_t v) { return v >= -128 && v <= 127; }

// The word value as the CPU sees a sign-extended byte.
bool fits_sign_extended(std::int64_t v)
{
    // Going through 16 bits makes the unsigned and signed spellings equal: 0FFF0h becomes -16 and
    // fits, while 80h stays 128 and does not, because the CPU would extend that byte to 0FF80h.
    std::int16_t w = static_cast<std::int16_t>(v & 0xFFFF);
    return w >= -128 && w <= 127;
}

// Short-lived helper for one instruction. It owns nothing: bytes, fixups and pass state live in
// the Assembly it refers to, and name is kept for error messages.
struct Encoder {
    Assembly& as;
    std::string_view name;

    // Callers carry on as if the failed condition were excluded, so this must not return; as.fail
    // has to leave by other means.
    [[noreturn]] void fail(const std::string& m) { as.fail(m); }

    // Parses the rest of the line into the assembler's own scratch vector, which saves an
    // allocation per instruction. The returned reference is overwritten by the next call, so
    // finish with one instruction's operands before parsing another's.
    const std::vector<Operand>& operands(Cursor& c)
    {
        std::vector<Operand>& ops = as.operand_scratch_;
        ops.clear();
        if (c.at_end())
            return ops;
        for (;;) {
            // Copied from a blank one: building it in place zeroes it with a slow string store.
            static const Operand blank{};
            ops.push_back(blank);
            as.parse_operand(c, ops.back());
            if (c.at_end())
                return ops;
            c.next();  // ","
            // Without this test a line such as MOV AX, would go on to parse an operand from
            // nothing.
            if (c.at_end())
                fail("Operand expected after ','");
        }
    }

    // The wording covers zero, one and two; a larger n would still be reported as two operands.
    void count(const std::vector<Operand>& ops, std::size_t n)
    {
        if (ops.size() != n)
            fail(std::string(name) + " needs " + (n == 0 ? "no operands" : n == 1 ? "one operand"
                                                                                 : "two operands"));
    }

    static bool is_reg(const Operand& o) { return o.kind == OpKind::Reg8 || o.kind == OpKind::Reg16; }
    static bool is_rm(const Operand& o) { return is_reg(o) || o.kind == OpKind::Mem; }

    // Writes the segment override, if the operand carries one. A negative seg_prefix means none is
    // needed. The byte must come before the opcode, so a method that does not use rm_instruction
    // has to call this itself.
    void prefix(const Operand& o)
    {
        if (o.kind == OpKind::Mem && o.seg_prefix >= 0)
            as.emit_byte(static_cast<unsigned>(o.seg_prefix));
    }

    // ModRM byte and displacement; the operand's prefix must already be written.
    void modrm(const Operand& o, int reg_field)
    {
        // Mod 3 selects a register instead of memory, and no displacement follows. With reg_field
        // 3 and register 1 the byte is C0h + 18h + 1 = D9h.
        if (is_reg(o) || o.kind == OpKind::SegReg) {
            as.emit_byte(0xC0 | (reg_field << 3) | o.reg);
            return;
        }
        // The parser has already chosen mod and rm to suit the displacement size, so the byte and
        // the displacement written after it have to come from the same operand.
        as.emit_byte(static_cast<unsigned>((o.mod << 6) | (reg_field << 3) | o.rm));
        displacement(o);
    }

    // Writes one byte, two bytes or, for any other disp_size, nothing. Only the two-byte form can
    // carry a relocatable address, which is why it alone goes through emit_word_value with a
    // frame.
    void displacement(const Operand& o)
    {
        if (o.disp_size == 1)
            as.emit_byte(static_cast<unsigned>(o.value.number & 0xFF));
        else if (o.disp_size == 2) {
            // The index registers are already expressed by the rm field. They are cleared in a
            // copy so that the remaining value is just the offset to store.
            Value disp = o.value;
            disp.index_regs = 0;
            disp.index_count = 0;
            as.emit_word_value(disp, o.frame_method, o.frame_index);
        }
    }

    // Keeps the byte order the CPU requires: override, opcode, ModRM, displacement. An immediate
    // comes last, so callers write it after this returns.
    void rm_instruction(unsigned opcode, const Operand& o, int reg_field)
    {
        prefix(o);
        as.emit_byte(opcode);
        modrm(o, reg_field);
    }

    // A byte immediate keeps its low 8 bits, as C's conversion to char does: the compiler
    // writes `c = 1000` as MOV AL,1000.
    void imm8(const Operand& o)
    {
        const Value& v = o.value;
        // The final value of a relocatable or SEG operand is not known while assembling, so it
        // cannot be cut down to a byte here.
        if (v.relocatable() || v.seg_of)
            fail("Relocatable value does not fit in a byte");
        // For 1000, which is 3E8h, the byte written is E8h.
        as.emit_byte(static_cast<unsigned>(v.number & 0xFF));
    }

    void imm16(const Operand& o)
    {
        // These are the starting values for a word that needs no special frame; immediate_frame
        // can replace both before the word is written.
        std::uint8_t method = 5;
        int index = -1;
        as.immediate_frame(o.value, method, index);
        as.emit_word_value(o.value, method, index);
    }

    // Tells whether a word immediate may be stored as one sign-extended byte. ADD BX,0FFFFh
    // qualifies as -1 and becomes 83 C3 FF. Undefined values are refused because their size is not
    // yet known, and once force_long is set the answer stays no, so the instruction cannot shrink
    // again.
    bool short_immediate(const Operand& o)
    {
        const Value& v = o.value;
        return v.plain_constant() && !v.undefined && !as.force_long() && fits_sign_extended(v.number)
            && v.number >= -65536 && v.number <= 65535;
    }

    // The size both operands agree on; an unsized memory operand takes the other's size.
    int agree(const Operand& a, const Operand& b)
    {
        if (a.size && b.size && a.size != b.size)
            fail("Operand types must match");
        int size = a.size ? a.size : b.size;
        if (!size)
            fail("Operand must have size (use BYTE PTR or WORD PTR)");
        if (size != 1 && size != 2)
            fail("Operand must be a byte or a word");
        return size;
    }

    // For operands that have no partner to lend them a size, either because they stand alone or
    // because the other side is an immediate.
    int sized(const Operand& o)
    {
        if (!o.size)
            fail("Operand must have size (use BYTE PTR or WORD PTR)");
        if (o.size != 1 && o.size != 2)
            fail("Operand must be a byte or a word");
        return o.size;
    }

    void no_segreg(const Operand& o)
    {
        if (o.kind == OpKind::SegReg)
            fail("Segment register not allowed here");
    }

    // Encodes the eight operations that share one opcode layout, with n placed in bits 3 to 5 of
    // the opcode or in the reg field. Immediates try the special forms from the shortest up, so
    // the order of the branches decides the output.
    void alu(const std::vector<Operand>& ops, int n)
    {
        count(ops, 2);
        const Operand& d = ops[0];
        const Operand& s = ops[1];
        no_segreg(d);
        no_segreg(s);
        if (d.kind == OpKind::Imm)
            fail("Immediate operand cannot be a destination");
        if (s.kind == OpKind::Imm) {
            int w = sized(d) == 2;
            if (d.kind == OpKind::Reg8 && d.reg == 0) {
                // The AL form has no ModRM byte and takes two bytes instead of three. CMP, number
                // 7, gives 04h + 56 = 3Ch.
                as.emit_byte(0x04 + n * 8);
                imm8(s);
            } else if (w && short_immediate(s)) {
                // Tested before the AX form on purpose: for AX with a small constant both take
                // three bytes, and this order settles the tie for 83h. For other operands it saves
                // a byte over a full word immediate.
                rm_instruction(0x83, d, n);
                as.emit_byte(static_cast<unsigned>(s.value.number & 0xFF));
            } else if (w && d.kind == OpKind::Reg16 && d.reg == 0) {
                // Reached only when the constant does not fit a sign-extended byte, where dropping
                // ModRM makes this one byte shorter than 81h.
                as.emit_byte(0x05 + n * 8);
                imm16(s);
            } else {
                rm_instruction(0x80 + w, d, n);
                w ? imm16(s) : imm8(s);
            }
            return;
        }
        if (d.kind == OpKind::Mem && s.kind == OpKind::Mem)
            fail("Two memory operands");
        int w = agree(d, s) == 2;
        // A register source always takes the form with d clear, whether the destination is a
        // register or memory. SUB BX,CX gives 5 * 8 + 1 = 29h with ModRM CBh. Only a memory source
        // needs d set, which adds 2.
        if (is_reg(s))
            rm_instruction(n * 8 + w, d, s.reg);
        else
            rm_instruction(n * 8 + 2 + w, s, d.reg);
    }

    // Mod 0 with rm 6 is the 8086's encoding for a bare 16-bit address without index registers,
    // the only kind of address the accumulator forms of MOV can hold.
    static bool direct(const Operand& o) { return o.kind == OpKind::Mem && o.mod == 0 && o.rm == 6; }

    // Handles segment registers first, since they have opcodes of their own and no byte form, then
    // immediates, then the accumulator forms, and last the general register and memory moves.
    void mov(const std::vector<Operand>& ops)
    {
        count(ops, 2);
        const Operand& d = ops[0];
        const Operand& s = ops[1];
        if (d.kind == OpKind::SegReg || s.kind == OpKind::SegReg) {
            if (d.kind == OpKind::SegReg && s.kind == OpKind::SegReg)
                fail("MOV between segment registers");
            if (d.kind == OpKind::SegReg) {
                if (d.reg == 1)
                    fail("CS cannot be loaded with MOV");
                if (s.kind == OpKind::Imm)
                    fail("Segment register cannot be loaded with an immediate");
                // Memory without a size is accepted, as a segment register move is always a word.
                // Only a stated size other than 2 is an error.
                if (s.kind == OpKind::Reg8 || (s.kind == OpKind::Mem && s.size && s.size != 2))
                    fail("Operand types must match");
                rm_instruction(0x8E, s, d.reg);
            } else {
                if (d.kind == OpKind::Imm)
                    fail("Immediate operand cannot be a destination");
                if (d.kind == OpKind::Reg8 || (d.kind == OpKind::Mem && d.size && d.size != 2))
                    fail("Operand types must match");
                rm_instruction(0x8C, d, s.reg);
            }
            return;
        }
        if (d.kind == OpKind::Imm)
            fail("Immediate operand cannot be a destination");
        if (s.kind == OpKind::Imm) {
            int w = sized(d) == 2;
            if (is_reg(d)) {
                // The register number is part of the opcode, so no ModRM is needed: MOV BL,5 is B3
                // 05. Memory has to use C6h or C7h below.
                as.emit_byte((w ? 0xB8 : 0xB0) + d.reg);
            } else {
                rm_instruction(0xC6 + w, d, 0);
            }
            w ? imm16(s) : imm8(s);
            return;
        }
        if (d.kind == OpKind::Mem && s.kind == OpKind::Mem)
            fail("Two memory operands");
        int w = agree(d, s) == 2;
        // Register 0 is AL or AX, and w tells them apart. Loading AX from a plain address takes
        // three bytes this way, against four with 8Bh and ModRM. Since rm_instruction is not used,
        // prefix and displacement are called by hand around the opcode.
        if (is_reg(d) && d.reg == 0 && direct(s)) {
            prefix(s);
            as.emit_byte(0xA0 + w);
            displacement(s);
        } else if (is_reg(s) && s.reg == 0 && direct(d)) {
            prefix(d);
            as.emit_byte(0xA2 + w);
            displacement(d);
        } else if (is_reg(s)) {
            rm_instruction(0x88 + w, d, s.reg);
        } else {
            rm_instruction(0x8A + w, s, d.reg);
        }
    }

    // The given opcode is the byte version, and adding w makes the word version. NEG AX becomes F7
    // D8, with 3 in the reg field.
    void unary_rm(const std::vector<Operand>& ops, unsigned opcode, int reg_field)
    {
        count(ops, 1);
        const Operand& o = ops[0];
        if (!is_rm(o))
            fail("Register or memory operand expected");
        int w = sized(o) == 2;
        rm_instruction(opcode + w, o, reg_field);
    }

    void inc_dec(const std::vector<Operand>& ops, int n)
    {
        count(ops, 1);
        // Word registers have a one-byte form, so DEC CX is 40h + 8 + 1 = 49h. Byte registers lack
        // it and take FEh with ModRM.
        if (ops[0].kind == OpKind::Reg16) {
            as.emit_byte(0x40 + n * 8 + ops[0].reg);
            return;
        }
        if (!is_rm(ops[0]))
            fail("Register or memory operand expected");
        int w = sized(ops[0]) == 2;
        rm_instruction(w ? 0xFF : 0xFE, ops[0], n);
    }

    void test(const std::vector<Operand>& ops)
    {
        count(ops, 2);
        const Operand* d = &ops[0];
        const Operand* s = &ops[1];
        no_segreg(*d);
        no_segreg(*s);
        // TEST only ands its operands and sets flags, so their order is free. An immediate given
        // first is moved to second place, and one still found in first place afterwards means that
        // both were immediates.
        if (d->kind == OpKind::Imm)
            std::swap(d, s);
        if (s->kind == OpKind::Imm) {
            if (d->kind == OpKind::Imm)
                fail("Two immediate operands");
            int w = sized(*d) == 2;
            if (is_reg(*d) && d->reg == 0) {
                as.emit_byte(0xA8 + w);
            } else {
                rm_instruction(0xF6 + w, *d, 0);
            }
            w ? imm16(*s) : imm8(*s);
            return;
        }
        if (d->kind == OpKind::Mem && s->kind == OpKind::Mem)
            fail("Two memory operands");
        int w = agree(*d, *s) == 2;
        // TEST has a single opcode pair without a direction bit, so whichever operand is a
        // register goes into the reg field.
        if (is_reg(*s))
            rm_instruction(0x84 + w, *d, s->reg);
        else
            rm_instruction(0x84 + w, *s, d->reg);
    }

    void xchg(const std::vector<Operand>& ops)
    {
        count(ops, 2);
        const Operand& a = ops[0];
        const Operand& b = ops[1];
        if (!is_rm(a) || !is_rm(b))
            fail("XCHG needs registers or memory");
        if (a.kind == OpKind::Mem && b.kind == OpKind::Mem)
            fail("Two memory operands");
        int w = agree(a, b) == 2;
        // Exchanging a word register with AX takes one byte: XCHG AX,BX and XCHG BX,AX both give
        // 93h. XCHG AX,AX gives 90h, the same byte as NOP.
        if (w && a.kind == OpKind::Reg16 && b.kind == OpKind::Reg16 && (a.reg == 0 || b.reg == 0)) {
            as.emit_byte(0x90 + (a.reg == 0 ? b.reg : a.reg));
            return;
        }
        // The register goes into the reg field; between two registers, the first.
        if (is_reg(a))
            rm_instruction(0x86 + w, b, a.reg);
        else
            rm_instruction(0x86 + w, a, b.reg);
    }

    void shift(const std::vector<Operand>& ops, int n)
    {
        count(ops, 2);
        const Operand& d = ops[0];
        const Operand& s = ops[1];
        if (!is_rm(d))
            fail("Register or memory operand expected");
        int w = sized(d) == 2;
        if (s.kind == OpKind::Reg8 && s.reg == REG_CL) {
            // Both accepted counts give the same length, so the choice between D2h and D0h does
            // not move later code.
            rm_instruction(0xD2 + w, d, n);
        } else if (s.kind == OpKind::Imm && s.value.plain_constant()
                   && (s.value.number == 1 || s.value.undefined)) {
            // An undefined count is let through as if it were 1, since its value may only become
            // known in a later pass.
            rm_instruction(0xD0 + w, d, n);
        } else {
            fail("Shift count must be 1 or CL on the 8086");
        }
    }

    void push_pop(const std::vector<Operand>& ops, bool push)
    {
        count(ops, 1);
        const Operand& o = ops[0];
        switch (o.kind) {
        case OpKind::Reg16:
            as.emit_byte((push ? 0x50 : 0x58) + o.reg);
            return;
        case OpKind::SegReg:
            if (!push && o.reg == 1)
                fail("POP CS is not allowed");
            // The segment register number sits in bits 3 to 5: PUSH DS, register 3, is 18h + 6 =
            // 1Eh, and POP DS is 1Fh.
            as.emit_byte((o.reg << 3) + (push ? 0x06 : 0x07));
            return;
        case OpKind::Mem:
            // Memory without a size counts as a word, because the 8086 stack moves nothing else.
            if (o.size && o.size != 2)
                fail("Operand must be a word");
            rm_instruction(push ? 0xFF : 0x8F, o, push ? 6 : 0);
            return;
        case OpKind::Imm:
            fail(push ? "PUSH of an immediate needs a later processor than the 8086"
                      : "POP needs a register or memory operand");
        default:
            fail("Word register or memory operand expected");
        }
    }

    // Serves LEA, LDS and LES, which differ only in opcode. The size of the memory operand is not
    // checked, so a variable of any type may be named.
    void load_address(const std::vector<Operand>& ops, unsigned opcode)
    {
        count(ops, 2);
        if (ops[0].kind != OpKind::Reg16)
            fail("Word register expected as the destination");
        if (ops[1].kind != OpKind::Mem)
            fail("Memory operand expected");
        rm_instruction(opcode, ops[1], ops[0].reg);
    }

    // The two instructions mirror each other: IN has the accumulator first, OUT has it last. After
    // the swap one path serves both, and the accumulator, not the port, decides between byte and
    // word.
    void in_out(const std::vector<Operand>& ops, bool in)
    {
        count(ops, 2);
        const Operand& acc = in ? ops[0] : ops[1];
        const Operand& port = in ? ops[1] : ops[0];
        if (!is_reg(acc) || acc.reg != 0)
            fail("AL or AX expected");
        int w = acc.kind == OpKind::Reg16;
        // Operand register numbers count from AX as 0, hence the subtraction.
        if (port.kind == OpKind::Reg16 && port.reg == REG_DX - REG_AX) {
            as.emit_byte((in ? 0xEC : 0xEE) + w);
        } else if (port.kind == OpKind::Imm) {
            // An undefined port passes for now and is checked once it has a value. Beyond 255 the
            // port must go through DX, since the instruction has only one byte for it.
            if (!port.value.undefined && (port.value.number < 0 || port.value.number > 255))
                fail("Port number out of range: " + std::to_string(port.value.number));
            as.emit_byte((in ? 0xE4 : 0xE6) + w);
            imm8(port);
        } else {
            fail("Port must be DX or a constant");
        }
    }

    // A direct target is a label (or still undefined name) without brackets; variables
    // (BYTE, WORD, DWORD) and bracketed operands are jumped through.
    static bool direct_target(const Operand& o)
    {
        if (o.kind != OpKind::Mem)
            return false;
        const Value& v = o.value;
        if (v.bracket || v.index_count)
            return false;
        if (v.type == TYPE_BYTE || v.type == TYPE_WORD || v.type == TYPE_DWORD)
            return false;
        // A plain number that refers to no symbol is not a target either.
        return v.symbol_ref;
    }

    // The order of the cases matters: indirect jumps leave first, then FAR targets, then names
    // without a value yet, so that the distance is measured only for a known target that is not
    // far. A JMP then takes two bytes if it can, else three, while a direct near CALL always takes
    // three.
    void jump_or_call(const std::vector<Operand>& ops, bool call)
    {
        count(ops, 1);
        const Operand& o = ops[0];
        if (o.kind == OpKind::Reg16) {
            rm_instruction(0xFF, o, call ? 2 : 4);
            return;
        }
        if (o.kind == OpKind::Mem && !direct_target(o)) {
            if (o.value.type == TYPE_BYTE)
                fail("Jump through a byte");
            bool far = o.value.type == TYPE_DWORD;
            // Adding 1 turns the near reg field into the far one: CALL goes from 2 to 3 and JMP
            // from 4 to 5.
            rm_instruction(0xFF, o, (call ? 2 : 4) + far);
            return;
        }
        if (o.kind != OpKind::Mem)
            fail("Jump target must be a label");
        const Value& v = o.value;
        if (v.type == TYPE_FAR) {
            if (v.short_op)
                fail("SHORT and FAR together");
            as.emit_byte(call ? 0x9A : 0xEA);
            as.emit_dword_value(v);
            return;
        }
        if (call && v.short_op)
            fail("CALL cannot be SHORT");
        if (v.undefined) {
            // A target not seen yet (only before the last pass): short unless it had to grow.
            if (call || as.force_long()) {
                as.emit_byte(call ? 0xE8 : 0xE9);
                as.emit_word(0);
            } else {
                as.emit_byte(0xEB);
                as.emit_byte(0);
            }
            return;
        }
        std::int64_t distance = 0;
        // The displacement counts from the end of the instruction, and a short jump is two bytes
        // long. The result tells whether the target lies in this segment, without which the
        // distance means nothing.
        bool local = as.jump_distance(v, 2, distance);
        if (!call && v.short_op) {
            if (!local)
                fail("Short jump to a label outside this segment");
            if (!fits_signed_byte(distance)) {
                // Addresses can still move in earlier passes, so the error with its distance is
                // raised only while emitting; before that the failure is just noted.
                if (as.emitting())
                    fail(out_of_range(distance));
                as.fails_in_last_pass();
            }
            as.emit_byte(0xEB);
            as.emit_byte(static_cast<unsigned>(distance & 0xFF));
            return;
        }
        // Only an unqualified JMP may choose its size. CALL, NEAR and targets outside the segment
        // go straight to the three-byte form.
        if (!call && !v.near_op && local) {
            if (fits_signed_byte(distance) && !as.force_long()) {
                as.emit_byte(0xEB);
                as.emit_byte(static_cast<unsigned>(distance & 0xFF));
                return;
            }
            // Once grown a jump stays near, so the passes settle.
            if (!as.force_long())
                as.set_force_long();
        }
        as.emit_byte(call ? 0xE8 : 0xE9);
        near_displacement(v);
    }

    // Measures how far past the limit of -128 to 127 the distance lies: 130 is out by 3 bytes,
    // -130 by 2.
    static std::string out_of_range(std::int64_t distance)
    {
        std::int64_t by = distance < 0 ? -distance - 128 : distance - 127;
        return "Jump out of range by " + std::to_string(by) + (by == 1 ? " byte" : " bytes");
    }

    // rel16 after a 1-byte opcode: resolved here for a target in this segment, else a
    // self-relative fixup with the target's offset (or addend) left in the code.
    void near_displacement(const Value& v)
    {
        // Call this after the opcode has been written: the two displacement bytes still to come
        // bring the position to the end of the instruction, from which the CPU counts.
        std::int64_t distance = 0;
        if (as.jump_distance(v, 2, distance)) {
            as.emit_word(static_cast<unsigned>(distance & 0xFFFF));
            return;
        }
        if (v.undefined) {
            // The zero word keeps the instruction at its full length until the target is known.
            as.emit_word(0);
            return;
        }
        if (v.base != BaseKind::Segment && v.base != BaseKind::Extern)
            fail("Jump target must be a label");
        Fixup f;
        // Taken before the word is written, because the fixup has to point at the first byte of
        // the displacement.
        f.offset = static_cast<std::uint32_t>(as.here());
        f.loc = 1;
        f.self_relative = true;
        f.frame_method = 5;
        f.target_method = v.base == BaseKind::Segment ? 0 : 2;
        f.target_index = v.base_index;
        as.add_fixup(f);
        as.emit_word(static_cast<unsigned>(v.number & 0xFFFF));
    }

    // Jcc, LOOP and JCXZ. A Jcc without SHORT whose target lies beyond a byte's reach is
    // extended: the inverse condition skips a near JMP (J!cc $+5; JMP target). Like a JMP it
    // stays long once grown, so the passes settle. LOOP and JCXZ have no inverse and stay short.
    void short_jump(const std::vector<Operand>& ops, unsigned opcode)
    {
        count(ops, 1);
        const Operand& o = ops[0];
        if (!direct_target(o) || o.value.type == TYPE_FAR)
            fail("Jump target must be a label");
        std::int64_t distance = 0;
        bool local = as.jump_distance(o.value, 2, distance);
        // The conditional jumps occupy 70h to 7Fh, so this test leaves out LOOP and JCXZ, which
        // start at E0h. An explicit SHORT also rules out growing.
        bool extensible = opcode < 0x80 && !o.value.short_op;
        if (extensible && local && !fits_signed_byte(distance) && !as.force_long())
            as.set_force_long();
        if (extensible && as.force_long()) {
            as.emit_byte(opcode ^ 1);  // the conditions come in pairs that differ in bit 0
            // Skips the near JMP, one opcode byte and two of displacement. JE to a distant label
            // becomes 75 03 E9 and a word, five bytes instead of two.
            as.emit_byte(3);
            as.emit_byte(0xE9);
            near_displacement(o.value);
            return;
        }
        if (as.emitting()) {
            if (!local)
                fail("Short jump to a label outside this segment");
            if (!fits_signed_byte(distance))
                fail(out_of_range(distance));
        }
        // Reached with a bad distance only in passes that do not emit, as the block above has
        // already failed otherwise.
        if (!local || !fits_signed_byte(distance))
            as.fails_in_last_pass();
        as.emit_byte(opcode);
        as.emit_byte(static_cast<unsigned>(distance & 0xFF));
    }

    void interrupt(const std::vector<Operand>& ops)
    {
        count(ops, 1);
        const Operand& o = ops[0];
        if (o.kind != OpKind::Imm || !o.value.plain_constant())
            fail("Interrupt number must be a constant");
        if (!o.value.undefined && (o.value.number < 0 || o.value.number > 255))
            fail("Interrupt number out of range: " + std::to_string(o.value.number));
        // Breakpoint interrupt 3 has its own one-byte opcode. A number not yet defined takes the
        // two-byte form, and force_long keeps an instruction there even if the number turns out to
        // be 3.
        if (o.value.number == 3 && !o.value.undefined && !as.force_long()) {
            as.emit_byte(0xCC);
            return;
        }
        as.emit_byte(0xCD);
        imm8(o);
    }

    // The caller supplies both opcodes, so near and far returns share this code. An explicit count
    // selects the three-byte form even when it is 0.
    void ret(const std::vector<Operand>& ops, unsigned plain, unsigned counted)
    {
        if (ops.size() > 1)
            fail(std::string(name) + " takes at most one operand");
        if (ops.empty()) {
            as.emit_byte(plain);
            return;
        }
        if (ops[0].kind != OpKind::Imm || !ops[0].value.plain_constant())
            fail("Constant expected");
        as.emit_byte(counted);
        // Accepts a word written either signed or unsigned, so -2 and 65534 give the same two
        // bytes.
        if (!ops[0].value.undefined && (ops[0].value.number < -32768 || ops[0].value.number > 65535))
            fail("Value out of range: " + std::to_string(ops[0].value.number));
        as.emit_word(static_cast<unsigned>(ops[0].value.number & 0xFFFF));
    }

    // MOVS, CMPS and friends with operands only for size and the source segment.
    void string_op(const std::vector<Operand>& ops, unsigned opcode)
    {
        // Only MOVS and CMPS, A4h and A6h, name two memory operands; LODS, SCAS and STOS name one.
        bool two = opcode == 0xA4 || opcode == 0xA6;
        count(ops, two ? 2 : 1);
        int size = 0;
        for (const Operand& o : ops) {
            if (o.kind != OpKind::Mem)
                fail("Memory operand expected");
            // One sized operand is enough, and two sized ones must agree. The addresses themselves
            // are never encoded, as the CPU uses SI and DI.
            if (o.size) {
                if (size && size != o.size)
                    fail("Operand types must match");
                size = o.size;
            }
        }
        if (size != 1 && size != 2)
            fail("Operand must have size (use BYTE PTR or WORD PTR)");
        // The source is the second operand of MOVS, the first of CMPS and the only one of LODS.
        const Operand* source = opcode == 0xA4 ? &ops[1] : (opcode == 0xA6 || opcode == 0xAC) ? &ops[0] : nullptr;
        // Segment register 3 is DS, the default for the source, so only another one needs an
        // override byte. SCAS and STOS have no source and never get one, since the CPU fixes their
        // operand in ES.
        if (source && source->value.frame == FrameKind::SegReg && source->value.frame_index != 3)
            as.emit_byte(static_cast<unsigned>(source->seg_prefix));
        // The word version of each string opcode is the byte version plus 1, so MOVS on words
        // gives A5h.
        as.emit_byte(opcode + (size == 2));
    }

    void esc(const std::vector<Operand>& ops)
    {
        count(ops, 2);
        const Operand& code = ops[0];
        if (code.kind != OpKind::Imm || !code.value.plain_constant())
            fail("ESC needs a constant 0-63");
        if (!code.value.undefined && (code.value.number < 0 || code.value.number > 63))
            fail("ESC code out of range: " + std::to_string(code.value.number));
        if (!is_rm(ops[1]))
            fail("Register or memory operand expected");
        // The six-bit code is split over two bytes: the high three bits go into the opcode, the
        // low three into the reg field. ESC 12 gives D9h with reg field 4.
        int n = static_cast<int>(code.value.number & 63);
        rm_instruction(0xD8 + (n >> 3), ops[1], n & 7);
    }

    // The second byte is the number base. AAM alone gives D4 0A, and an operand replaces the 10.
    void ascii_adjust(const std::vector<Operand>& ops, unsigned opcode)
    {
        if (ops.size() > 1)
            fail(std::string(name) + " takes at most one operand");
        as.emit_byte(opcode);
        if (ops.empty()) {
            as.emit_byte(10);
            return;
        }
        if (ops[0].kind != OpKind::Imm)
            fail("Constant expected");
        imm8(ops[0]);
    }
};

}  // namespace

// Returns false, with nothing written, if the word is no instruction, so the caller can try other
// meanings. True means the line was encoded; errors leave through fail.
bool Assembly::assemble_instruction(const Token& mnemonic, Cursor& c)
{
    const InstructionDef* def = find_instruction(mnemonic.word);
    if (!def)
        return false;
    if (!in_segment())
        fail("Instruction outside a segment");
    // Prefixes, each possibly followed by an instruction on the same line.
    while (def->form == Form::Prefix) {
        // REP MOVSB gives F3 A4: the prefix is written at once and the loop moves on to the next
        // word, which may be another prefix. A prefix alone on its line is complete.
        emit_byte(def->a);
        if (c.at_end())
            return true;
        const Token& t = c.next();
        if (t.kind != Tok::Ident)
            fail("Instruction expected after " + std::string(def->name));
        def = find_instruction(t.word);
        if (!def)
            fail("Unknown instruction: " + std::string(t.text));
    }
    // These names are in the table so that they get this message instead of passing as unknown
    // words.
    if (def->form == Form::Later)
        fail(std::string(def->name) + " is not an 8086 instruction");
    Encoder e{*this, def->name};
    const std::vector<Operand>& ops = e.operands(c);
    switch (def->form) {
    case Form::Fixed:
        e.count(ops, 0);
        emit_byte(def->a);
        break;
    case Form::Alu:
        e.alu(ops, def->a);
        break;
    case Form::Mov:
        e.mov(ops);
        break;
    case Form::IncDec:
        e.inc_dec(ops, def->a);
        break;
    case Form::Group3:
        e.unary_rm(ops, 0xF6, def->a);
        break;
    case Form::Test:
        e.test(ops);
        break;
    case Form::Xchg:
        e.xchg(ops);
        break;
    case Form::Shift:
        e.shift(ops, def->a);
        break;
    case Form::Push:
        e.push_pop(ops, true);
        break;
    case Form::Pop:
        e.push_pop(ops, false);
        break;
    case Form::LoadAddress:
        e.load_address(ops, def->a);
        break;
    case Form::In:
        e.in_out(ops, true);
        break;
    case Form::Out:
        e.in_out(ops, false);
        break;
    case Form::Jmp:
        e.jump_or_call(ops, false);
        break;
    case Form::Call:
        e.jump_or_call(ops, true);
        break;
    case Form::ShortJump:
        e.short_jump(ops, def->a);
        break;
    case Form::Int:
        e.interrupt(ops);
        break;
    // RETN has the same table bytes as RET but is compared by name here, so it stays near even
    // inside a FAR procedure.
    case Form::Ret:
        // RET in a FAR procedure returns far.
        if (def->name == "RET" && proc_type() == TYPE_FAR)
            e.ret(ops, 0xCB, 0xCA);
        else
            e.ret(ops, def->a, def->b);
        break;
    case Form::String:
        e.string_op(ops, def->a);
        break;
    case Form::Esc:
        e.esc(ops);
        break;
    case Form::AsciiAdjust:
        e.ascii_adjust(ops, def->a);
        break;
    // Neither form gets this far: prefixes are used up by the loop and later instructions are
    // rejected before the operands are parsed.
    case Form::Prefix:
    case Form::Later:
        break;
    }
    return true;
}

// Names of later processors and prefixes count as instructions too, because they have table rows.
bool is_instruction_name(std::string_view name) { return find_instruction(keyword_id(name)) != nullptr; }
bool is_instruction_word(int word) { return find_instruction(word) != nullptr; }

// Returns names in table order, synonyms included. The views point at string literals and stay
// valid for the whole run.
std::vector<std::string_view> instruction_names()
{
    std::vector<std::string_view> names;
    for (const InstructionDef& d : instruction_table)
        names.push_back(d.name);
    return names;
}

}  // namespace velta::as
