// run_compiler on standard library streams, for callers that hold the text in memory.
#include <cerrno>
#include <istream>
#include <ostream>

#include "driver.h"
#include "text_streams.h"

namespace veltacc {
namespace {

class StreamInput : public TextInput {
public:
    explicit StreamInput(std::istream& in) : in_(in) {}
    std::size_t read(char* data, std::size_t size) override
    {
        if (!in_.rdbuf())
            return 0;
        try {
            std::streamsize got = in_.rdbuf()->sgetn(data, static_cast<std::streamsize>(size));
            return got > 0 ? static_cast<std::size_t>(got) : 0;
        } catch (const std::ios_base::failure&) {
            return 0;  // a read error ends the input like its end
        }
    }

private:
    std::istream& in_;
};

class StreamOutput : public TextOutput {
public:
    explicit StreamOutput(std::ostream& out) : out_(out) {}
    void write(const char* data, std::size_t size) override
    {
        out_.write(data, static_cast<std::streamsize>(size));
    }
    int finish() override
    {
        errno = 0;
        out_.flush();
        if (!out_)
            return errno != 0 ? errno : EIO;
        return 0;
    }

private:
    std::ostream& out_;
};

}  // namespace

int run_compiler(int argc, const char* const* argv, std::istream& std_in, std::ostream& std_out,
                 std::ostream& std_err)
{
    StreamInput in(std_in);
    StreamOutput out(std_out), err(std_err);
    return run_compiler(argc, argv, in, out, err);
}

}  // namespace veltacc
