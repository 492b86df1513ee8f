// An Intel 8086 execution engine: the whole instruction set as the chip executes it (undocumented
// aliases included), 1 MB of memory with the 8086's address wrap, run in-process with no abort path.
//
// Library target `velta_cpu` (toolchain/run/cpu8086.h, cpu8086.cpp); it depends on nothing but the
// C++ standard library, so a debugger or a test can link it alone.
//
// Use:
//     velta::cpu::Cpu8086 cpu;
//     std::memcpy(cpu.memory() + 0x10100, image, size);
//     cpu.set(Reg::CS, 0x1000); cpu.set(Reg::IP, 0x100); ...
//     cpu.intercept(0x21, true);            // INT 21h comes back to the host
//     for (;;) {
//         Stop stop = cpu.run(1'000'000);
//         if (stop == Stop::INTERRUPT) { service(cpu.stop_info().number); continue; }
//         ...
//     }
//
// Contract of `run`: it executes whole instructions until one of the stop reasons below; the state
// is then exactly as the 8086 leaves it between two instructions (a REP string instruction counts as
// one instruction and runs to its end). Running again continues from there.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velta::cpu {

// Register names for get/set. The order of the general registers is the 8086's own encoding.
enum class Reg : std::uint8_t { AX, CX, DX, BX, SP, BP, SI, DI, ES, CS, SS, DS, IP, FLAGS };

struct Registers {
    std::uint16_t ax = 0, cx = 0, dx = 0, bx = 0, sp = 0, bp = 0, si = 0, di = 0;
    std::uint16_t es = 0, cs = 0, ss = 0, ds = 0;
    std::uint16_t ip = 0, flags = 0xF002;  // bits 12-15 and 1 always read as 1 on an 8086
};

// FLAGS bits.
enum Flag : std::uint16_t {
    CF = 0x0001, PF = 0x0004, AF = 0x0010, ZF = 0x0040, SF = 0x0080,
    TF = 0x0100, IF = 0x0200, DF = 0x0400, OF = 0x0800,
};

enum class Stop : std::uint8_t {
    LIMIT,         // the instruction budget of this run is used up
    INTERRUPT,     // an intercepted INT n, INT 3 or INTO: IP is already past it, nothing pushed
    DIVIDE_ERROR,  // DIV, IDIV or AAM faulted with interrupt 0 intercepted: IP at the instruction
    HALT,          // HLT: IP past it
    BREAKPOINT,    // the next instruction starts at a breakpoint address: not yet executed
    FENCE,         // the next instruction starts at an address marked not executable
    REQUESTED,     // request_stop() was called (from any thread or a signal handler)
};

struct StopInfo {
    Stop reason = Stop::LIMIT;
    std::uint8_t number = 0;         // INTERRUPT: the interrupt number; DIVIDE_ERROR: 0
    std::uint16_t cs = 0;            // CS:IP where the stopping instruction starts (prefixes
    std::uint16_t ip = 0;            // included); for BREAKPOINT and FENCE the next instruction
    std::uint16_t next_ip = 0;       // DIVIDE_ERROR: the IP the 8086 pushes (past the instruction)
};

constexpr std::uint32_t memory_size = 0x100000;

namespace core {
struct Block;
struct BlockCache;
}  // namespace core

class Cpu8086 {
public:
    Cpu8086();
    ~Cpu8086();
    Cpu8086(const Cpu8086&) = delete;
    Cpu8086& operator=(const Cpu8086&) = delete;

    // ---- state ----
    Registers registers() const;
    void set_registers(const Registers& regs);
    std::uint16_t get(Reg reg) const;
    void set(Reg reg, std::uint16_t value);

