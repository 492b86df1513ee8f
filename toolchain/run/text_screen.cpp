#include "text_screen.h"

#include <algorithm>
#include <vector>

namespace velta::run {

namespace {

constexpr std::uint8_t normal_attribute = 0x07;

}  // namespace

void TextScreen::reset(GuestMemory& memory)
{
    for (int page = 0; page < video_pages; ++page) {
        clear_page(memory, page, normal_attribute);
        cursor_[page] = {};
    }
    active_page_ = 0;
    cursor_shape_ = 0x0607;
    mode_ = 3;
    store_state(memory);
}

void TextScreen::clear_page(GuestMemory& memory, int page, std::uint8_t attribute)
{
    std::vector<std::uint8_t> cells(page_bytes);
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = attribute;
    }
    store(memory, video_memory + static_cast<std::uint32_t>(page) * page_bytes, cells.data(), cells.size());
}

void TextScreen::store_state(GuestMemory& memory)
{
    memory.put_byte(bda_video_mode, mode_);
    memory.put_word(bda_columns, screen_columns);
    memory.put_word(bda_page_size, static_cast<std::uint16_t>(page_bytes));
    memory.put_word(bda_page_start, static_cast<std::uint16_t>(active_page_ * page_bytes));
    for (int page = 0; page < video_pages; ++page)
        memory.put_word(bda_cursor_positions + 2u * page,
                        static_cast<std::uint16_t>((cursor_[page].row << 8) | cursor_[page].column));
    memory.put_word(bda_cursor_shape, cursor_shape_);
    memory.put_byte(bda_active_page, static_cast<std::uint8_t>(active_page_));
    memory.put_word(bda_crtc_port, 0x3D4);
    memory.put_byte(bda_last_row, screen_rows - 1);
}

bool TextScreen::cursor_hidden() const
{
    // Bit 5 of the start line turns the cursor off, and so does a start line below the last
    // scan line of a cell.
    std::uint8_t start = static_cast<std::uint8_t>(cursor_shape_ >> 8);
    return (start & 0x20) != 0 || (start & 0x1F) > 15;
}

void TextScreen::set_cursor(GuestMemory& memory, int page, int row, int column)
{
    cursor_[page] = {row, column};
    memory.put_word(bda_cursor_positions + 2u * page, static_cast<std::uint16_t>((row << 8) | column));
}

Cells TextScreen::visible(GuestMemory& memory) const
{
    std::array<std::uint8_t, screen_rows * screen_columns * 2> bytes;
    memory.read(video_memory + static_cast<std::uint32_t>(active_page_) * page_bytes, bytes.data(), bytes.size());
    Cells cells;
    for (std::size_t i = 0; i < cells.size(); ++i)
        cells[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return cells;
}

bool TextScreen::memory_touched(GuestMemory& memory) const
{
    std::vector<std::uint8_t> bytes(shadow_.size());
    memory.read(video_memory, bytes.data(), bytes.size());
    return bytes != shadow_;
}

void TextScreen::store(GuestMemory& memory, std::uint32_t address, const std::uint8_t* data, std::size_t count)
{
    memory.write(address, data, count);
    if (shadow_.empty())
        shadow_.resize(page_bytes * video_pages);
    for (std::size_t i = 0; i < count; ++i)
        if (address + i >= video_memory && address + i < video_memory + shadow_.size())
            shadow_[address + i - video_memory] = data[i];
}

void TextScreen::scroll(GuestMemory& memory, int page, int lines, bool up, std::uint8_t attribute, int top, int left,
                        int bottom, int right)
{
    bottom = std::min(bottom, screen_rows - 1);
    right = std::min(right, screen_columns - 1);
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1, width = right - left + 1;
    if (lines == 0 || lines > height)
        lines = height;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 2);
    auto copy_row = [&](int from, int to) {
        memory.read(cell_address(page, from, left), row.data(), row.size());
        store(memory, cell_address(page, to, left), row.data(), row.size());
    };
    if (up) {
        for (int r = top; r + lines <= bottom; ++r)
            copy_row(r + lines, r);
    } else {
        for (int r = bottom; r - lines >= top; --r)
            copy_row(r - lines, r);
    }
    for (std::size_t i = 0; i < row.size(); i += 2) {
        row[i] = ' ';
        row[i + 1] = attribute;
    }
    for (int n = 0; n < lines; ++n)
        store(memory, cell_address(page, up ? bottom - n : top + n, left), row.data(), row.size());
}

bool TextScreen::advance(GuestMemory& memory, int page, std::uint8_t ch)
{
    Cursor c = cursor_[page];
    bool line_feed = false;
    switch (ch) {
    case '\r': c.column = 0; break;
    case '\n': line_feed = true; break;
    case '\b': if (c.column > 0) --c.column; break;
    case 7: return true;
    default:
        store(memory, cell_address(page, c.row, c.column), ch);
        if (++c.column >= screen_columns) {
            c.column = 0;
            line_feed = true;
        }
    }
    if (line_feed) {
        if (c.row < screen_rows - 1) {
            ++c.row;
        } else {
            // The new line takes the colour of the cell the cursor stands on.
            std::uint8_t attribute = memory.byte(cell_address(page, c.row, c.column) + 1);
            scroll(memory, page, 1, true, attribute, 0, 0, screen_rows - 1, screen_columns - 1);
        }
    }
    set_cursor(memory, page, c.row, c.column);
    return false;
}

bool TextScreen::teletype(GuestMemory& memory, std::uint8_t ch)
{
    return advance(memory, active_page_, ch);
}

