#include "bios_keys.h"

#include <cctype>

namespace velta::run {

namespace {

// Scan codes of the letter keys, a to z.
constexpr std::uint8_t letter_scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                          0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Punctuation keys: the unshifted and shifted character and the key's scan code.
struct SymbolKey {
    char plain, shifted;
    std::uint8_t scan;
};
constexpr SymbolKey symbol_keys[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03}, {'3', '#', 0x04}, {'4', '$', 0x05}, {'5', '%', 0x06}, {'6', '^', 0x07},
    {'7', '&', 0x08}, {'8', '*', 0x09}, {'9', '(', 0x0A}, {'0', ')', 0x0B}, {'-', '_', 0x0C}, {'=', '+', 0x0D},
    {'[', '{', 0x1A}, {']', '}', 0x1B}, {';', ':', 0x27}, {'\'', '"', 0x28}, {'`', '~', 0x29}, {'\\', '|', 0x2B},
    {',', '<', 0x33}, {'.', '>', 0x34}, {'/', '?', 0x35}, {' ', ' ', 0x39},
};

DecodedKey key(std::uint16_t word, std::uint8_t shift, std::size_t length)
{
    return {DecodedKey::KEY, word, shift, length};
}

// The cursor and editing keys: plain, Shift, Ctrl and Alt scan codes (Shift keeps the plain one).
struct EditKey {
    char name;  // the final byte of CSI X, or the number of CSI n ~ as a character
    std::uint8_t plain, ctrl, alt;
};
constexpr EditKey edit_keys[] = {
    {'A', 0x48, 0x8D, 0x98}, {'B', 0x50, 0x91, 0xA0}, {'C', 0x4D, 0x74, 0x9D}, {'D', 0x4B, 0x73, 0x9B},
    {'H', 0x47, 0x77, 0x97}, {'F', 0x4F, 0x75, 0x9F}, {'2', 0x52, 0x92, 0xA2}, {'3', 0x53, 0x93, 0xA3},
    {'5', 0x49, 0x84, 0x99}, {'6', 0x51, 0x76, 0xA1},
};

// F1 to F12: plain, Shift, Ctrl and Alt scan codes.
std::uint8_t function_scan(int number, std::uint8_t shift)
{
    if (number <= 10) {
        int base = (shift & SHIFT_ALT) ? 0x68 : (shift & SHIFT_CTRL) ? 0x5E : (shift & SHIFT_LEFT) ? 0x54 : 0x3B;
        return static_cast<std::uint8_t>(base + number - 1);
    }
    int base = (shift & SHIFT_ALT) ? 0x8B : (shift & SHIFT_CTRL) ? 0x89 : (shift & SHIFT_LEFT) ? 0x87 : 0x85;
    return static_cast<std::uint8_t>(base + number - 11);
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
std::uint8_t modifier_shift(int parameter)
{
    int bits = parameter > 1 ? parameter - 1 : 0;
    std::uint8_t shift = 0;
    if (bits & 1) shift |= SHIFT_LEFT;
    if (bits & 2) shift |= SHIFT_ALT;
    if (bits & 4) shift |= SHIFT_CTRL;
    return shift;
}

DecodedKey edit_key(char name, std::uint8_t shift, std::size_t length)
{
    for (const EditKey& k : edit_keys) {
        if (k.name != name)
            continue;
        std::uint8_t scan = (shift & SHIFT_ALT) ? k.alt : (shift & SHIFT_CTRL) ? k.ctrl : k.plain;
        return key(static_cast<std::uint16_t>(scan << 8), shift, length);
    }
    return {};
}

// Alt with a typed key: the scan code alone, or the Alt row's own codes for digits, - and =.
DecodedKey alt_key(std::uint8_t ch)
{
    if (ch >= '1' && ch <= '9')
        return key(static_cast<std::uint16_t>((0x78 + ch - '1') << 8), SHIFT_ALT, 2);
    switch (ch) {
    case '0': return key(0x8100, SHIFT_ALT, 2);
    case '-': return key(0x8200, SHIFT_ALT, 2);
    case '=': return key(0x8300, SHIFT_ALT, 2);
    case '\r': case '\n': return key(0x1C00, SHIFT_ALT, 2);
    case 0x7F: case '\b': return key(0x0E00, SHIFT_ALT, 2);
    case '\t': return key(0xA500, SHIFT_ALT, 2);
    default: break;
    }
    DecodedKey typed = typed_key(ch);
    if (typed.kind != DecodedKey::KEY || (typed.word >> 8) == 0 || std::iscntrl(ch))
        return {};
    return key(static_cast<std::uint16_t>(typed.word & 0xFF00), static_cast<std::uint8_t>(typed.shift | SHIFT_ALT), 2);
}

// The application keypad (SS3 and a letter), with Num Lock on as a PC starts.
DecodedKey keypad_key(char final)
{
    switch (final) {
    case 'k': return key(0x4E2B, 0, 3);
    case 'm': return key(0x4A2D, 0, 3);
    case 'j': return key(0x372A, 0, 3);
    case 'o': return key(0xE02F, 0, 3);
    case 'M': return key(0xE00D, 0, 3);
    case 'n': return key(0x532E, 0, 3);
    default: break;
    }
    static constexpr std::uint8_t digit_scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (final >= 'p' && final <= 'y') {
        int digit = final - 'p';
        return key(static_cast<std::uint16_t>((digit_scan[digit] << 8) | ('0' + digit)), 0, 3);
    }
    return {};
}

}  // namespace

DecodedKey typed_key(std::uint8_t ch)
{
    switch (ch) {
    case '\r': case '\n': return key(0x1C0D, 0, 1);
    case 27: return key(0x011B, 0, 1);
    case 8: case 0x7F: return key(0x0E08, 0, 1);
    case 9: return key(0x0F09, 0, 1);
    default: break;
    }
    if (ch >= 'a' && ch <= 'z')
        return key(static_cast<std::uint16_t>((letter_scan[ch - 'a'] << 8) | ch), 0, 1);
    if (ch >= 'A' && ch <= 'Z')
        return key(static_cast<std::uint16_t>((letter_scan[ch - 'A'] << 8) | ch), SHIFT_LEFT, 1);
    if (ch >= 1 && ch <= 26)
        return key(static_cast<std::uint16_t>((letter_scan[ch - 1] << 8) | ch), SHIFT_CTRL, 1);
    for (const SymbolKey& k : symbol_keys) {
        if (ch == static_cast<std::uint8_t>(k.plain))
            return key(static_cast<std::uint16_t>((k.scan << 8) | ch), 0, 1);
        if (ch == static_cast<std::uint8_t>(k.shifted))
            return key(static_cast<std::uint16_t>((k.scan << 8) | ch), SHIFT_LEFT, 1);
    }
    // Characters no key of a US keyboard types (the CP437 upper half among them) come with scan code 0.
    return key(ch, 0, 1);
}

DecodedKey decode_escape(std::string_view bytes, bool complete)
{
    DecodedKey lone_escape = key(0x011B, 0, 1);
    DecodedKey more{DecodedKey::NEED_MORE, 0, 0, 0};
    if (bytes.empty() || bytes[0] != 0x1B)
        return {};
    if (bytes.size() == 1)
        return complete ? lone_escape : more;
    auto second = static_cast<std::uint8_t>(bytes[1]);
    if (second != '[' && second != 'O') {
        DecodedKey alt = alt_key(second);
        return alt.kind == DecodedKey::KEY ? alt : lone_escape;
    }
    // CSI or SS3: parameter bytes, then one final byte.
    std::size_t i = 2;
    while (i < bytes.size() && static_cast<std::uint8_t>(bytes[i]) >= 0x20 && static_cast<std::uint8_t>(bytes[i]) < 0x40)
        ++i;
    if (i >= bytes.size()) {
        if (!complete && i < 12)
            return more;
        // ESC [ or ESC O alone: Alt+[ and Alt+O.
        if (bytes.size() == 2)
            return alt_key(second).kind == DecodedKey::KEY ? alt_key(second) : lone_escape;
        return lone_escape;
    }
    char final = bytes[i];
    std::size_t length = i + 1;
    std::string_view params = bytes.substr(2, i - 2);
    int first = 0, modifier = 1;
    std::size_t semicolon = params.find(';');
    for (char c : params.substr(0, semicolon))
        if (std::isdigit(static_cast<unsigned char>(c)))
            first = first * 10 + (c - '0');
    if (semicolon != std::string_view::npos) {
        modifier = 0;
        for (char c : params.substr(semicolon + 1))
            if (std::isdigit(static_cast<unsigned char>(c)))
                modifier = modifier * 10 + (c - '0');
    }
    std::uint8_t shift = modifier_shift(modifier);
    DecodedKey found;
    if (second == 'O' && params.empty()) {
        if (final >= 'P' && final <= 'S')
            return key(static_cast<std::uint16_t>(function_scan(final - 'P' + 1, 0) << 8), 0, length);
        found = edit_key(final, 0, length);
        if (found.kind == DecodedKey::KEY)
            return found;
        found = keypad_key(final);
        return found.kind == DecodedKey::KEY ? found : DecodedKey{DecodedKey::NOT_A_KEY, 0, 0, length};
    }
    if (final == 'Z')
        return key(0x0F00, SHIFT_LEFT, length);
    if (final >= 'P' && final <= 'S')
        return key(static_cast<std::uint16_t>(function_scan(final - 'P' + 1, shift) << 8), shift, length);
    if (final == '~') {
        static constexpr struct {
            int number;
            int function;  // F-key number, or 0
            char edit;     // edit key name, or 0
        } tilde[] = {{1, 0, 'H'},  {7, 0, 'H'},  {4, 0, 'F'},  {8, 0, 'F'},  {2, 0, '2'},  {3, 0, '3'},
                     {5, 0, '5'},  {6, 0, '6'},  {11, 1, 0},   {12, 2, 0},   {13, 3, 0},   {14, 4, 0},
                     {15, 5, 0},   {17, 6, 0},   {18, 7, 0},   {19, 8, 0},   {20, 9, 0},   {21, 10, 0},
                     {23, 11, 0},  {24, 12, 0}};
        for (const auto& t : tilde) {
            if (t.number != first)
                continue;
            if (t.function)
                return key(static_cast<std::uint16_t>(function_scan(t.function, shift) << 8), shift, length);
            return edit_key(t.edit, shift, length);
        }
        return {DecodedKey::NOT_A_KEY, 0, 0, length};
    }
    found = edit_key(final, shift, length);
    return found.kind == DecodedKey::KEY ? found : DecodedKey{DecodedKey::NOT_A_KEY, 0, 0, length};
}

}  // namespace velta::run
