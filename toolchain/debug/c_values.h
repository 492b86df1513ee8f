// Values in C terms: the types of the debug file, an evaluator for the expressions a watch, a
// condition or the evaluate prompt takes (names, registers, numbers and character constants
// with C's operators, casts to char, int and unsigned types, and "object = expression" that
// changes a value), and the text a value is shown as.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debug_info.h"
#include "debug_machine.h"

namespace velta::debug {

// A type with the structure's own size dimension taken off: an array (dims), else a pointer
// (depth), else a structure (struct_id), else int, unsigned or char; or the address of code
// (a function's name), shown in hexadecimal.
struct TypeView {
    int depth = 0;
    bool is_char = false;
    bool is_unsigned = false;
    bool code = false;
    int struct_id = 0;
    std::vector<std::uint16_t> dims;
};

TypeView view_of(const CType& type);
// The type a variable is used with: an array parameter holds a pointer.
TypeView view_of(const Variable& v);
std::string type_name(const TypeView& t, const DebugInfo& info);

struct CValue {
    TypeView type;
    bool lvalue = false;
    std::uint16_t address = 0;   // of an lvalue, in the data segment
    std::uint16_t scalar = 0;    // of an rvalue
    int reg = -1;                // a register, which an assignment may change
};

// Where a function's frame variables are: the function and the BP its frame uses.
struct Frame {
    const Function* function = nullptr;
    std::uint16_t bp = 0;
};

class Evaluator {
public:
    using ReadByte = std::function<std::uint8_t(std::uint16_t offset)>;
    using WriteByte = std::function<void(std::uint16_t offset, std::uint8_t value)>;
    using SetRegisters = std::function<void(const run::DebugRegisters&)>;
    Evaluator(const DebugInfo& info, ReadByte read, Frame frame, const run::DebugRegisters& registers)
        : info_(info), read_(std::move(read)), frame_(frame), registers_(registers) {}

    // "object = expression" writes through these; without them it is an error.
    void allow_changes(WriteByte write, SetRegisters set_registers)
    {
        write_ = std::move(write);
        set_registers_ = std::move(set_registers);
    }
    // Numbers that begin with a digit are hexadecimal ("100", "0B800", "0x100", "100h"), for
    // the prompts that ask for an address. Names still come first.
    void hexadecimal_numbers(bool on) { hexadecimal_ = on; }

    // nullopt with `error` set for a name that is not known or an operation that does not fit.
    std::optional<CValue> evaluate(std::string_view text, std::string& error) const;
    // The value as shown: scalars in C terms, a pointer with what it points at, a char array or
    // a char pointer as a string, arrays and structures one level deep.
    std::string format(const CValue& value) const;

    // Whether an evaluation changed a value ("object = expression").
    bool changed() const { return changed_; }

    std::uint16_t size_of(const TypeView& t) const;
    // The value as a 16-bit number (an array or structure: its address; a signed char widened).
    std::uint16_t number_of(const CValue& value) const;

private:
    std::string format_at(const CValue& value, int depth) const;
    std::string string_at(std::uint16_t address, std::size_t limit, bool bounded) const;
    std::uint16_t scalar_of(const CValue& value) const;
    std::uint16_t word_at(std::uint16_t offset) const
    {
        return static_cast<std::uint16_t>(read_(offset) | (read_(static_cast<std::uint16_t>(offset + 1)) << 8));
    }
    friend class Parser;

    const DebugInfo& info_;
    ReadByte read_;
    Frame frame_;
    mutable run::DebugRegisters registers_;
    WriteByte write_;
    SetRegisters set_registers_;
    bool hexadecimal_ = false;
    mutable bool changed_ = false;
};

}  // namespace velta::debug
