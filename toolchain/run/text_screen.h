// The colour text screen: 80 x 25 cells of character and attribute at B800:0000 (eight pages of
// 4 KB), the BIOS video services on it, and the cursor the BIOS keeps in its data area.
#pragma once

#include "guest.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velta::run {

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;
constexpr std::uint32_t video_memory = 0xB8000;
constexpr std::uint32_t page_bytes = 0x1000;
constexpr int video_pages = 8;
constexpr std::uint16_t blank_cell = 0x0720;

// BIOS data area fields the video services keep up to date.
constexpr std::uint32_t bda_video_mode = 0x449;
constexpr std::uint32_t bda_columns = 0x44A;
constexpr std::uint32_t bda_page_size = 0x44C;
constexpr std::uint32_t bda_page_start = 0x44E;
constexpr std::uint32_t bda_cursor_positions = 0x450;  // one word per page: column, row
constexpr std::uint32_t bda_cursor_shape = 0x460;      // end line, start line
constexpr std::uint32_t bda_active_page = 0x462;
constexpr std::uint32_t bda_crtc_port = 0x463;
constexpr std::uint32_t bda_last_row = 0x484;

using Cells = std::array<std::uint16_t, screen_rows * screen_columns>;  // character low, attribute high

enum class VideoResult {
    DONE,         // served; nothing visible changed
    DRAWN,        // served, and it drew on the screen
    UNSUPPORTED,  // a function this BIOS does not have
};

class TextScreen {
public:
    // Mode 3, every page blank, the cursor at the top left.
    void reset(GuestMemory& memory);

    // INT 10h with the registers of the call.
    VideoResult service(Registers& regs, GuestMemory& memory);

    // Teletype output on the active page: CR, LF, BS and BEL act, everything else is written at
    // the cursor, which moves on; the page scrolls up at its end. Returns whether it was the bell.
    bool teletype(GuestMemory& memory, std::uint8_t ch);
    // The cursor movement of teletype output alone, for output that does not reach the screen.
    void track(std::uint8_t ch);
    void track(const std::uint8_t* data, std::size_t count);

    // The active page as it stands in memory.
    Cells visible(GuestMemory& memory) const;
    // Whether any page differs from what these services left there: the program wrote video
    // memory itself.
    bool memory_touched(GuestMemory& memory) const;

    int cursor_row() const { return cursor_[active_page_].row; }
    int cursor_column() const { return cursor_[active_page_].column; }
    std::uint16_t cursor_shape() const { return cursor_shape_; }
    bool cursor_hidden() const;
    int active_page() const { return active_page_; }

private:
    struct Cursor {
        int row = 0, column = 0;
    };
    std::uint32_t cell_address(int page, int row, int column) const
    {
        return video_memory + static_cast<std::uint32_t>(page) * page_bytes +
               static_cast<std::uint32_t>((row * screen_columns + column) * 2);
    }
    // Every write to video memory goes through here, so that what the program wrote itself can
    // be told apart.
    void store(GuestMemory& memory, std::uint32_t address, const std::uint8_t* data, std::size_t count);
    void store(GuestMemory& memory, std::uint32_t address, std::uint8_t value) { store(memory, address, &value, 1); }
    void clear_page(GuestMemory& memory, int page, std::uint8_t attribute);
    void scroll(GuestMemory& memory, int page, int lines, bool up, std::uint8_t attribute, int top, int left,
                int bottom, int right);
    void set_cursor(GuestMemory& memory, int page, int row, int column);
    void store_state(GuestMemory& memory);
    void write_string(Registers& regs, GuestMemory& memory);
    // Writes one teletype character on `page` and moves its cursor on, scrolling the page when
    // the cursor runs off its end. Returns whether it was the bell.
    bool advance(GuestMemory& memory, int page, std::uint8_t ch);

    std::vector<std::uint8_t> shadow_;  // video memory as the services wrote it
    std::array<Cursor, video_pages> cursor_{};
    std::uint16_t cursor_shape_ = 0x0607;
    int active_page_ = 0;
    std::uint8_t mode_ = 3;
};

}  // namespace velta::run
