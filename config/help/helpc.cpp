// helpc: builds TAMRIDE.HLP from the readable help sources.
//
// Source syntax (ASCII text, any number of files, read in the order given):
//   @topic N NAME Title text     starts a page; N is its record number or "*" for the next
//                                free one; NAME is what links refer to
//   @# ...                       a comment line
//   {text|NAME}                  a link to the page NAME, showing text
//   {=FUN}                       the keys bound to the editor function FUN (12 columns)
//   \{ \} \| \\                  the characters themselves; \t a tab; \xHH any byte
//   a tab character              a tab (the viewer's tab stops are every 4 columns)
// Every other line is a line of the page. Trailing empty lines of a page are dropped.
//
// Output: one record per page in number order: a little-endian 16-bit length of what follows,
// the title and a 0 byte, then the body (00h new line, 09h tab, 0Eh text 0Fh t link,
// 11h f key names). The numbers must leave no gap; the pages must fit the viewer's window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The viewer's limits for one page.
constexpr int page_columns = 68;
constexpr int page_rows = 15;
constexpr int max_links = 25;
constexpr int max_link_text = 24;
constexpr int max_title = 66;
constexpr int tab_stop = 4;
constexpr int key_names_width = 12;

constexpr std::string_view edit_functions[] = {
    "BLI", "FLI", "BCH", "FCH", "BPG", "FPG", "SOL", "EOL", "CMD", "REP", "INS", "DEL", "BSD", "ELD",
    "POS", "TOP", "TAG", "DLI", "DLE", "IDL", "FUN", "SOF", "EOF", "BWR", "FWR", "HLP", "XXX"};
// The functions added later have the codes from 52 on (after the macro codes of a key map).
constexpr int extended_first = 52;
constexpr std::string_view extended_functions[] = {"UND", "RDO", "SAV", "NXE", "NXF", "GTL"};
// The debugger's functions: bound as 80h + 64 + n, so their codes go on from 64.
constexpr int debug_first = 64;
constexpr std::string_view debug_functions[] = {"DRU", "DIN", "DOV", "DOU", "DCU", "DBR", "DKI", "DUS", "DEV",
                                                "DWA", "DVI", "DME", "DSI", "DLW", "DCS", "DBL", "DBA"};

struct PendingLink {
  size_t body_offset;  // where the target byte goes
  std::string target;
  std::string where;
};

struct Page {
  int number = -1;  // -1 until assigned
  std::string name;
  std::string title;
  std::string where;
  std::vector<std::string> lines;  // raw source lines
  std::string body;
  std::vector<PendingLink> links;
};

int errors = 0;

void fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
  ++errors;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Translates one source line into body bytes, appending to page.body; returns false on error.
