// Writing the records of an OMF object module.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velta::as {

enum RecordType : std::uint8_t {
    REC_THEADR = 0x80,
    REC_COMENT = 0x88,
    REC_MODEND = 0x8A,
    REC_EXTDEF = 0x8C,
    REC_PUBDEF = 0x90,
    REC_LINNUM = 0x94,
    REC_LNAMES = 0x96,
    REC_SEGDEF = 0x98,
    REC_GRPDEF = 0x9A,
    REC_FIXUPP = 0x9C,
    REC_LEDATA = 0xA0,
};

// Builds one record body at a time and appends finished records (type, length, body,
// checksum) to `out`.
class RecordWriter {
public:
    explicit RecordWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    void byte(unsigned b) { body_.push_back(static_cast<std::uint8_t>(b)); }
    void word(unsigned w)
    {
        byte(w & 0xFF);
        byte((w >> 8) & 0xFF);
    }
    // Indices below 80h take one byte, the others two, high byte first with the top bit set.
    void index(unsigned i)
    {
        if (i < 0x80) {
            byte(i);
        } else {
            byte(0x80 | (i >> 8));
            byte(i & 0xFF);
        }
    }
    // Pre: name.size() <= 255 (the assembler rejects longer names).
    void name(std::string_view name)
    {
        byte(static_cast<unsigned>(name.size()));
        body_.insert(body_.end(), name.begin(), name.end());
    }
    void bytes(const std::uint8_t* data, std::size_t count) { body_.insert(body_.end(), data, data + count); }
    std::size_t size() const { return body_.size(); }
    void finish(RecordType type);

private:
    std::vector<std::uint8_t>& out_;
    std::vector<std::uint8_t> body_;
};

}  // namespace velta::as
