// Assembly file output: header, segments, data, storage, externs, frames, labels, jumps, switch.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltacc {

struct Compiler;

struct OutputState {
    int current_segment = 0;     // the header leaves CSEG open
    int data_width = 0;          // width estimate of the pending data line; 0 = none pending
    int data_items = 0;          // items since the last end of a data list
    bool data_open = false;      // a data list is begun and not yet ended
    std::uint16_t branch_counter = 0;
    std::uint16_t frame_size = 0;  // of the function being written
};

void gen_file_header(Compiler& c);
void gen_comment(Compiler& c, const char* text);  // nullptr: only end a pending data line
void gen_line(Compiler& c, const char* text);
void gen_data_begin(Compiler& c, int symbol);
void gen_data_item(Compiler& c, int kind, std::uint16_t value, bool is_word);
// -x: data under the label "?n" (an image that a local is copied from), and an item that is the
// address of a symbol plus an offset.
void gen_data_begin_label(Compiler& c, std::uint16_t label);
void gen_data_address(Compiler& c, int symbol, std::uint16_t offset);
void gen_data_end(Compiler& c);
// Ends a data list left open, if there is one.
void gen_data_close(Compiler& c);
void gen_storage(Compiler& c, int symbol, std::uint16_t size);
void gen_extern(Compiler& c, int symbol);
void gen_function_entry(Compiler& c, int symbol, std::uint16_t frame_size);
void gen_function_exit(Compiler& c);
void gen_label(Compiler& c, std::uint16_t label);
void gen_jump(Compiler& c, std::uint16_t label, bool is_near);
// A short jump forward to a label not yet written: SHORT stays while the code up to the label
// surely fits in a byte's reach, else the jump is made near when the label comes.
std::size_t gen_short_jump_forward(Compiler& c, std::uint16_t label);
void gen_forward_label(Compiler& c, std::size_t jump, std::uint16_t label);
// A label that a short jump backward will reach; then the jump, short when it surely fits.
// growth: bytes that a short jump still unresolved in between may yet gain.
std::size_t gen_backward_label(Compiler& c, std::uint16_t label);
void gen_short_jump_backward(Compiler& c, std::size_t target, std::uint16_t label, std::size_t growth);
void gen_branch(Compiler& c, bool on_true, std::uint16_t label, bool is_near);
void gen_switch(Compiler& c, std::uint16_t table_label);
void gen_literal_pool(Compiler& c, const unsigned char* bytes, std::uint16_t count);
void gen_file_end(Compiler& c);

// Shared with code selection.
void set_segment(Compiler& c, int segment);
void write_symbol_name(Compiler& c, int symbol);
void declare_symbol(Compiler& c, int symbol, int segment);
void write_symbol_info(Compiler& c, int symbol);
void out_char(Compiler& c, int ch);
void out_text(Compiler& c, const char* text);
void out_signed(Compiler& c, std::uint16_t value);    // 65535 is written -1
void out_unsigned(Compiler& c, std::uint16_t value);

}  // namespace veltacc