void translate_line(Page& page, const std::string& line, const std::string& where, int& column,
                    int& link_count) {
  bool in_link = false;
  int link_length = 0;
  auto put = [&](unsigned char byte, int width) {
    page.body.push_back(static_cast<char>(byte));
    column += width;
    if (in_link) link_length += 1;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\\') {
      if (i + 1 >= line.size()) {
        fail(where, "backslash at the end of the line");
        return;
      }
      char e = line[++i];
      if (e == 't') {
        page.body.push_back('\t');
        column += tab_stop - column % tab_stop;
      } else if (e == 'x') {
        int hi = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
        int lo = i + 2 < line.size() ? hex_digit(line[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          fail(where, "\\x needs two hexadecimal digits");
          return;
        }
        i += 2;
        int byte = hi * 16 + lo;
        if (byte == 0x00 || byte == 0x0E || byte == 0x0F || byte == 0x11 || byte == 0x0A ||
            byte == 0x0D || byte == 0x08 || byte == 0x07 || byte == 0x09) {
          fail(where, "\\x names a control byte of the help format");
          return;
        }
        put(static_cast<unsigned char>(byte), 1);
      } else if (e == '{' || e == '}' || e == '|' || e == '\\') {
        put(static_cast<unsigned char>(e), 1);
      } else {
        fail(where, std::string("unknown escape \\") + e);
        return;
      }
    } else if (c == '\t') {
      page.body.push_back('\t');
      column += tab_stop - column % tab_stop;
    } else if (c == '{' && i + 1 < line.size() && line[i + 1] == '=') {
      size_t close = line.find('}', i);
      if (close == std::string::npos) {
        fail(where, "{= without }");
        return;
      }
      std::string name = line.substr(i + 2, close - i - 2);
      int code = -1;
      for (size_t f = 0; f < std::size(edit_functions); ++f)
        if (edit_functions[f] == name) code = static_cast<int>(f);
      for (size_t f = 0; f < std::size(extended_functions); ++f)
        if (extended_functions[f] == name) code = extended_first + static_cast<int>(f);
      for (size_t f = 0; f < std::size(debug_functions); ++f)
        if (debug_functions[f] == name) code = debug_first + static_cast<int>(f);
      if (code < 0) {
        fail(where, "unknown edit function " + name);
        return;
      }
      page.body.push_back('\x11');
      page.body.push_back(static_cast<char>(code));
      column += key_names_width;
      i = close;
    } else if (c == '{') {
      if (in_link) {
        fail(where, "link inside a link");
        return;
      }
      in_link = true;
      link_length = 0;
      page.body.push_back('\x0E');
    } else if (c == '|' && in_link) {
      size_t close = line.find('}', i);
      if (close == std::string::npos) {
        fail(where, "link without }");
        return;
      }
      page.body.push_back('\x0F');
      page.links.push_back({page.body.size(), line.substr(i + 1, close - i - 1), where});
      page.body.push_back('\0');
      if (link_length > max_link_text) fail(where, "link text longer than 24 characters");
      if (link_length == 0) fail(where, "empty link text");
      ++link_count;
      in_link = false;
      i = close;
    } else if (c == '}') {
      fail(where, "} without {");
      return;
    } else if (c < 0x20 || c > 0x7E) {
      fail(where, "a byte outside printable ASCII (use \\xHH)");
      return;
    } else {
      put(c, 1);
    }
  }
  if (in_link) fail(where, "link not closed on its line");
}

void build_body(Page& page) {
  int link_count = 0;
  while (!page.lines.empty() && page.lines.back().find_first_not_of(" \t") == std::string::npos)
    page.lines.pop_back();
  if (static_cast<int>(page.lines.size()) > page_rows)
    fail(page.where, "page " + page.name + " has " + std::to_string(page.lines.size()) +
                         " lines, more than 15");
  for (size_t n = 0; n < page.lines.size(); ++n) {
    if (n > 0) page.body.push_back('\0');
    int column = 0;
    std::string where = page.where + " line " + std::to_string(n + 1) + " of " + page.name;
    translate_line(page, page.lines[n], where, column, link_count);
    if (column > page_columns)
      fail(where, "line is " + std::to_string(column) + " columns wide, more than 68");
  }
  if (link_count > max_links) fail(page.where, "more than 25 links on page " + page.name);
}

bool read_source(const char* path, std::vector<Page>& pages) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail(path, "cannot open");
    return false;
  }
  std::string line;
  int line_number = 0;
  Page* page = nullptr;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string where = std::string(path) + ":" + std::to_string(line_number);
    if (line.rfind("@#", 0) == 0) continue;
    if (line.rfind("@topic", 0) == 0) {
      std::istringstream words(line.substr(6));
      std::string number, name;
      words >> number >> name;
      std::string title;
      std::getline(words, title);
      size_t first = title.find_first_not_of(' ');
      title = first == std::string::npos ? "" : title.substr(first);
      Page p;
      p.where = where;
      p.name = name;
      p.title = title;
      if (name.empty()) fail(where, "@topic needs a number and a name");
      if (number != "*") {
        char* end = nullptr;
        long n = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0' || n < 0 || n > 255)
          fail(where, "topic number must be 0 to 255 or *");
        else
          p.number = static_cast<int>(n);
      }
      if (static_cast<int>(title.size()) > max_title) fail(where, "title longer than 66 characters");
      for (char c : title)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
          fail(where, "title holds a byte outside printable ASCII");
      pages.push_back(std::move(p));
      page = &pages.back();
      continue;
    }
    if (line.rfind("@", 0) == 0 && line.rfind("@@", 0) != 0) {
      fail(where, "unknown directive (write @@ for a line that starts with @)");
      continue;
    }
    if (line.rfind("@@", 0) == 0) line.erase(0, 1);
    if (!page) {
      if (line.find_first_not_of(" \t") != std::string::npos) fail(where, "text before the first @topic");
      continue;
    }
    page->lines.push_back(line);
  }
  return true;
}