void TextScreen::track(std::uint8_t ch)
{
    track(&ch, 1);
}

// The cursor moves of advance() without memory, in one tight loop: a program may write megabytes
// to standard output between two looks at the cursor.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))  // tracing it only slows the fuzzing of long outputs
#endif
void TextScreen::track(const std::uint8_t* data, std::size_t count)
{
    Cursor c = cursor_[active_page_];
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t ch = data[i];
        bool line_feed = false;
        if (ch == '\r') {
            c.column = 0;
        } else if (ch == '\n') {
            line_feed = true;
        } else if (ch == '\b') {
            if (c.column > 0)
                --c.column;
        } else if (ch != 7 && ++c.column >= screen_columns) {
            c.column = 0;
            line_feed = true;
        }
        if (line_feed && c.row < screen_rows - 1)
            ++c.row;
    }
    cursor_[active_page_] = c;
}

void TextScreen::write_string(Registers& regs, GuestMemory& memory)
{
    int page = regs.bh() % video_pages;
    bool with_attributes = (regs.al() & 2) != 0, move_cursor = (regs.al() & 1) != 0;
    Cursor saved = cursor_[page];
    set_cursor(memory, page, std::min<int>(regs.dh(), screen_rows - 1), std::min<int>(regs.dl(), screen_columns - 1));
    std::uint16_t at = regs.bp;
    for (unsigned n = 0; n < regs.cx; ++n) {
        std::uint8_t ch = memory.byte(linear(regs.es, at++));
        std::uint8_t attribute = regs.bl();
        if (with_attributes)
            attribute = memory.byte(linear(regs.es, at++));
        if (ch != '\r' && ch != '\n' && ch != '\b' && ch != 7)
            store(memory, cell_address(page, cursor_[page].row, cursor_[page].column) + 1, attribute);
        advance(memory, page, ch);
    }
    if (!move_cursor)
        set_cursor(memory, page, saved.row, saved.column);
}

VideoResult TextScreen::service(Registers& regs, GuestMemory& memory)
{
    switch (regs.ah()) {
    case 0x00: {
        std::uint8_t mode = regs.al() & 0x7F;
        if (mode != 2 && mode != 3)
            return VideoResult::UNSUPPORTED;
        mode_ = mode;
        active_page_ = 0;
        cursor_shape_ = 0x0607;
        for (int page = 0; page < video_pages; ++page) {
            if ((regs.al() & 0x80) == 0)
                clear_page(memory, page, normal_attribute);
            cursor_[page] = {};
        }
        store_state(memory);
        return VideoResult::DRAWN;
    }
    case 0x01:
        cursor_shape_ = regs.cx;
        memory.put_word(bda_cursor_shape, cursor_shape_);
        return VideoResult::DONE;
    case 0x02:
        set_cursor(memory, regs.bh() % video_pages, std::min<int>(regs.dh(), screen_rows - 1),
                   std::min<int>(regs.dl(), screen_columns - 1));
        return VideoResult::DONE;
    case 0x03: {
        const Cursor& c = cursor_[regs.bh() % video_pages];
        regs.dx = static_cast<std::uint16_t>((c.row << 8) | c.column);
        regs.cx = cursor_shape_;
        return VideoResult::DONE;
    }
    case 0x05:
        if (regs.al() < video_pages) {
            active_page_ = regs.al();
            store_state(memory);
        }
        return VideoResult::DRAWN;
    case 0x06:
    case 0x07:
        scroll(memory, active_page_, regs.al(), regs.ah() == 0x06, regs.bh(), regs.ch(), regs.cl(), regs.dh(),
               regs.dl());
        return VideoResult::DRAWN;
    case 0x08: {
        int page = regs.bh() % video_pages;
        std::uint32_t at = cell_address(page, cursor_[page].row, cursor_[page].column);
        regs.ax = memory.word(at);
        return VideoResult::DONE;
    }
    case 0x09:
    case 0x0A: {
        // The count runs on past the end of the row, but not past the end of the page.
        int page = regs.bh() % video_pages;
        const Cursor& c = cursor_[page];
        int start = c.row * screen_columns + c.column;
        int count = std::min<int>(regs.cx, screen_rows * screen_columns - start);
        for (int i = 0; i < count; ++i) {
            std::uint32_t at = video_memory + static_cast<std::uint32_t>(page) * page_bytes +
                               static_cast<std::uint32_t>((start + i) * 2);
            store(memory, at, regs.al());
            if (regs.ah() == 0x09)
                store(memory, at + 1, regs.bl());
        }
        return VideoResult::DRAWN;
    }
    case 0x0E:
        teletype(memory, regs.al());
        return VideoResult::DRAWN;
    case 0x0F:
        regs.ax = static_cast<std::uint16_t>((screen_columns << 8) | mode_);
        regs.bx = static_cast<std::uint16_t>((active_page_ << 8) | regs.bl());
        return VideoResult::DONE;
    case 0x10:
        // Only the switch between blinking and bright backgrounds; the screen always shows the
        // bright ones.
        return regs.al() == 0x03 ? VideoResult::DONE : VideoResult::UNSUPPORTED;
    case 0x13:
        write_string(regs, memory);
        return VideoResult::DRAWN;
    case 0x1A:
        if (regs.al() != 0)
            return VideoResult::UNSUPPORTED;
        // A VGA with a colour display.
        regs.set_al(0x1A);
        regs.bx = 0x0008;
        return VideoResult::DONE;
    default:
        return VideoResult::UNSUPPORTED;
    }
}

}  // namespace velta::run
