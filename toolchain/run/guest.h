// What the DOS and BIOS services see of the emulated PC: a register file and the first megabyte.
// The machine hands its state over through these, so the services never depend on how the CPU
// is emulated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velta::run {

constexpr std::uint32_t memory_size = 0x100000;
constexpr std::uint16_t carry_flag = 0x0001;
constexpr std::uint16_t zero_flag = 0x0040;

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
    std::uint16_t ds = 0, es = 0, flags = 0;

    std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
    std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
    std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
    std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
    std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
    void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_flag(std::uint16_t flag, bool on) { flags = static_cast<std::uint16_t>(on ? flags | flag : flags & ~flag); }
    // The DOS convention: carry clear and AX the result, or carry set and AX the error code.
    void succeed(std::uint16_t result) { ax = result; set_flag(carry_flag, false); }
    void succeed() { set_flag(carry_flag, false); }
    void fail(std::uint16_t code) { ax = code; set_flag(carry_flag, true); }
};

inline std::uint32_t linear(std::uint16_t segment, std::uint16_t offset)
{
    return (static_cast<std::uint32_t>(segment) << 4) + offset;
}

class GuestMemory {
public:
    virtual ~GuestMemory() = default;
    // `count` bytes from the linear address on; addresses wrap at 1 MB as the 8086's do.
    virtual void read(std::uint32_t address, std::uint8_t* out, std::size_t count) = 0;
    virtual void write(std::uint32_t address, const std::uint8_t* data, std::size_t count) = 0;

    std::uint8_t byte(std::uint32_t address)
    {
        std::uint8_t value = 0;
        read(address % memory_size, &value, 1);
        return value;
    }
    std::uint16_t word(std::uint32_t address)
    {
        return static_cast<std::uint16_t>(byte(address) | (byte(address + 1) << 8));
    }
    void put_byte(std::uint32_t address, std::uint8_t value) { write(address % memory_size, &value, 1); }
    void put_word(std::uint32_t address, std::uint16_t value)
    {
        put_byte(address, static_cast<std::uint8_t>(value));
        put_byte(address + 1, static_cast<std::uint8_t>(value >> 8));
    }
};

// A megabyte of its own, for services exercised without a CPU.
class FlatMemory final : public GuestMemory {
public:
    FlatMemory() : bytes_(memory_size) {}
    void read(std::uint32_t address, std::uint8_t* out, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = bytes_[(address + i) % memory_size];
    }
    void write(std::uint32_t address, const std::uint8_t* data, std::size_t count) override
    {
        for (std::size_t i = 0; i < count; ++i)
            bytes_[(address + i) % memory_size] = data[i];
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace velta::run