// The pages as plain text, for proof-reading: links as their text, key names as [FUN] in
// their 12 columns, tabs expanded.
void write_preview(const char* path, const std::vector<Page>& pages, const std::map<int, size_t>& by_number) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) return;
  for (auto& [number, index] : by_number) {
    const Page& p = pages[index];
    std::string line;
    std::fprintf(f, "==== %d %s: %s\n", number, p.name.c_str(), p.title.c_str());
    for (size_t i = 0; i < p.body.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(p.body[i]);
      if (c == 0) {
        std::fprintf(f, "%s\n", line.c_str());
        line.clear();
      } else if (c == 0x09) {
        do line += ' '; while (line.size() % tab_stop);
      } else if (c == 0x0F) {
        ++i;
      } else if (c == 0x11) {
        std::string name = "[" + std::string(edit_functions[static_cast<unsigned char>(p.body[++i]) % std::size(edit_functions)]) + "]";
        name.resize(key_names_width, ' ');
        line += name;
      } else if (c != 0x0E) {
        line += static_cast<char>(c);
      }
    }
    std::fprintf(f, "%s\n\n", line.c_str());
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  const char* output = nullptr;
  const char* text_output = nullptr;
  std::vector<int> required;
  std::vector<const char*> sources;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--text" && i + 1 < argc) {
      text_output = argv[++i];
    } else if (arg == "--require" && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      std::string item;
      while (std::getline(list, item, ',')) required.push_back(std::atoi(item.c_str()));
    } else {
      sources.push_back(argv[i]);
    }
  }
  if (!output || sources.empty()) {
    std::fprintf(stderr, "usage: helpc -o OUTPUT [--text PREVIEW] [--require N,N,...] SOURCE...\n");
    return 2;
  }

  std::vector<Page> pages;
  for (const char* s : sources) read_source(s, pages);

  // Numbers: fixed ones first, then "*" pages take the free numbers in source order.
  std::map<int, size_t> by_number;
  std::map<std::string, size_t> by_name;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (!by_name.emplace(pages[i].name, i).second) fail(pages[i].where, "page name used twice: " + pages[i].name);
    if (pages[i].number >= 0 && !by_number.emplace(pages[i].number, i).second)
      fail(pages[i].where, "topic number used twice: " + std::to_string(pages[i].number));
  }
  int next_free = 0;
  for (auto& p : pages) {
    if (p.number >= 0) continue;
    while (by_number.count(next_free)) ++next_free;
    if (next_free > 255) {
      fail(p.where, "more than 256 pages");
      break;
    }
    p.number = next_free;
    by_number.emplace(next_free, &p - pages.data());
  }
  int count = by_number.empty() ? 0 : by_number.rbegin()->first + 1;
  for (int n = 0; n < count; ++n)
    if (!by_number.count(n)) fail(output, "no page numbered " + std::to_string(n));
  for (int n : required)
    if (!by_number.count(n)) fail(output, "required page " + std::to_string(n) + " is missing");

  for (auto& p : pages) {
    build_body(p);
    for (auto& link : p.links) {
      auto target = by_name.find(link.target);
      if (target == by_name.end())
        fail(link.where, "link to an unknown page: " + link.target);
      else
        p.body[link.body_offset] = static_cast<char>(pages[target->second].number);
    }
    if (p.title.size() + 1 + p.body.size() > 0xFFFF) fail(p.where, "page longer than 65535 bytes");
  }
  if (errors) return 1;

  std::string out;
  for (auto& [number, index] : by_number) {
    const Page& p = pages[index];
    size_t length = p.title.size() + 1 + p.body.size();
    out.push_back(static_cast<char>(length & 0xFF));
    out.push_back(static_cast<char>(length >> 8));
    out += p.title;
    out.push_back('\0');
    out += p.body;
  }
  if (text_output) write_preview(text_output, pages, by_number);
  std::string temp = std::string(output) + ".tmp";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "%s: cannot write\n", temp.c_str());
    return 1;
  }
  if (std::rename(temp.c_str(), output) != 0) {
    std::fprintf(stderr, "%s: cannot rename\n", output);
    return 1;
  }
  return 0;
}
