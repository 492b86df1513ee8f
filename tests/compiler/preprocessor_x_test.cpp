// The preprocessor of the extended language, seen through the tokens the lexer hands to the
// parser: a source with macros must give the same tokens as the text the rules say it stands
// for (run through the same lexer, which has no macros to replace in it), and the diagnostics
// written from the rules. The C89 examples of macro replacement are among the cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "front/compiler.h"

namespace {

class StringInput : public veltacc::TextInput {
public:
    explicit StringInput(std::string text) : text_(std::move(text)) {}
    std::size_t read(char* data, std::size_t size) override
    {
        std::size_t n = std::min(size, text_.size() - pos_);
        std::memcpy(data, text_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

class StringOutput : public veltacc::TextOutput {
public:
    void write(const char* data, std::size_t size) override { text.append(data, size); }
    int finish() override { return 0; }
    std::string text;
};

struct Lexed {
    std::string tokens, errors;
};

// A token as the parser receives it: names, decimal values, strings with their bytes escaped.
std::string spell(veltacc::Compiler& c, int code)
{
    using namespace veltacc;
    switch (code) {
    case TOK_IDENT:
        return c.lex.ident_buffer;
    case TOK_NUMBER:
        return std::to_string(c.lex.token_value);
    case TOK_UNKNOWN:
        return std::string(1, c.lex.unknown_char);
    case TOK_STRING: {
        std::string s = "\"";
        for (std::size_t i = c.lex.token_value; i < POOL_SIZE && c.lex.pool[i]; ++i) {
            unsigned char ch = c.lex.pool[i];
            if (ch == '"' || ch == '\\') {
                s += '\\';
                s += static_cast<char>(ch);
            } else if (ch < ' ' || ch > '~') {
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o", ch);
                s += octal;
            } else {
                s += static_cast<char>(ch);
            }
        }
        return s + "\"";
    }
    default:
        return token_text(code);
    }
}

Lexed lex_source(const std::string& source, bool extended = true)
{
    auto c = std::make_unique<veltacc::Compiler>();
    StringInput in(source);
    StringOutput out, err;
    c->driver.messages = &err;
    c->driver.output = &out;
    c->driver.options.opt_extended = extended;
    c->pp.levels[0].name = "t.c";
    c->pp.levels[0].stream = &in;
    std::string tokens;
    try {
        if (extended)
            veltacc::start_macros_x(*c);
        veltacc::clear_line(*c);
        for (;;) {
            c->lex.at_boundary = true;  // the end may come anywhere: the parser is not asked
            int code = veltacc::get_token(*c);
            if (!tokens.empty())
                tokens += ' ';
            tokens += spell(*c, code);
        }
    } catch (const veltacc::RunEnd&) {
    }
    return {tokens, err.text};
}

struct Case {
    const char* name;
    const char* source;
    const char* expected;  // the text the source stands for
    const char* errors;    // diagnostics of the source
};

void check(const Case& k)
{
    Lexed got = lex_source(k.source);
    Lexed want = lex_source(k.expected);
    EXPECT_EQ(want.errors, "") << k.name << ": the expected text itself has errors";
    EXPECT_EQ(want.tokens, got.tokens) << k.name << "\nsource:\n" << k.source;
    EXPECT_EQ(k.errors, got.errors) << k.name << "\nsource:\n" << k.source;
}

TEST(PreprocessorX, TheC89ExamplesOfMacroReplacement)
{
    const Case cases[] = {
        {"rescanning and nested calls",
         "#define x 3\n"
         "#define f(a) f(x * (a))\n"
         "#undef x\n"
         "#define x 2\n"
         "#define g f\n"
         "#define z z[0]\n"
         "#define h g(~\n"
         "#define m(a) a(w)\n"
         "#define w 0,1\n"
         "#define t(a) a\n"
         "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\n"
         "g(x+(3,4)-w) | h 5) & m\n"
         "(f)^m(m);\n",
         "f(2 * (y+1)) + f(2 * (f(2 * (z[0])))) % f(2 * (0)) + t(1);\n"
         "f(2 * (2+(3,4)-0,1)) | f(2 * (~ 5)) & f(2 * (0,1))^m(0,1);\n",
         ""},
        {"# and ##",
         "#define str(s) # s\n"
         "#define xstr(s) str(s)\n"
         "#define debug(s, t) printf(\"x\" # s \"= %d, x\" # t \"= %s\", \\\n"
         "                           x ## s, x ## t)\n"
         "#define INCFILE(n) vers ## n /* from previous #include example */\n"
         "#define glue(a, b) a ## b\n"
         "#define xglue(a, b) glue(a, b)\n"
         "#define HIGHLOW \"hello\"\n"
         "#define LOW LOW \", world\"\n"
         "debug(1, 2);\n"
         "fputs(str(strncmp(\"abc\\0d\", \"abc\", '\\4') /* this goes away */\n"
         "        == 0) str(: @\\n), s);\n"
         "xstr(INCFILE(2).h)\n"
         "glue(HIGH, LOW);\n"
         "xglue(HIGH, LOW)\n",
         "printf(\"x\" \"1\" \"= %d, x\" \"2\" \"= %s\", x1, x2);\n"
         "fputs(\"strncmp(\\\"abc\\\\0d\\\", \\\"abc\\\", '\\\\4') == 0\" \": @\\n\", s);\n"
         "\"vers2.h\"\n"
         "\"hello\";\n"
         "\"hello\" \", world\"\n",
         ""},
        {"empty arguments next to ##",
         "#define t(x,y,z) x ## y ## z\n"
         "int j[] = { t(1,2,3), t(,4,5), t(6,,7), t(8,9,),\n"
         "            t(10,,), t(,11,), t(,,12), t(,,) };\n",
         "int j[] = { 123, 45, 67, 89,\n"
         "            10, 11, 12, };\n",
         ""},
        {"redefinitions: the same token sequence and white space between the same tokens",
         "#define OBJ_LIKE (1-1)\n"
         "#define OBJ_LIKE /* white space */ (1-1) /* other */\n"
         "#define FTN_LIKE(a) ( a )\n"
         "#define FTN_LIKE( a )( /* note the white space */ \\\n"
         "                a /* other stuff on this line\n"
         "                  */ )\n"
         "OBJ_LIKE FTN_LIKE(x)\n",
         "(1-1) ( x )\n", ""},
        {"redefinitions that differ",
         "#define OBJ_LIKE (1-1)\n"
         "#define FTN_LIKE(a) ( a )\n"
         "#define OBJ_LIKE (0) /* different token sequence */\n"
         "#define OBJ_LIKE (1 - 1) /* different white space */\n"
         "#define FTN_LIKE(b) ( a ) /* different parameter usage */\n"
         "#define FTN_LIKE(b) ( b ) /* different parameter spelling */\n"
         "OBJ_LIKE FTN_LIKE(x)\n",
         "(1 - 1) ( x )\n",
         "t.c(3): Macro redefined: OBJ_LIKE\n"
         "t.c(4): Macro redefined: OBJ_LIKE\n"
         "t.c(5): Macro redefined: FTN_LIKE\n"
         "t.c(6): Macro redefined: FTN_LIKE\n"},
    };
    for (const Case& k : cases)
        check(k);
}

TEST(PreprocessorX, Replacement)
{
    const Case cases[] = {
        {"a macro is not replaced inside its own replacement", "#define foo foo + 1\nfoo\n", "foo + 1\n", ""},
        {"nor inside the replacements it leads to",
         "#define a b\n#define b a\na b\n", "a b\n", ""},
        {"a painted name stays painted after the replacement ends",
         "#define f(x) x\n#define g f(g)\ng\n", "g\n", ""},
        {"arguments are replaced before they are put in",
         "#define f(a) a+1\n#define N 5\nf(f(f(N)))\n", "5+1+1+1\n", ""},
        {"but not next to # or ##",
         "#define N 5\n#define s(a) #a\n#define p(a) a ## 1\ns(N) p(N)\n", "\"N\" N1\n", ""},
        {"a name made by ## is replaced when rescanned",
         "#define AB 7\n#define cat(a, b) a ## b\ncat(A, B)\n", "7\n", ""},
        {"a call completed by what follows the replacement",
         "#define f(a) a*2\n#define g f\ng(3) g\n(4)\n", "3*2 4*2\n", ""},
        {"a function-like name without ( is a name",
         "#define f(a) a\nf + f ; f\n+ 1\n", "f + f ; f + 1\n", ""},
        {"a ( produced by a macro does not make a call",
         "#define f(x) x\n#define LP (\nf LP 1)\n", "f ( 1 )\n", ""},
        {"arguments over several lines, with comments and nested parentheses",
         "#define f(a, b) [a|b]\nf( (1,\n 2) /* , */,\n\n  3 /* a\n comment */ )\n", "[(1, 2)|3]\n", ""},
        {"a call of no arguments", "#define z() 0\n#define one(a) [a]\nz() one()\n", "0 []\n", ""},
        {"keywords are names for the preprocessor",
         "#define register\n#define int long\nregister int x;\n", "long x;\n", ""},
        {"white space in # is one blank, and quotes and backslashes are escaped",
         "#define s(a) #a\ns(  a   +\n b ) s(\"\\\\\" '\"') s()\n",
         "\"a + b\" \"\\\"\\\\\\\\\\\" '\\\"'\" \"\"\n", ""},
        {"tokens from a replacement never join the tokens next to them",
         "#define m -\n#define e\n-m -e- x/**/y\n", "- - - - x y\n", ""},
        {"a body over lines joined by backslashes",
         "#define LONG_BODY 1 + \\\n  2 + \\\n  3\nLONG_BODY __LINE__\n", "1 + 2 + 3 4\n", ""},
        {"__LINE__ and __FILE__ where they are used",
         "#define L __LINE__\nL\n#line 100 \"new.c\"\nL __FILE__\n\n__LINE__\n", "2 100 \"new.c\" 102\n", ""},
        {"#undef and a new definition",
         "#define X 1\nX\n#undef X\nX\n#define X 2\nX\n#undef Y\n", "1 X 2\n", ""},
        {"predefined macros", "__STDC__ __VELTA_X__\n", "1 1\n", ""},
        {"comments do not nest", "/* a /* b */ c */\n", "c * /\n", ""},
        {"a directive inside a comment is text of the comment", "/*\n#define X 1\n*/ X\n", "X\n", ""},
        {"an indented directive with blanks after its #", "   #  define X 3\n X\n", "3\n", ""},
        {"the null directive and #pragma", "#\n# /* c */\n#pragma anything 'at all\nx\n", "x\n", ""},
    };
    for (const Case& k : cases)
        check(k);
}

TEST(PreprocessorX, Conditionals)
{
    const Case cases[] = {
        {"nested to any depth",
         "#if 1\n a\n# if 0\n  b\n#  if 1\n   c\n#  endif\n# else\n  d\n#  ifdef __STDC__\n   e\n#  endif\n# endif\n f\n#endif\n",
         "a d e f\n", ""},
        {"#elif: the first true group only",
         "#define N 2\n#if N == 1\none\n#elif N == 2\ntwo\n#elif N >= 2\nmore\n#else\nother\n#endif\n", "two\n", ""},
        {"the expression of an #elif after a taken group is not evaluated",
         "#if 1\nyes\n#elif 1/0\nno\n#elif +\n#endif\n", "yes\n", ""},
        {"in skipped text only the conditionals count, outside comments",
         "#if 0\n#error not this\n#include \"none.h\"\n/*\n#endif\n*/\n#bad\ndon't\n#endif\nafter\n", "after\n", ""},
        {"a comment opened on a directive line goes on with the directive",
         "#define X 1 /* a\n b */ + 2\nX\n", "1 + 2\n", ""},
        {"defined, and names that are no macros are 0 in #if",
         "#define D\n#if defined D && defined(D) && !defined U && (U + 1 == 1) && !int\nyes\n#endif\n", "yes\n", ""},
    };
    for (const Case& k : cases)
        check(k);
}

// #if works in long arithmetic: 32 bits, unsigned when either operand is.
TEST(PreprocessorX, IfArithmeticIsLong)
{
    struct Value {
        const char* expression;
        bool value;
    };
    const Value values[] = {
        {"32767 + 1 == 32768", true},
        {"65536 == 0x10000 && 65536 != 0", true},
        {"2147483647 + 1 < 0", true},
        {"-1 < 0", true},
        {"-1 < 0u", false},
        {"0xFFFFFFFF == -1", true},
        {"4294967295 > 0", true},
        {"0x7FFFFFFF > 0 && 0x80000000 > 0", true},
        {"1 << 31 < 0", true},
        {"-1 >> 1 == -1", true},
        {"-1u >> 1 == 0x7FFFFFFF", true},
        {"10 / -3 == -3 && 10 % -3 == 1 && -10 / 3 == -3", true},
        {"(-2147483647 - 1) / -1 == -2147483647 - 1", true},
        {"~0 == -1 && !0 == 1 && !7 == 0 && -(-3) == 3 && +4 == 4", true},
        {"(2 + 3) * 4 == 20 && 2 + 3 * 4 == 14 && 1 - 2 - 3 == -4", true},
        {"1 || 1 / 0", true},
        {"0 && 1 / 0", false},
        {"1 ? 2 : 1 / 0", true},
        {"0 ? 1 / 0 : 0", false},
        {"(1 ? -1 : 0u) > 0", true},
        {"(0 ? 0u : -1) > 0", true},
        {"3 == 3L && 3u == 3UL && 3 == 3lu && 017 == 15 && 0x1f == 31", true},
        {"'a' == 97 && 'ab' == 24930 && '\\377' == -1 && '\\n' == 10 && '\\x41' == 65", true},
        {"'\\a' == 7 && '\\v' == 11 && '\\x141' == 65 && '\\xff' < 0", true},
        {"(5 & 3) == 1 && (5 | 3) == 7 && (5 ^ 3) == 6 && 5 >= 5 && 5 <= 4", false},
        {"1 != 2 && 2 > 1 && 1 < 2 && 1 == 1", true},
        {"int", false},
    };
    for (const Value& v : values) {
        std::string source = std::string("#if ") + v.expression + "\nyes\n#else\nno\n#endif\n";
        Lexed got = lex_source(source);
        EXPECT_EQ(v.value ? "yes" : "no", got.tokens) << v.expression;
        EXPECT_EQ("", got.errors) << v.expression;
    }
}

// 200 arguments replaced one inside the other are allowed (201 are a golden case's fatal error).
TEST(PreprocessorX, ArgumentsNestTwoHundredDeep)
{
    std::string calls;
    for (int i = 0; i < 200; ++i)
        calls += "f(";
    calls += "1";
    for (int i = 0; i < 200; ++i)
        calls += ")";
    Lexed got = lex_source("#define f(x) x\n" + calls + "\n");
    EXPECT_EQ("1", got.tokens);
    EXPECT_EQ("", got.errors);
}

// __DATE__ and __TIME__ tell when the compilation ran; SOURCE_DATE_EPOCH fixes that time (UTC).
// (A comma keeps the two literals apart: side by side they would be one.)
TEST(PreprocessorX, DateAndTime)
{
    setenv("SOURCE_DATE_EPOCH", "1234567890", 1);
    Lexed fixed = lex_source("__DATE__, __TIME__\n");
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    Lexed epoch = lex_source("__DATE__, __TIME__\n");
    unsetenv("SOURCE_DATE_EPOCH");
    Lexed now = lex_source("__DATE__, __TIME__\n");
    EXPECT_EQ("\"Feb 13 2009\" , \"23:31:30\"", fixed.tokens);
    EXPECT_EQ("\"Jan  1 1970\" , \"00:00:00\"", epoch.tokens);
    ASSERT_EQ(26u, now.tokens.size()) << now.tokens;  // "Mmm dd yyyy" , "hh:mm:ss"
    EXPECT_EQ(':', now.tokens[19]);
}

TEST(PreprocessorX, WithoutTheOptionNothingOfThisApplies)
{
    // The same text in the language: the macro body is one word, comments nest, the directives
    // of standard C are no directives.
    Lexed got = lex_source("#define SQ(x) x*x\n#define N 1 + 2\nN SQ(x) /* /* */ */ __STDC__\n", false);
    EXPECT_EQ("1 x * x __STDC__", got.tokens);
    EXPECT_EQ("", got.errors);
}

}  // namespace