    // The first megabyte; linear addresses are segment * 16 + offset modulo 1 MB. The host may read
    // and write it directly at any time between runs. Code the engine has decoded is decoded again
    // after a write: write8, write16 and store drop only what they overwrite; writing through the
    // pointer from the non-const memory() makes the next run drop everything decoded.
    std::uint8_t* memory()
    {
        host_wrote_ = true;
        return memory_.get();
    }
    const std::uint8_t* memory() const { return memory_.get(); }
    std::uint8_t read8(std::uint32_t linear) const { return memory_[linear & (memory_size - 1)]; }
    std::uint16_t read16(std::uint32_t linear) const
    {
        return static_cast<std::uint16_t>(read8(linear) | (read8(linear + 1) << 8));
    }
    void write8(std::uint32_t linear, std::uint8_t value)
    {
        linear &= memory_size - 1;
        memory_[linear] = value;
        if (marks_[linear] & code_mark)
            code_written(linear, 1);
    }
    void write16(std::uint32_t linear, std::uint16_t value)
    {
        write8(linear, static_cast<std::uint8_t>(value));
        write8(linear + 1, static_cast<std::uint8_t>(value >> 8));
    }
    // `size` bytes from `linear` on, wrapping at 1 MB.
    void store(std::uint32_t linear, const void* data, std::size_t size);

    // ---- execution ----
    // Runs at most `max_instructions` instructions (0 stops at once with LIMIT).
    Stop run(std::uint64_t max_instructions);
    // Straight-line code is decoded once into blocks that run as a whole (on at first); off, each
    // instruction is decoded as it runs. Both run every program alike, to the instruction.
    void set_block_cache(bool on);
    bool block_cache() const { return use_blocks_; }
    Stop step() { return run(1); }
    const StopInfo& stop_info() const { return stop_; }
    // Instructions executed since construction (or set_instruction_count).
    std::uint64_t instruction_count() const { return count_; }
    void set_instruction_count(std::uint64_t count) { count_ = count; }
    // Makes a run in progress stop with REQUESTED at the next check (at most 65,536 instructions
    // later); safe from a signal handler or another thread. A run started later clears it.
    void request_stop() { stop_requested_.store(true, std::memory_order_relaxed); }

    // INT n instructions (and interrupt 0 from a divide fault) for numbers intercepted stop the run
    // instead of going through the vector table. Nothing is intercepted at first.
    void intercept(std::uint8_t number, bool on) { intercepted_[number] = on; }
    bool intercepted(std::uint8_t number) const { return intercepted_[number]; }
    // Enters interrupt `number` as the 8086 does: pushes FLAGS, CS and `return_ip`, clears IF and
    // TF, and jumps through the vector at 0000:number*4.
    void enter_interrupt(std::uint8_t number, std::uint16_t return_ip);

    // Breakpoints by linear address: a run stops with BREAKPOINT before executing an instruction
    // that starts there, except for the run's first instruction, so running again steps over it.
    void add_breakpoint(std::uint32_t linear);
    void remove_breakpoint(std::uint32_t linear);
    void clear_breakpoints();
    // Marks [begin, end) as (not) executable: a run stops with FENCE before an instruction that
    // starts in a non-executable byte. Everything is executable at first.
    void set_executable(std::uint32_t begin, std::uint32_t end, bool executable);

private:
    struct State;
    struct Decoding;
    Stop execute(std::uint64_t budget);
    int execute_rare(unsigned op, Decoding& decoding);
    void mark_segment_end_at(std::uint32_t base);
    // The block cache (cpu_blocks.cpp).
    Stop execute_blocks(std::uint64_t budget);
    core::Block* build_block(std::uint16_t cs, std::uint16_t ip, bool single);
    void enter_checked(State& s, std::uint8_t number, std::uint16_t return_ip);
    // Drops the decoded blocks that [linear, linear + size) overlaps.
    void code_written(std::uint32_t linear, std::uint32_t size);
    void drop_blocks();

    static constexpr std::uint8_t code_mark = 16;  // the byte lies in a decoded block
    std::unique_ptr<std::uint8_t[]> memory_;
    std::uint8_t* marks_;  // in memory_ past the megabyte: per linear byte, breakpoint, fence, edge and code bits
    std::unique_ptr<core::BlockCache> blocks_;
    bool use_blocks_ = true;
    bool host_wrote_ = false;
    std::uint32_t segment_end_base_ = 0;     // the segment whose end is marked
    std::unique_ptr<State> state_;
    std::array<bool, 256> intercepted_{};
    StopInfo stop_;
    std::uint64_t count_ = 0;
    std::atomic<bool> stop_requested_{false};
};

}  // namespace velta::cpu
