#include "disassemble.h"

#include <cstdio>

namespace velta::debug {
namespace {

constexpr const char* reg8[] = {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH"};
constexpr const char* reg16[] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI"};
constexpr const char* sreg[] = {"ES", "CS", "SS", "DS"};
constexpr const char* base_index[] = {"BX+SI", "BX+DI", "BP+SI", "BP+DI", "SI", "DI", "BP", "BX"};
constexpr const char* alu[] = {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"};
constexpr const char* shifts[] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", "SAL", "SAR"};
constexpr const char* group3[] = {"TEST", "TEST", "NOT", "NEG", "MUL", "IMUL", "DIV", "IDIV"};
constexpr const char* jumps[] = {"JO", "JNO", "JB", "JNB", "JZ", "JNZ", "JBE", "JA",
                                 "JS", "JNS", "JP", "JNP", "JL", "JGE", "JLE", "JG"};

std::string hex(unsigned value, int digits)
{
    char text[12];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> code, std::uint16_t ip) : code_(code), ip_(ip) {}

    std::uint8_t byte() { return pos_ < code_.size() ? code_[pos_++] : (pos_++, 0); }
    std::uint16_t word()
    {
        std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    unsigned length() const { return static_cast<unsigned>(pos_); }

    // ModRM: keeps reg in reg_, returns the r/m operand text for byte (wide false) or word size.
    std::string modrm(bool wide, bool sized)
    {
        std::uint8_t m = byte();
        reg_ = (m >> 3) & 7;
        unsigned mod = m >> 6, rm = m & 7;
        if (mod == 3)
            return wide ? reg16[rm] : reg8[rm];
        std::string address;
        if (mod == 0 && rm == 6) {
            address = hex(word(), 4) + "H";
        } else {
            address = base_index[rm];
            if (mod == 1) {
                auto d = static_cast<std::int8_t>(byte());
                address += (d < 0 ? "-" : "+") + hex(static_cast<unsigned>(d < 0 ? -d : d), 2) + "H";
            } else if (mod == 2) {
                address += "+" + hex(word(), 4) + "H";
            }
        }
        std::string text = segment_ + "[" + address + "]";
        if (sized)
            text = std::string(wide ? "WORD PTR " : "BYTE PTR ") + text;
        return text;
    }
    unsigned reg() const { return reg_; }
    std::string near_target(int displacement)
    {
        return hex(static_cast<std::uint16_t>(ip_ + length() + displacement), 4);
    }
    std::string segment_;

private:
    std::span<const std::uint8_t> code_;
    std::uint16_t ip_;
    std::size_t pos_ = 0;
    unsigned reg_ = 0;
};

std::string decode(Decoder& d, std::string& prefix)
{
    for (;;) {
        std::uint8_t op = d.byte();
        switch (op) {
        case 0x26: case 0x2E: case 0x36: case 0x3E:
            d.segment_ = std::string(sreg[(op >> 3) & 3]) + ":";
            continue;
        case 0xF0: case 0xF1: prefix += "LOCK "; continue;
        case 0xF2: prefix += "REPNZ "; continue;
        case 0xF3: prefix += "REP "; continue;
        default: break;
        }
        if (op < 0x40 && (op & 7) < 6) {
            std::string name = alu[op >> 3];
            switch (op & 7) {
            case 0: { std::string rm = d.modrm(false, false); return name + " " + rm + "," + reg8[d.reg()]; }
            case 1: { std::string rm = d.modrm(true, false); return name + " " + rm + "," + reg16[d.reg()]; }
            case 2: { std::string rm = d.modrm(false, false); return name + " " + reg8[d.reg()] + "," + rm; }
            case 3: { std::string rm = d.modrm(true, false); return name + " " + reg16[d.reg()] + "," + rm; }
            case 4: return name + " AL," + hex(d.byte(), 2) + "H";
            default: return name + " AX," + hex(d.word(), 4) + "H";
            }
        }
        if (op < 0x20 && (op & 7) >= 6)
            return std::string((op & 1) ? "POP " : "PUSH ") + sreg[op >> 3];
        switch (op) {
        case 0x27: return "DAA";
        case 0x2F: return "DAS";
        case 0x37: return "AAA";
        case 0x3F: return "AAS";
        default: break;
        }
        if (op >= 0x40 && op < 0x60)
            return std::string(op < 0x48 ? "INC " : op < 0x50 ? "DEC " : op < 0x58 ? "PUSH " : "POP ") + reg16[op & 7];
        if (op >= 0x60 && op < 0x80) {
            auto displacement = static_cast<std::int8_t>(d.byte());
            return std::string(jumps[op & 15]) + " " + d.near_target(displacement);
        }
        if (op >= 0x80 && op <= 0x83) {
            bool wide = op & 1;
            std::string rm = d.modrm(wide, true);
            unsigned kind = d.reg();
            std::string value = op == 0x81 ? hex(d.word(), 4) + "H" : hex(d.byte(), 2) + "H";
            return std::string(alu[kind]) + " " + rm + "," + value;
        }
        if (op >= 0x84 && op <= 0x8B) {
            static constexpr const char* names[] = {"TEST", "TEST", "XCHG", "XCHG", "MOV", "MOV", "MOV", "MOV"};
            bool wide = op & 1;
            std::string rm = d.modrm(wide, false);
            std::string r = wide ? reg16[d.reg()] : reg8[d.reg()];
            bool to_reg = op == 0x8A || op == 0x8B;
            return std::string(names[op - 0x84]) + " " + (to_reg ? r + "," + rm : rm + "," + r);
        }
        switch (op) {
        case 0x8C: { std::string rm = d.modrm(true, false); return "MOV " + rm + "," + sreg[d.reg() & 3]; }
        case 0x8D: { std::string rm = d.modrm(true, false); return std::string("LEA ") + reg16[d.reg()] + "," + rm; }
        case 0x8E: { std::string rm = d.modrm(true, false); return std::string("MOV ") + sreg[d.reg() & 3] + "," + rm; }
        case 0x8F: return "POP " + d.modrm(true, true);
        case 0x90: return "NOP";
        case 0x98: return "CBW";
        case 0x99: return "CWD";
        case 0x9A: { std::uint16_t offset = d.word(); return "CALL FAR " + hex(d.word(), 4) + ":" + hex(offset, 4); }
        case 0x9B: return "WAIT";
        case 0x9C: return "PUSHF";
        case 0x9D: return "POPF";
        case 0x9E: return "SAHF";
        case 0x9F: return "LAHF";
        case 0xA0: return "MOV AL," + d.segment_ + "[" + hex(d.word(), 4) + "H]";
        case 0xA1: return "MOV AX," + d.segment_ + "[" + hex(d.word(), 4) + "H]";
        case 0xA2: return "MOV " + d.segment_ + "[" + hex(d.word(), 4) + "H],AL";
        case 0xA3: return "MOV " + d.segment_ + "[" + hex(d.word(), 4) + "H],AX";
        case 0xA4: return "MOVSB";
        case 0xA5: return "MOVSW";
        case 0xA6: return "CMPSB";
        case 0xA7: return "CMPSW";
        case 0xA8: return "TEST AL," + hex(d.byte(), 2) + "H";
        case 0xA9: return "TEST AX," + hex(d.word(), 4) + "H";
        case 0xAA: return "STOSB";
        case 0xAB: return "STOSW";
        case 0xAC: return "LODSB";
        case 0xAD: return "LODSW";
        case 0xAE: return "SCASB";
        case 0xAF: return "SCASW";
        default: break;
        }
        if (op >= 0x91 && op <= 0x97)
            return std::string("XCHG AX,") + reg16[op & 7];
        if (op >= 0xB0 && op <= 0xB7)
            return std::string("MOV ") + reg8[op & 7] + "," + hex(d.byte(), 2) + "H";
        if (op >= 0xB8 && op <= 0xBF)
            return std::string("MOV ") + reg16[op & 7] + "," + hex(d.word(), 4) + "H";
        switch (op) {
        case 0xC0: case 0xC2: return "RET " + hex(d.word(), 4) + "H";
        case 0xC1: case 0xC3: return "RET";
        case 0xC4: { std::string rm = d.modrm(true, false); return std::string("LES ") + reg16[d.reg()] + "," + rm; }
        case 0xC5: { std::string rm = d.modrm(true, false); return std::string("LDS ") + reg16[d.reg()] + "," + rm; }
        case 0xC6: { std::string rm = d.modrm(false, true); return "MOV " + rm + "," + hex(d.byte(), 2) + "H"; }
        case 0xC7: { std::string rm = d.modrm(true, true); return "MOV " + rm + "," + hex(d.word(), 4) + "H"; }
        case 0xC8: case 0xCA: return "RETF " + hex(d.word(), 4) + "H";
        case 0xC9: case 0xCB: return "RETF";
        case 0xCC: return "INT 3";
        case 0xCD: return "INT " + hex(d.byte(), 2) + "H";
        case 0xCE: return "INTO";
        case 0xCF: return "IRET";
        case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
            std::string rm = d.modrm(op & 1, true);
            return std::string(shifts[d.reg()]) + " " + rm + "," + (op < 0xD2 ? "1" : "CL");
        }
        case 0xD4: return "AAM " + hex(d.byte(), 2) + "H";
        case 0xD5: return "AAD " + hex(d.byte(), 2) + "H";
        case 0xD6: return "SALC";
        case 0xD7: return "XLAT";
        case 0xE0: case 0xE1: case 0xE2: case 0xE3: {
            static constexpr const char* names[] = {"LOOPNZ", "LOOPZ", "LOOP", "JCXZ"};
            auto displacement = static_cast<std::int8_t>(d.byte());
            return std::string(names[op - 0xE0]) + " " + d.near_target(displacement);
        }
        case 0xE4: return "IN AL," + hex(d.byte(), 2) + "H";
        case 0xE5: return "IN AX," + hex(d.byte(), 2) + "H";
        case 0xE6: return "OUT " + hex(d.byte(), 2) + "H,AL";
        case 0xE7: return "OUT " + hex(d.byte(), 2) + "H,AX";
        case 0xE8: { auto displacement = static_cast<std::int16_t>(d.word()); return "CALL " + d.near_target(displacement); }
        case 0xE9: { auto displacement = static_cast<std::int16_t>(d.word()); return "JMP " + d.near_target(displacement); }
        case 0xEA: { std::uint16_t offset = d.word(); return "JMP FAR " + hex(d.word(), 4) + ":" + hex(offset, 4); }
        case 0xEB: { auto displacement = static_cast<std::int8_t>(d.byte()); return "JMP SHORT " + d.near_target(displacement); }
        case 0xEC: return "IN AL,DX";
        case 0xED: return "IN AX,DX";
        case 0xEE: return "OUT DX,AL";
        case 0xEF: return "OUT DX,AX";
        case 0xF4: return "HLT";
        case 0xF5: return "CMC";
        case 0xF6: case 0xF7: {
            bool wide = op & 1;
            std::string rm = d.modrm(wide, true);
            unsigned kind = d.reg();
            if (kind < 2)
                return "TEST " + rm + "," + (wide ? hex(d.word(), 4) : hex(d.byte(), 2)) + "H";
            return std::string(group3[kind]) + " " + rm;
        }
        case 0xF8: return "CLC";
        case 0xF9: return "STC";
        case 0xFA: return "CLI";
        case 0xFB: return "STI";
        case 0xFC: return "CLD";
        case 0xFD: return "STD";
        case 0xFE: {
            std::string rm = d.modrm(false, true);
            return d.reg() == 0 ? "INC " + rm : d.reg() == 1 ? "DEC " + rm : "DB 0FEH";
        }
        case 0xFF: {
            std::string rm = d.modrm(true, true);
            static constexpr const char* names[] = {"INC ", "DEC ", "CALL ", "CALL FAR ", "JMP ", "JMP FAR ", "PUSH ", "PUSH "};
            return names[d.reg()] + rm;
        }
        default:
            break;
        }
        if (op >= 0xD8 && op <= 0xDF) {
            std::string rm = d.modrm(true, false);
            return "ESC " + rm;
        }
        return "DB " + hex(op, 2) + "H";
    }
}

}  // namespace

Disassembly disassemble(std::span<const std::uint8_t> code, std::uint16_t ip)
{
    Decoder d(code, ip);
    std::string prefix;
    std::string text = decode(d, prefix);
    return {d.length(), prefix + text};
}

}  // namespace velta::debug
