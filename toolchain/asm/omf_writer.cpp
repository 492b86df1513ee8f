/*
 * Closes the body gathered so far, framing it with type, length and checksum, and empties it for
 * the next record.
 */
#include "omf_writer.h"

namespace velta::as {

void RecordWriter::finish(RecordType type)
{
    const std::size_t length = body_.size() + 1;  // the checksum counts
    std::uint8_t sum = static_cast<std::uint8_t>(type + (length & 0xFF) + (length >> 8));
    out_.push_back(type);
    out_.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out_.push_back(static_cast<std::uint8_t>(length >> 8));
    out_.insert(out_.end(), body_.begin(), body_.end());
    for (std::uint8_t b : body_)
        sum = static_cast<std::uint8_t>(sum + b);
    // Negated, so that all bytes of the record add up to 0 modulo 256.
    out_.push_back(static_cast<std::uint8_t>(-sum));
    body_.clear();
}

}  // namespace velta::as
