// What the compiled programs need of DOS, for tests that run them on an engine in-process.
#pragma once

#include "cpu8086.h"

#include <cstdint>
#include <string>

namespace velta::test {

// A console DOS that a test gives each machine it runs a program on: handles 0-2, strings, the exit. Anything else ends the
// run as unsupported, and the comparison covers what ran until then.
struct ConsoleDos {
    std::string input;
    std::size_t read_at = 0;
    std::string output;
    bool ended = false;
    int status = -1;

    template <typename Machine> void service(Machine& m, std::uint8_t number)
    {
        using velta::cpu::Reg;
        auto rd = [&](std::uint32_t a) { return m.read8(a); };
        auto ah = static_cast<std::uint8_t>(m.get(Reg::AX) >> 8);
        std::uint32_t ds = static_cast<std::uint32_t>(m.get(Reg::DS)) << 4;
        auto carry = [&](bool on) {
            m.set(Reg::FLAGS, static_cast<std::uint16_t>(on ? m.get(Reg::FLAGS) | 1 : m.get(Reg::FLAGS) & ~1));
        };
        if (number == 0x20 || (number == 0x21 && ah == 0x4C)) {
            ended = true;
            status = number == 0x20 ? 0 : m.get(Reg::AX) & 0xFF;
            return;
        }
        if (number != 0x21) {
            ended = true;
            return;
        }
        switch (ah) {
        case 0x02: output += static_cast<char>(m.get(Reg::DX) & 0xFF); break;
        case 0x09:
            for (std::uint16_t at = m.get(Reg::DX); rd(ds + at) != '$'; ++at)
                output += static_cast<char>(rd(ds + at));
            break;
        case 0x30: m.set(Reg::AX, 5); break;
        case 0x3F:
        case 0x40: {
            std::uint16_t handle = m.get(Reg::BX), count = m.get(Reg::CX), at = m.get(Reg::DX);
            if ((ah == 0x3F) != (handle == 0)) {
                ended = true;
                return;
            }
            std::uint16_t done = 0;
            for (; done < count; ++done) {
                if (ah == 0x40) {
                    output += static_cast<char>(rd(ds + static_cast<std::uint16_t>(at + done)));
                } else {
                    if (read_at >= input.size())
                        break;
                    char ch = input[read_at++];
                    m.write8(ds + static_cast<std::uint16_t>(at + done), static_cast<std::uint8_t>(ch));
                    if (ch == '\n') {
                        ++done;
                        break;
                    }
                }
            }
            m.set(Reg::AX, done);
            carry(false);
            break;
        }
        default: ended = true; break;
        }
    }
};

// Loads a .COM image at SEGMENT:0100 behind a PSP with `tail` as its command tail, and sets the
// registers as DOS starts the program; returns the PSP's linear address.
inline std::uint32_t load_com(cpu::Cpu8086& cpu, std::uint16_t segment, const std::string& image, const std::string& tail)
{
    using cpu::Reg;
    const std::uint32_t psp = static_cast<std::uint32_t>(segment) << 4;
    cpu.write8(psp, 0xCD);
    cpu.write8(psp + 1, 0x20);
    cpu.write16(psp + 2, 0xA000);
    cpu.write8(psp + 0x80, static_cast<std::uint8_t>(tail.size()));
    for (std::size_t i = 0; i < tail.size(); ++i)
        cpu.write8(psp + 0x81 + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(tail[i]));
    cpu.write8(psp + 0x81 + static_cast<std::uint32_t>(tail.size()), 0x0D);
    for (std::size_t i = 0; i < image.size(); ++i)
        cpu.write8(psp + 0x100 + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(image[i]));
    for (Reg seg : {Reg::CS, Reg::DS, Reg::ES, Reg::SS})
        cpu.set(seg, segment);
    cpu.set(Reg::IP, 0x100);
    cpu.set(Reg::SP, 0xFFFE);
    cpu.set(Reg::FLAGS, 0x0202);
    return psp;
}

}  // namespace velta::test
