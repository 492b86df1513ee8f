// The object module: THEADR, COMENT, LNAMES, SEGDEF, GRPDEF, EXTDEF, PUBDEF, then per segment
// LEDATA records each followed by the FIXUPP of its locations, and MODEND.
#include <algorithm>
#include <map>

#include "assembly.h"
#include "omf_writer.h"

namespace velta::as {

namespace {

// Also the reach of a fixup's offset within its record, which has 10 bits: 0 to 1023.
constexpr std::size_t max_data = 1024;     // bytes of data in one LEDATA
constexpr std::size_t max_record = 1000;   // body size at which a list record is split

// Bytes patched by a fixup: 0 and 4 are the low and high byte of a word, 3 is a far pointer, the
// rest are 16-bit.
int location_size(std::uint8_t loc) { return loc == 0 || loc == 4 ? 1 : loc == 3 ? 4 : 2; }

}  // namespace

// Records refer to each other by position counted from 1, so the order in which names, segments,
// groups and externs are written here fixes the indices that later records use.
std::vector<std::uint8_t> Assembly::write_object(std::string_view module_name)
{
    std::vector<std::uint8_t> out;
    // More than the records can take: reserved pages that are never written cost nothing, where
    // growing the vector would copy it and touch twice the memory.
    std::size_t estimate = 4096 + symbols_.size() * 300;
    for (const Segment& seg : segments_)
        estimate += seg.bytes.size() * 2 + seg.fixups.size() * 16;
    out.reserve(estimate);
    RecordWriter w(out);

    // The length prefix is one byte, hence the cut.
    w.name(module_name.substr(0, 255));
    w.finish(REC_THEADR);
    w.byte(0x00);  // attributes
    w.byte(0x00);  // translator
    static constexpr std::string_view translator = "veltaas";
    for (char ch : translator)
        w.byte(static_cast<unsigned char>(ch));
    w.finish(REC_COMENT);

    // Segments in the order they were first opened.
    std::vector<int> order;
    for (std::size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i].defined)
            order.push_back(static_cast<int>(i));
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return segments_[a].order < segments_[b].order; });

    std::map<std::string_view, unsigned> name_index;
    std::vector<std::string_view> names;
    // Gives the 1-based LNAMES index of a name, adding it on first use. The views point into the
    // segments and groups, whose names must not change while the map is in use.
    auto lname = [&](std::string_view n) {
        auto it = name_index.find(n);
        if (it != name_index.end())
            return it->second;
        names.push_back(n);
        unsigned index = static_cast<unsigned>(names.size());
        name_index.emplace(n, index);
        return index;
    };
    // The empty name takes index 1, which each SEGDEF below uses as its overlay name.
    lname("");
    for (int s : order) {
        lname(segments_[s].name);
        lname(segments_[s].class_name);
    }
    for (const Group& g : groups_)
        lname(g.name);
    for (std::string_view n : names) {
        // Splitting is harmless to the indices: numbering runs on through successive LNAMES
        // records.
        if (w.size() + n.size() + 1 > max_record)
            w.finish(REC_LNAMES);
        w.name(n);
    }
    w.finish(REC_LNAMES);

    for (int s : order) {
        const Segment& seg = segments_[s];
        // A full 64 KB does not fit the 16-bit length: 10000h is written as length 0 with the big
        // bit set.
        bool big = seg.length >= 0x10000;
        w.byte(static_cast<unsigned>((seg.align << 5) | (seg.combine << 2) | (big ? 2 : 0)));
        // Alignment 0 is an absolute segment, which carries its frame number and an offset byte.
        if (seg.align == 0) {
            w.word(static_cast<unsigned>(seg.at_frame));
            w.byte(0);
        }
        w.word(big ? 0 : static_cast<unsigned>(seg.length));
        w.index(name_index[seg.name]);
        w.index(name_index[seg.class_name]);
        w.index(1);
        w.finish(REC_SEGDEF);
    }
    // Matches the SEGDEF positions only while the defined segments' `order` values run 0, 1, 2
    // without gaps.
    auto segment_index = [&](int s) { return static_cast<unsigned>(segments_[s].order + 1); };

    for (const Group& g : groups_) {
        w.index(name_index[g.name]);
        for (int s : g.segments) {
            w.byte(0xFF);
            w.index(segment_index(s));
        }
        w.finish(REC_GRPDEF);
    }

    for (const Extern& e : externs_) {
        std::string_view n = symbols_[e.symbol].name;
        // The 2 covers the length byte and the type index.
        if (w.size() + n.size() + 2 > max_record)
            w.finish(REC_EXTDEF);
        w.name(n);
        w.index(0);
    }
    if (w.size())
        w.finish(REC_EXTDEF);

    // One PUBDEF per run of publics with the same base.
    int base = -2;
    // Opens a PUBDEF body with its base. Constants use segment -1: group 0, segment 0 and then a
    // frame word, present only in that case. The initial base of -2 matches neither, so the first
    // public opens a record.
    auto start_pubdef = [&](int segment) {
        if (segment < 0) {
            w.index(0);
            w.index(0);
            w.word(0);
        } else {
            int g = segments_[segment].group;
            w.index(g >= 0 ? static_cast<unsigned>(g + 1) : 0);
            w.index(segment_index(segment));
        }
        base = segment;
    };
    for (int id : public_order_) {
        const Symbol& s = symbols_[id];
        int segment = s.kind == SymbolKind::Label ? s.segment : -1;
        std::int64_t offset = s.kind == SymbolKind::Label ? s.offset : constant_value(s).number;
        if (segment != base || w.size() + s.name.size() + 4 > max_record) {
            if (w.size())
                w.finish(REC_PUBDEF);
            start_pubdef(segment);
        }
        w.name(s.name);
        w.word(static_cast<unsigned>(offset & 0xFFFF));
        w.index(0);
    }
    if (w.size())
        w.finish(REC_PUBDEF);

    // Bit 2 set means no displacement follows. Frame methods above 2 take no index: frame 5 with
    // target 2 gives 56h and then just the extern's index.
    auto fix_data = [&](std::uint8_t frame_method, int frame_index, std::uint8_t target_method,
                        int target_index, bool displacement) {
        w.byte(static_cast<unsigned>((frame_method << 4) | (displacement ? 0 : 4) | target_method));
        if (frame_method == 0)
            w.index(segment_index(frame_index));
        else if (frame_method == 1 || frame_method == 2)
            w.index(static_cast<unsigned>(frame_index + 1));
        if (target_method == 0)
            w.index(segment_index(target_index));
        else
            w.index(static_cast<unsigned>(target_index + 1));
    };

    for (int s : order) {
        Segment& seg = segments_[s];
        // Both fixup loops below move forward only, so they need ascending offsets.
        std::sort(seg.fixups.begin(), seg.fixups.end(),
                  [](const Fixup& a, const Fixup& b) { return a.offset < b.offset; });
        std::size_t next_fixup = 0;
        const std::size_t size = seg.bytes.size();
        std::size_t pos = 0;
        while (pos < size) {
            // Bytes never written get no data record; the next LEDATA starts past them.
            if (!seg.written[pos]) {
                ++pos;
                continue;
            }
            std::size_t end = pos;
            while (end < size && end - pos < max_data && seg.written[end])
                ++end;
            // A location is never split between two records.
            for (std::size_t f = next_fixup; f < seg.fixups.size() && seg.fixups[f].offset < end; ++f) {
                std::size_t last = seg.fixups[f].offset + location_size(seg.fixups[f].loc);
                // With pos 0 and end 1024, a word at 1023 would reach 1025, so the record ends at
                // 1023 and the word opens the next one. A location at pos itself is not cut, as an
                // empty record would never advance.
                if (last > end && seg.fixups[f].offset > pos)
                    end = seg.fixups[f].offset;
            }
            w.index(segment_index(s));
            w.word(static_cast<unsigned>(pos));
            w.bytes(seg.bytes.data() + pos, end - pos);
            w.finish(REC_LEDATA);
            while (next_fixup < seg.fixups.size() && seg.fixups[next_fixup].offset < end) {
                const Fixup& f = seg.fixups[next_fixup++];
                // At most 7 bytes are added: two of locat, one of methods and two indices of up to
                // two bytes. A further FIXUPP still applies to the same LEDATA.
                if (w.size() + 8 > max_record)
                    w.finish(REC_FIXUPP);
                unsigned rel = f.offset - static_cast<unsigned>(pos);
                // A segment-relative fixup with loc 1 at 123h gives C5h, 23h: the top two offset
                // bits share the first byte.
                unsigned locat = 0x80 | (f.self_relative ? 0 : 0x40) | (f.loc << 2) | (rel >> 8);
                w.byte(locat);
                w.byte(rel & 0xFF);
                fix_data(f.frame_method, f.frame_index, f.target_method, f.target_index, false);
            }
            if (w.size())
                w.finish(REC_FIXUPP);
            pos = end;
        }
    }

    // The body is empty here, and the notes must precede MODEND, which ends the module.
    debug_notes_.write(*this, w);

    if (has_start_) {
        // Main module with a relocatable start address; the segment serves as both frame and
        // target, and the offset follows as the displacement.
        w.byte(0xC1);
        fix_data(0, start_.base_index, 0, start_.base_index, true);
        w.word(static_cast<unsigned>(start_.number & 0xFFFF));
    } else {
        w.byte(0x00);
    }
    w.finish(REC_MODEND);
    return out;
}

}  // namespace velta::as
