// Debug notes: the ";@" comment lines of veltacc -g, carried into the object module. Each note
// is placed at the location counter of the line that follows it; "line" notes become LINNUM
// records, the others COMENT records of class debug_note_class (layout in man/veltaas.1).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velta::as {

class Assembly;
class RecordWriter;

// COMENT class byte of a debug note; the body is: class, segment index (0: no address),
// offset word, note text.
constexpr std::uint8_t debug_note_class = 0xD7;

bool is_debug_note(std::string_view line);

class DebugNotes {
public:
    void add(int line_number, std::string_view line);  // a whole ";@" source line
    bool empty() const { return notes_.empty(); }
    // In the emitting pass, before line `line_number` is processed (INT_MAX after the last).
    void reach(const Assembly& a, int line_number)
    {
        if (placed_ < notes_.size() && notes_[placed_].line_number < line_number)
            place(a, line_number);
    }
    void unplace() { placed_ = 0; }  // before a pass places the notes again
    void write(const Assembly& a, RecordWriter& w) const;

private:
    void place(const Assembly& a, int line_number);

    struct Note {
        int line_number = 0;
        std::string text;  // without ";@"
        int segment = -1;
        std::int64_t offset = 0;
    };
    std::vector<Note> notes_;
    std::size_t placed_ = 0;
};

}  // namespace velta::as
