// A small OMF reader of the tests' own, so that the assembler's records are checked against
// the format rather than against the assembler's writer.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace omf_test {

struct Record {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;  // without the checksum
};

struct SegDef {
    std::uint8_t acbp = 0;
    unsigned length = 0;
    std::string name, class_name;
};

struct FixupEntry {
    unsigned segment = 0;        // 1-based SEGDEF index of the location
    unsigned offset = 0;         // within the segment
    unsigned loc = 0;
    bool segment_relative = true;
    unsigned frame_method = 0, frame_index = 0;
    unsigned target_method = 0, target_index = 0;  // method with P folded in: 4 = segment, no disp
    int displacement = 0;
};

struct Public {
    std::string name;
    unsigned group = 0, segment = 0, offset = 0;
};

struct Module {
    std::vector<Record> records;
    std::string name;
    std::vector<std::string> lnames;         // index 1 is lnames[0]
    std::vector<SegDef> segdefs;
    std::vector<std::pair<std::string, std::vector<unsigned>>> groups;
    std::vector<std::string> externs;
    std::vector<Public> publics;
    std::vector<FixupEntry> fixups;
    std::map<unsigned, std::vector<std::uint8_t>> images;  // segment index -> bytes (0 = unwritten)
    std::map<unsigned, std::vector<bool>> written;
    std::vector<std::uint8_t> modend;

    int segment_index(const std::string& name) const
    {
        for (std::size_t i = 0; i < segdefs.size(); ++i)
            if (segdefs[i].name == name)
                return static_cast<int>(i + 1);
        return -1;
    }
    std::vector<std::uint8_t> image(const std::string& segment) const
    {
        auto it = images.find(static_cast<unsigned>(segment_index(segment)));
        return it == images.end() ? std::vector<std::uint8_t>{} : it->second;
    }
};

inline Module read(const std::vector<std::uint8_t>& bytes)
{
    Module m;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (pos + 3 > bytes.size())
            throw std::runtime_error("record header cut short");
        Record r;
        r.type = bytes[pos];
        unsigned length = bytes[pos + 1] | (bytes[pos + 2] << 8);
        if (length == 0 || pos + 3 + length > bytes.size())
            throw std::runtime_error("record cut short");
        std::uint8_t sum = 0;
        for (std::size_t i = pos; i < pos + 3 + length; ++i)
            sum = static_cast<std::uint8_t>(sum + bytes[i]);
        if (sum != 0)
            throw std::runtime_error("bad checksum in record " + std::to_string(r.type));
        r.body.assign(bytes.begin() + pos + 3, bytes.begin() + pos + 3 + length - 1);
        m.records.push_back(r);
        pos += 3 + length;
    }
    unsigned last_data_segment = 0, last_data_offset = 0;
    for (const Record& r : m.records) {
        std::size_t p = 0;
        auto byte = [&]() -> unsigned {
            if (p >= r.body.size())
                throw std::runtime_error("record body cut short");
            return r.body[p++];
        };
        auto word = [&]() { unsigned lo = byte(); return lo | (byte() << 8); };
        auto index = [&]() { unsigned b = byte(); return b & 0x80 ? ((b & 0x7F) << 8) | byte() : b; };
        auto name = [&]() {
            unsigned n = byte();
            std::string s;
            for (unsigned i = 0; i < n; ++i)
                s += static_cast<char>(byte());
            return s;
        };
        auto lname = [&](unsigned i) { return i == 0 || i > m.lnames.size() ? std::string("?") : m.lnames[i - 1]; };
        switch (r.type) {
        case 0x80:
            m.name = name();
            break;
        case 0x96:
            while (p < r.body.size())
                m.lnames.push_back(name());
            break;
        case 0x98: {
            SegDef s;
            s.acbp = static_cast<std::uint8_t>(byte());
            if ((s.acbp >> 5) == 0) {
                word();
                byte();
            }
            s.length = word();
            if (s.acbp & 2)
                s.length = 0x10000;
            s.name = lname(index());
            s.class_name = lname(index());
            index();
            m.segdefs.push_back(s);
            break;
        }
        case 0x9A: {
            std::string g = lname(index());
            std::vector<unsigned> segs;
            while (p < r.body.size()) {
                if (byte() != 0xFF)
                    throw std::runtime_error("GRPDEF entry without FFh");
                segs.push_back(index());
            }
            m.groups.emplace_back(g, segs);
            break;
        }
        case 0x8C:
            while (p < r.body.size()) {
                m.externs.push_back(name());
                index();
            }
            break;
        case 0x90: {
            unsigned g = index(), s = index();
            if (s == 0)
                word();
            while (p < r.body.size()) {
                Public pub;
                pub.group = g;
                pub.segment = s;
                pub.name = name();
                pub.offset = word();
                index();
                m.publics.push_back(pub);
            }
            break;
        }
        case 0xA0: {
            unsigned s = index();
            unsigned off = word();
            auto& img = m.images[s];
            auto& wr = m.written[s];
            unsigned n = static_cast<unsigned>(r.body.size() - p);
            if (n > 1024)
                throw std::runtime_error("LEDATA with more than 1024 bytes");
            if (img.size() < off + n) {
                img.resize(off + n);
                wr.resize(off + n);
            }
            for (unsigned i = 0; i < n; ++i) {
                img[off + i] = static_cast<std::uint8_t>(byte());
                wr[off + i] = true;
            }
            last_data_segment = s;
            last_data_offset = off;
            break;
        }
        case 0x9C:
            while (p < r.body.size()) {
                unsigned hi = byte();
                if (!(hi & 0x80))
                    throw std::runtime_error("THREAD subrecords are not expected");
                unsigned lo = byte();
                FixupEntry f;
                f.segment = last_data_segment;
                f.offset = last_data_offset + (((hi & 3) << 8) | lo);
                f.segment_relative = hi & 0x40;
                f.loc = (hi >> 2) & 0xF;
                unsigned fixdat = byte();
                if (fixdat & 0x88)
                    throw std::runtime_error("thread references are not expected");
                f.frame_method = (fixdat >> 4) & 7;
                if (f.frame_method < 3)
                    f.frame_index = index();
                f.target_method = fixdat & 7;
                f.target_index = index();
                if (!(fixdat & 4))
                    f.displacement = static_cast<int>(word());
                m.fixups.push_back(f);
            }
            break;
        case 0x8A:
            m.modend = r.body;
            break;
        default:
            break;
        }
    }
    return m;
}

}  // namespace omf_test
