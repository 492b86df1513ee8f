// The compiler's streams: its main input when no file is named, the assembly text when no output
// file is named, and its messages. The program runs on the standard files through these; tests
// and other callers may run it on standard library streams (run_compiler's other form).
#pragma once

#include <cstddef>

namespace veltacc {

struct TextInput {
    virtual ~TextInput() = default;
    // Reads up to `size` bytes into `data`; 0 at the end of the input, and after a read error.
    virtual std::size_t read(char* data, std::size_t size) = 0;
};

struct TextOutput {
    virtual ~TextOutput() = default;
    virtual void write(const char* data, std::size_t size) = 0;
    // Hands on whatever is still kept; 0, or the errno of the first write that failed.
    virtual int finish() = 0;
};

// A file descriptor read with read(2); closed at the end when owned.
class FdInput : public TextInput {
public:
    explicit FdInput(int fd, bool owned = false) : fd_(fd), owned_(owned) {}
    ~FdInput() override;
    FdInput(const FdInput&) = delete;
    FdInput& operator=(const FdInput&) = delete;
    std::size_t read(char* data, std::size_t size) override;

private:
    int fd_;
    bool owned_;
};

// A file descriptor written with write(2) at once, nothing kept back.
class FdOutput : public TextOutput {
public:
    explicit FdOutput(int fd) : fd_(fd) {}
    void write(const char* data, std::size_t size) override;
    int finish() override { return error_; }

private:
    int fd_;
    int error_ = 0;
};

}  // namespace veltacc
