#include "text_streams.h"

#include <unistd.h>

#include <cerrno>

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
    while (size > 0 && error_ == 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace veltacc
