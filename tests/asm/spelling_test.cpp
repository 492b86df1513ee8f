// Keywords are found in any case by one table lookup per token, and names are looked up once per
// run: the object must not depend on how the keywords are spelt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "asm_test_util.h"
#include "keywords.h"
#include "lexer.h"

namespace {

using namespace asm_test;

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(KeywordLookup, FindsEveryWordInAnyCaseAndNothingElse)
{
    // Ids number the distinct words in the order they first appear (DS, AND, OR, NOT, SHL and
    // SHR are both operators or directives and mnemonics).
    std::vector<std::string_view> words;
    for (std::string_view w : velta::as::all_keywords())
        if (std::find(words.begin(), words.end(), w) == words.end())
            words.push_back(w);
    auto first_index = [&](std::string_view w) {
        return static_cast<int>(std::find(words.begin(), words.end(), w) - words.begin());
    };
    struct Case {
        std::string name;
        int expected;
    };
    const Case cases[] = {
        {"AL", 0}, {"al", 0}, {"AX", 8}, {"ax", 8}, {"Di", 15}, {"ES", 16}, {"ds", 19},
        {"MOV", first_index("MOV")}, {"mov", first_index("MOV")}, {"mOv", first_index("MOV")},
        {"LOOPNZ", first_index("LOOPNZ")}, {"xlatb", first_index("XLATB")},
        {"SEGMENT", first_index("SEGMENT")}, {"private", first_index("PRIVATE")},
        {"OR", first_index("OR")}, {"or", first_index("OR")},
        {"", -1}, {"MOVX", -1}, {"_MOV", -1}, {"MO", -1}, {"AXX", -1}, {"?eq", -1}, {"$", -1},
        {"SEGMENTSEGME", -1}, {"SEGMENTSEGMEN", -1}, {"LOOPNZLOOPNZ", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velta::as::keyword_id(c.name), c.expected) << "name: '" << c.name << "'";
    for (std::string_view w : words) {
        // The lexer looks up only names that start with a letter.
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(w[0]))) << w;
        int id = first_index(w);
        EXPECT_EQ(velta::as::keyword_id(w), id) << w;
        EXPECT_EQ(velta::as::keyword_id(lower(std::string(w))), id) << w;
        EXPECT_EQ(velta::as::keyword_text(id), w) << w;
    }
}

// The stages test tokens against ids fixed at compile time; they must be the ids the table gives.
TEST(KeywordLookup, FixedIdsAreTheTableIds)
{
    struct Case {
        std::string_view word;
        int fixed;
    };
    namespace kw = velta::as::kw;
    const Case cases[] = {
        {"SEGMENT", kw::SEGMENT}, {"ENDS", kw::ENDS}, {"GROUP", kw::GROUP}, {"ASSUME", kw::ASSUME},
        {"PUBLIC", kw::PUBLIC}, {"EXTRN", kw::EXTRN}, {"EXTERN", kw::EXTERN}, {"EQU", kw::EQU},
        {"DB", kw::DB}, {"DW", kw::DW}, {"DD", kw::DD}, {"DS", kw::DS}, {"END", kw::END},
        {"ORG", kw::ORG}, {"EVEN", kw::EVEN}, {"LABEL", kw::LABEL}, {"PROC", kw::PROC},
        {"ENDP", kw::ENDP}, {"NOTHING", kw::NOTHING}, {"OFFSET", kw::OFFSET}, {"SEG", kw::SEG},
        {"PTR", kw::PTR}, {"BYTE", kw::BYTE}, {"WORD", kw::WORD}, {"DWORD", kw::DWORD},
        {"NEAR", kw::NEAR}, {"FAR", kw::FAR}, {"SHORT", kw::SHORT}, {"DUP", kw::DUP},
        {"MOD", kw::MOD}, {"SHL", kw::SHL}, {"SHR", kw::SHR}, {"AND", kw::AND}, {"OR", kw::OR},
        {"XOR", kw::XOR}, {"NOT", kw::NOT}, {"HIGH", kw::HIGH}, {"LOW", kw::LOW},
        {"TYPE", kw::TYPE}, {"EQ", kw::EQ}, {"NE", kw::NE}, {"LT", kw::LT}, {"LE", kw::LE},
        {"GT", kw::GT}, {"GE", kw::GE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velta::as::keyword_id(c.word), c.fixed) << c.word;
        EXPECT_EQ(velta::as::keyword_text(c.fixed), c.word) << c.word;
    }
    // DS is the segment register before it is the directive.
    EXPECT_EQ(kw::DS, 19);
}

// Every keyword of the text, outside strings and comments, in lower case.
std::string keywords_in_lower_case(const std::string& text)
{
    std::set<std::string, std::less<>> keywords;
    for (std::string_view w : velta::as::all_keywords())
        keywords.emplace(w);
    auto name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '?' || c == '@' || c == '$';
    };
    std::string out;
    std::size_t i = 0;
    bool comment = false;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            comment = false;
            out += text[i++];
        } else if (comment) {
            out += text[i++];
        } else if (c == ';') {
            comment = true;
            out += text[i++];
        } else if (c == '\'' || c == '"') {
            std::size_t end = text.find_first_of(std::string(1, c) + "\n", i + 1);
            end = end == std::string::npos ? text.size() : end + (text[end] == c);
            out += text.substr(i, end - i);
            i = end;
        } else if (name_char(c)) {
            std::size_t end = i;
            while (end < text.size() && name_char(text[end]))
                ++end;
            std::string word = text.substr(i, end - i);
            std::string upper = word;
            for (char& u : upper)
                u = static_cast<char>(std::toupper(static_cast<unsigned char>(u)));
            out += keywords.count(upper) ? lower(word) : word;
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

TEST(KeywordSpelling, CompiledProgramsGiveTheSameObjectWithKeywordsInLowerCase)
{
    std::vector<std::filesystem::path> sources;
    for (const char* dir : {"tests/programs", "tests/asm/programs", "tests/compiler/cases", "examples"})
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(TAMRIX_SOURCE_DIR) / dir))
            if (e.path().extension() == ".c")
                sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    const std::string veltacc = std::string(TAMRIX_TREE) + "/bin/veltacc";
    TempDir dir;
    int compared = 0;
    for (const auto& source : sources) {
        for (const char* option : {"", "-g "}) {
            std::string asm_file = dir.file("p.asm").string(), err;
            // Programs that show the compiler's diagnostics do not compile.
            if (run("timeout 20 " + veltacc + " -q " + option + source.string() + " " + asm_file, &err, &dir) != 0)
                continue;
            auto bytes = read_file(asm_file);
            const std::string text(bytes.begin(), bytes.end());
            const std::string respelt = keywords_in_lower_case(text);
            ASSERT_NE(respelt, text) << source;
            velta::as::AssembleResult as_written = velta::as::assemble(text, "p.asm");
            velta::as::AssembleResult lower_case = velta::as::assemble(respelt, "p.asm");
            ASSERT_EQ(errors_text(as_written), "") << source << " " << option;
            EXPECT_EQ(errors_text(lower_case), "") << source << " " << option;
            EXPECT_EQ(hex(lower_case.object), hex(as_written.object)) << source << " " << option;
            ++compared;
        }
    }
    EXPECT_GE(compared, 100);
}

}  // namespace
