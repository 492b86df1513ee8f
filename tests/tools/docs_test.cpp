// The documentation in the product tree covers the library: every function a header declares is
// named in tamrix-libc(3) and on the help pages, and the manual pages are installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The public functions declared in the headers, not starting with an underscore: "name();"
// for the language without -x, and the prototypes of -x, which may be all some functions have.
std::set<std::string> declared_functions()
{
    std::set<std::string> names;
    std::regex declaration(R"((^|[^A-Za-z0-9_])([A-Za-z][A-Za-z0-9_]*)\(\);)");
    std::regex prototype(R"(^[A-Za-z][^(;]*?(^|[^A-Za-z0-9_])([A-Za-z][A-Za-z0-9_]*)\(.*\);$)");
    for (const auto& entry : fs::directory_iterator(fs::path(TAMRIX_SOURCE_DIR) / "lib" / "include")) {
        std::string text = read_all(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
            names.insert((*it)[2]);
        std::istringstream lines(text);
        std::smatch match;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_match(line, match, prototype))
                names.insert(match[2]);
    }
    return names;
}

// Whether `name` stands in `text` as a word of its own.
bool names(const std::string& text, const std::string& name)
{
    return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + name + "($|[^A-Za-z0-9_])"));
}

TEST(Documentation, ManualPagesAreInTheProductTree)
{
    const fs::path man = fs::path(TAMRIX_TREE) / "man";
    for (const char* page : {"man1/veltacc.1", "man3/tamrix-libc.3", "man7/veltacc-language.7"})
        EXPECT_TRUE(fs::exists(man / page)) << page;
    std::string compiler = read_all(man / "man1/veltacc.1");
    EXPECT_TRUE(names(compiler, "veltacc-language")) << "veltacc(1) points at the language page";
    EXPECT_TRUE(names(compiler, "tamrix-libc")) << "veltacc(1) points at the library page";
}

TEST(Documentation, EveryLibraryFunctionIsDescribed)
{
    std::set<std::string> functions = declared_functions();
    ASSERT_GT(functions.size(), 100u);
    std::string manual = std::regex_replace(read_all(fs::path(TAMRIX_TREE) / "man/man3/tamrix-libc.3"),
                                            std::regex(R"(\\f[BIRP]|\\-)"), "");
    std::string help = read_all(fs::path(TAMRIX_SOURCE_DIR) / "config/help/50-language.help");
    for (const std::string& function : functions) {
        EXPECT_TRUE(names(manual, function)) << function << " is not in tamrix-libc(3)";
        EXPECT_TRUE(names(help, function)) << function << " is not on the library's help pages";
    }
}

// The rows of the tbl table of a manual page: cells split at tabs, T{ ... T} cells joined.
std::vector<std::vector<std::string>> table_rows(const std::string& page)
{
    std::size_t begin = page.find("\n.TS\n"), end = page.find("\n.TE\n");
    std::istringstream lines(page.substr(begin + 5, end - begin - 5));
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell, line;
    bool in_block = false;
    while (std::getline(lines, line)) {
        if (!in_block && line.find('\t') == std::string::npos && rows.empty() && row.empty())
            continue;  // the options and the format
        std::size_t at = 0;
        for (;;) {
            if (in_block) {
                if (line.compare(at, 2, "T}") == 0) {
                    in_block = false;
                    at += 2;
                } else {
                    cell += (cell.empty() ? "" : " ") + line.substr(at);
                    break;
                }
            }
            std::size_t tab = line.find('\t', at);
            std::string piece = line.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
            if (piece == "T{") {
                in_block = true;
                if (tab == std::string::npos)
                    break;
            } else {
                cell += piece;
            }
            if (tab == std::string::npos && !in_block) {
                row.push_back(cell);
                cell.clear();
                rows.push_back(row);
                row.clear();
                break;
            }
            if (tab != std::string::npos) {
                if (!in_block) {
                    row.push_back(cell);
                    cell.clear();
                }
                at = tab + 1;
            }
        }
    }
    return rows;
}

std::string unescape(std::string text, const std::vector<std::pair<std::string, std::string>>& escapes)
{
    for (const auto& [from, to] : escapes)
        for (std::size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, from.size(), to);
    return text;
}

// The language's table is one: the help pages have the rows of veltacc-language(7), in its
// order, each with what -w says.
TEST(Documentation, TheLanguageTableIsTheSameOnTheHelpPages)
{
    std::vector<std::vector<std::string>> rows =
        table_rows(read_all(fs::path(TAMRIX_SOURCE_DIR) / "man/veltacc-language.7"));
    ASSERT_GT(rows.size(), 15u);
    EXPECT_EQ(rows.front(), (std::vector<std::string>{"C code", "Standard C", "This language", "\\-w"}));
    std::istringstream help(unescape(read_all(fs::path(TAMRIX_SOURCE_DIR) / "config/help/50-language.help"),
                                     {{"\\}", "}"}, {"\\{", "{"}, {"\\\\", "\\"}}));
    std::vector<std::string> help_rows;
    for (std::string line; std::getline(help, line);)
        help_rows.push_back(line);
    std::size_t next = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), 4u) << rows[r][0];
        std::string code = unescape(rows[r][0], {{"\\-", "-"}, {"\\e", "\\"}});
        std::string says = unescape(rows[r][3], {{"\\-", "-"}});
        std::string short_says = says.rfind("warns", 0) == 0 ? "warns" : says == "an error" ? "error" : says;
        bool found = false;
        for (; next < help_rows.size() && !found; ++next)
            found = help_rows[next].rfind(code + " ", 0) == 0;
        ASSERT_TRUE(found) << code << " is not a row of the help pages, in this order";
        const std::string& line = help_rows[next - 1];
        EXPECT_EQ(line.substr(line.find_last_of(' ') + 1), short_says) << code;
    }
}

}  // namespace
