// The documentation in the product tree covers the library: every function a header declares is
// named in tamrix-libc(3) and on the help pages, and the manual pages are installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The public functions declared in the headers: "name();" not starting with an underscore.
std::set<std::string> declared_functions()
{
    std::set<std::string> names;
    std::regex declaration(R"((^|[^A-Za-z0-9_])([A-Za-z][A-Za-z0-9_]*)\(\);)");
    for (const auto& entry : fs::directory_iterator(fs::path(TAMRIX_SOURCE_DIR) / "lib" / "include")) {
        std::string text = read_all(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
            names.insert((*it)[2]);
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

}  // namespace
