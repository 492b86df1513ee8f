/*
 * Keeps the debug notes of a source file, finds an address for each and writes them as object
 * module records. add() stores a note without an address, place() gives the notes ahead of a
 * source line the current segment and location counter, and write() emits them in the order they
 * were added. Notes must be added in rising line order, because placed_ moves through the list
 * only forward until unplace() resets it. A note that was not placed keeps segment -1.
 */
#include "debug_notes.h"

#include <charconv>

#include "assembly.h"
#include "omf_writer.h"

namespace velta::as {
namespace {

std::string_view word_at(std::string_view text, int n)
{
    std::size_t pos = 0;
    for (int i = 0;; ++i) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (i == n)
            return text.substr(pos, end - pos);
        if (end >= text.size())
            return {};
        pos = end;
    }
}

}  // namespace

bool is_debug_note(std::string_view line) { return line.size() > 2 && line[0] == ';' && line[1] == '@'; }

void DebugNotes::add(int line_number, std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    notes_.push_back(Note{line_number, std::string(line.substr(2)), -1, 0});
}

void DebugNotes::place(const Assembly& a, int line_number)
{
    while (placed_ < notes_.size() && notes_[placed_].line_number < line_number) {
        Note& note = notes_[placed_++];
        note.segment = a.current_segment_index();
        note.offset = a.here();
    }
}

void DebugNotes::write(const Assembly& a, RecordWriter& w) const
{
    auto segment_index = [&](int s) { return static_cast<unsigned>(a.segments_[s].order + 1); };
    int line_segment = -1;
    auto flush_lines = [&] {
        if (w.size())
            w.finish(REC_LINNUM);
        line_segment = -1;
    };
    for (const Note& note : notes_) {
        std::string_view kind = word_at(note.text, 0);
        if (kind == "line") {
            std::uint16_t number = 0;
            std::string_view digits = word_at(note.text, 1);
            // A missing number, or one above 65535, leaves 0, since from_chars does not write its
            // result on failure.
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (note.segment < 0 || !a.segments_[note.segment].defined)
                continue;
            if (note.segment != line_segment || w.size() > 1000)
                flush_lines();
            // After a flush line_segment is -1, so each new record begins with its group and
            // segment index.
            if (line_segment < 0) {
                int group = a.segments_[note.segment].group;
                w.index(group >= 0 ? static_cast<unsigned>(group + 1) : 0);
                w.index(segment_index(note.segment));
                line_segment = note.segment;
            }
            w.word(number);
            w.word(static_cast<unsigned>(note.offset & 0xFFFF));
            continue;
        }
        // Both record kinds are built in w, so pending line entries must be finished before this
        // note's bytes go in.
        flush_lines();
        int segment = note.segment;
        std::int64_t offset = note.offset;
        if (kind == "var") {
            // Static and global objects: where this module's label lies, if it is here at all.
            segment = -1;
            std::string_view storage = word_at(note.text, 2);
            if (storage == "g" || storage == "s") {
                int id = a.find_symbol(word_at(note.text, 3));
                if (id >= 0 && a.symbols_[id].kind == SymbolKind::Label && a.symbols_[id].segment >= 0) {
                    segment = a.symbols_[id].segment;
                    offset = a.symbols_[id].offset;
                }
            }
        } else if (kind != "func" && kind != "endf") {
            segment = -1;
        }
        std::string_view text = std::string_view(note.text).substr(0, 900);
        w.byte(0x80);
        w.byte(debug_note_class);
        w.index(segment >= 0 && a.segments_[segment].defined ? segment_index(segment) : 0);
        w.word(static_cast<unsigned>(offset & 0xFFFF));
        for (char ch : text)
            w.byte(static_cast<unsigned char>(ch));
        w.finish(REC_COMENT);
    }
    flush_lines();
}

}  // namespace velta::as
