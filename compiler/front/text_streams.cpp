#include "text_streams.h"

#include <unistd.h>

#include <cerrno>

#include "tool_files.h"

namespace veltacc {

FdInput::~FdInput()
{
    if (owned_ && fd_ >= 0)
        ::close(fd_);
}

std::size_t FdInput::read(char* data, std::size_t size)
{
    for (;;) {
        ssize_t n = ::read(fd_, data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

void FdOutput::write(const char* data, std::size_t size)
{
    if (error_ == 0)
        error_ = velta::files::write_all(fd_, data, size);
}

}  // namespace veltacc
