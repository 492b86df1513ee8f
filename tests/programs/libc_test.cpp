// The C library function by function: each case is the body of a main() compiled with every
// header, run in veltarun on its own input; the output expected is what the C conventions give.
#include "programs.h"
#include "omf_reader.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>

namespace velta::test {
namespace {

struct LibCase {
    const char* name;
    const char* body;      // declarations and statements of main()
    std::string input;     // standard input
    std::string expected;  // standard output, newlines as the program writes them (before CR LF)
    int status = 0;
    std::string error = "";  // standard error, as written
    const char* before = "";  // lines before the headers
    const char* defs = "";    // definitions between the headers and main()
    const char* flags = "";   // a veltacc option, such as -x
};

const char* headers =
    "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <ctype.h>\n#include <io.h>\n"
    "#include <fcntl.h>\n#include <errno.h>\n#include <conio.h>\n#include <dos.h>\n#include <time.h>\n"
    "#include <limits.h>\n#include <assert.h>\n";

// Compiles and runs one case in `dir`; returns what it printed, or why it could not run.
CommandResult run_case(const LibCase& c, const ScratchDir& dir)
{
    write_text(dir / "case.c", std::string(c.before) + headers + c.defs + "main()\n{\n" + c.body + "\nreturn 0;\n}\n");
    const std::string lib = std::string(TAMRIX_TREE) + "/lib/";
    std::vector<std::string> compile{tool("veltacc"), "-q", "case.c", "case.asm"};
    if (*c.flags)
        compile.insert(compile.begin() + 1, c.flags);
    const std::vector<std::vector<std::string>> steps = {
        compile,
        {tool("veltaas"), "case.asm", "case.obj"},
        {tool("veltald"), "-o", "CASE.COM", lib + "start.obj", "case.obj", lib + "clib.lib"},
    };
    for (const auto& step : steps) {
        CommandResult r = run_command(step, "", dir.path());
        if (r.status != 0 || !r.err.empty()) {
            r.out = step[0] + " failed with status " + std::to_string(r.status) + ":\n" + r.err + r.out;
            r.status = -1;
            return r;
        }
    }
    return run_command({"/usr/bin/timeout", "20", tool("veltarun"), "--max-instructions", "20000000", "CASE.COM"},
                       c.input, dir.path());
}

void check(const std::vector<LibCase>& cases, const char* group)
{
    for (const LibCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir(std::string("libc-") + group);
        CommandResult r = run_case(c, dir);
        std::string expected = dos_text(c.expected);
        EXPECT_EQ(r.out, expected) << "program:\n" << c.body << "\nexpected:\n" << expected << "\nsaw:\n" << r.out;
        EXPECT_EQ(r.status, c.status) << c.body << "\n" << r.err;
        EXPECT_EQ(r.err, dos_text(c.error)) << c.body;
    }
}

TEST(Library, BytesAboveSevenBitsKeepTheirValue)
{
    check({
        {"getchar gives every byte as 0-255, then EOF",
         "int c; while ((c = getchar()) != EOF) printf(\"%d \", c); printf(\"%d\", c);",
         std::string("A\376B\377C\200", 6), "65 254 66 255 67 128 -1"},
        {"fgetc in binary mode gives 0xFF, 0x1A and CR as bytes",
         "FILE *f; int c; f = fopen(\"b.bin\", \"wb\"); fputc(255, f); fputc(26, f); fputc(13, f); fputc(0, f); fclose(f);"
         "f = fopen(\"b.bin\", \"rb\"); while ((c = getc(f)) != EOF) printf(\"%d \", c); fclose(f);",
         "", "255 26 13 0 "},
        {"strcmp orders bytes as unsigned",
         "printf(\"%d %d %d %d\", strcmp(\"a\", \"\\200\") < 0, strcmp(\"\\200\", \"a\") > 0,"
         " strcmp(\"\\377\", \"\\376\") > 0, strcmp(\"ab\\377\", \"ab\") > 0);",
         "", "1 1 1 1"},
        {"strncmp and memcmp order bytes as unsigned",
         "printf(\"%d %d %d %d\", strncmp(\"\\201x\", \"\\177y\", 1) > 0, strncmp(\"a\\377\", \"a\\001\", 2) > 0,"
         " memcmp(\"\\377\", \"a\", 1) > 0, memcmp(\"x\\200\", \"x\\177\", 2) > 0);",
         "", "1 1 1 1"},
        {"the difference is the unsigned byte difference",
         "printf(\"%d %d %d\", strcmp(\"\\377\", \"\\001\"), memcmp(\"\\001\", \"\\377\", 1), strncmp(\"\\200\", \"\", 5));",
         "", "254 -254 128"},
        {"ctype is false for 0x80-0xFF and EOF",
         "int c, n; n = 0; for (c = 128; c < 256; c++) n += isalpha(c) + isdigit(c) + isspace(c) + isupper(c) + islower(c)"
         " + isalnum(c); printf(\"%d %d %d %d\", n, isalpha(EOF), toupper(EOF), tolower(233));",
         "", "0 0 -1 233"},
        {"strchr and strrchr find a char above 0x7F",
         "char *s; s = \"a\\351b\\351c\"; printf(\"%d %d %d\", strchr(s, 233) - s, strrchr(s, 233) - s, strchr(s, '\\351') - s);",
         "", "1 3 1"},
        {"fgets keeps bytes above 0x7F",
         "unsigned char b[10]; int x, y; fgets(b, 10, stdin); x = b[0]; y = b[1]; printf(\"%d %d %d\", x, y, strlen(b));",
         "\376\377\n", "254 255 3"},
        {"printf %c and %s pass bytes above 0x7F through",
         "printf(\"%c%s%c\", 233, \"\\200\\377\", '\\376');", "", "\351\200\377\376"},
        {"atoi stops at a byte above 0x7F", "printf(\"%d\", atoi(\"12\\2613\"));", "", "12"},
    }, "bytes");
}


TEST(Library, PrintfConversionsFlagsWidthsAndPrecisions)
{
    check({
        {"precision cuts a string", R"(printf("[%.3s][%.0s][%.9s][%-6.2s]", "abcdef", "ab", "ab", "xyz");)", "",
         "[abc][][ab][xy    ]"},
        {"precision gives digits at least", R"(printf("[%5.2d][%.3d][%.3x][%-6.4d][%.0d][%.0x]", 7, -5, 10, 42, 0, 0);)", "",
         "[   07][-005][00a][0042  ][][]"},
        {"zero fill yields to a precision", R"(printf("[%08.3d][%05d][%-05d]", 42, -42, 7);)", "",
         "[     042][-0042][7    ]"},
        {"star width and precision come from the arguments",
         R"(printf("[%*d][%-*d][%*d][%.*s][%*.*d]", 4, 12, 3, 5, -3, 9, 2, "xyz", 5, 3, 1);)", "",
         "[  12][5  ][9  ][xy][  001]"},
        {"plus and space flags", R"(printf("[%+d][% d][%+d][% d][%+ d][%+u]", 9, 9, -9, -9, 3, 3);)", "",
         "[+9][ 9][-9][-9][+3][3]"},
        {"alternate forms", R"(printf("[%#x][%#X][%#o][%#o][%#x][%#6x][%#06x]", 255, 255, 8, 0, 0, 31, 31);)", "",
         "[0xff][0XFF][010][0][0][  0x1f][0x001f]"},
        {"%i is %d", R"(printf("[%i][%5i][%i]", -3, 42, -32768);)", "", "[-3][   42][-32768]"},
        {"an unknown conversion is written as it stands and takes no argument",
         R"(printf("[%q][%5q][%-+#08.3q][%d]", 77, 78);)", "", "[%q][%5q][%-+#08.3q][77]"},
        {"a star before an unknown conversion gives its argument back",
         R"(printf("[%*q][%d]", 5, 6);)", "", "[%*q][5]"},
        {"a format ending after % writes it", R"(printf("ab%"); printf("|%5"); printf("|");)", "", "ab%|%5|"},
        {"the old conversions stay", R"(printf("[%u][%x][%X][%o][%b][%c][%%][%3s][%s]", 65535, 48879, 48879, 8, 10, 'Q', "ab", NULL);)",
         "", "[65535][beef][BEEF][10][1010][Q][%][ ab][(null)]"},
        {"sprintf terminates and counts", R"(char b[20]; int n; n = sprintf(b, "%-4s|%.1s", "ab", "xyz"); printf("%s %d %d", b, n, strlen(b));)",
         "", "ab  |x 6 6"},
        {"fprintf to stderr", R"(fprintf(stderr, "e%d", 5); printf("o");)", "", "o", 0, "e5"},
    }, "printf");
}

TEST(Library, ScanfConversionsWidthsAndFailures)
{
    check({
        {"numbers in each base, signs and a 0x prefix",
         R"(int a, b, c, d, e, n; n = sscanf(" 12 -7 +5 1f 0x1F", "%d %d %u %x %x", &a, &b, &c, &d, &e);
            printf("%d %d %d %d %d %d", n, a, b, c, d, e);)", "", "5 12 -7 5 31 31"},
        {"%o and %i with its prefixes", R"(int a, b, c, d, n; n = sscanf("17 017 0x11 -9", "%o %i %i %i", &a, &b, &c, &d);
            printf("%d %d %d %d %d", n, a, b, c, d);)", "", "4 15 15 17 -9"},
        {"widths split digits and strings", R"(int a, b, n; char s[10]; char t[10]; n = sscanf("12345abcdef", "%2d%3d%2s%s", &a, &b, s, t);
            printf("%d %d %d %s %s", n, a, b, s, t);)", "", "4 12 345 ab cdef"},
        {"%c takes white space and a width of characters", R"(char c; char w[4]; int n; n = sscanf(" xyz", "%c%3c", &c, w); w[3] = 0;
            printf("%d [%c] [%s]", n, c, w);)", "", "2 [ ] [xyz]"},
        {"%[ with ranges, a negated set and a leading ]", R"(char a[10]; char b[10]; char c[10]; int n;
            n = sscanf("abc123]]x, rest", "%[a-c]%[0-9]]%[]x]", a, b, c); printf("%d %s %s %s|", n, a, b, c);
            n = sscanf("key=val;", "%[^=]=%[^;]", a, b); printf("%d %s %s", n, a, b);)", "", "3 abc 123 ]x|2 key val"},
        {"star skips without storing", R"(int a, n; n = sscanf("5 6", "%*d %d", &a); printf("%d %d", n, a);)", "", "1 6"},
        {"literal characters and %% must match", R"(int a, b, n; n = sscanf("3%-4", "%d%%-%d", &a, &b); printf("%d %d %d|", n, a, b);
            a = 0; n = sscanf("3:4", "%d-%d", &a, &b); printf("%d %d", n, a);)", "", "2 3 4|1 3"},
        {"a mismatch gives the count so far, an empty input EOF", R"(int a; a = 9;
            printf("%d %d %d %d %d", sscanf("x", "%d", &a), sscanf("", "%d", &a), sscanf("   ", "%s", &a), sscanf("-", "%d", &a), a);)",
         "", "0 -1 -1 0 9"},
        {"scanf reads standard input and leaves the rest", R"(int a, b; char s[10]; scanf("%d%d", &a, &b); scanf("%s", s);
            printf("%d %d %s %c", a, b, s, getchar());)", "10\n-20 word!\n", "10 -20 word! \n"},
        {"scanf at the end of input", R"(int a; printf("%d", scanf("%d", &a));)", "", "-1"},
        {"fscanf from a file", R"(FILE *f; int a; char s[10]; f = fopen("n.txt", "w"); fputs("41 abc\n", f); fclose(f);
            f = fopen("n.txt", "r"); printf("%d ", fscanf(f, "%d %s", &a, s)); printf("%d %s %d", a, s, fscanf(f, "%d", &a));)",
         "", "2 41 abc -1"},
    }, "scanf");
}

// A long travels as two words, the high one first, so a program without long passes one as
// (high, low). What each conversion must print comes from the host's C library, whose int has
// the 32 bits of the target's long.
std::string host_conversion(std::string format, std::uint32_t value)
{
    format.erase(format.find('l'), 1);
    char conv = format.back();
    char text[80];
    if (conv == 'd' || conv == 'i')
        std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(static_cast<std::int32_t>(value)));
    else
        std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned>(value));
    return text;
}

TEST(Library, PrintfLongConversionsAgreeWithCForEveryFlag)
{
    const char* formats[] = {"%ld", "%li", "%lu", "%lx", "%lX", "%lo", "%+ld", "% li", "%13ld", "%-13ld",
                             "%013ld", "%.12ld", "%.0ld", "%+.3ld", "%#lx", "%#lX", "%#lo", "%#014lx", "%-#9lo", "%12.8lu"};
    const std::uint32_t values[] = {0, 1, 0xFFFFFFFF, 0xFFFF, 0x10000, 0x7FFF, 0x8000, 0xFFFF8000, 0xFFFF7FFF,
                                    0x7FFFFFFF, 0x80000000, 0x12345678, 0xDEADBEEF, 1000000000, 0xFFFE7960};
    std::string body, expected;
    for (const char* format : formats)
        for (std::uint32_t v : values) {
            char call[80];
            std::snprintf(call, sizeof call, "printf(\"[%s]\\n\", 0x%04X, 0x%04X);\n", format, v >> 16, v & 0xFFFF);
            body += call;
            expected += "[" + host_conversion(format, v) + "]\n";
        }
    check({{"every flag over the edges of 16 and 32 bits", body.c_str(), "", expected}}, "printf-long");
}

TEST(Library, PrintfLongsAmongOtherArguments)
{
    check({
        {"longs between words, strings and characters",
         R"(printf("%d|%ld|%s|%lu|%c|%lx|%u", -1, 0xFFFF, 0xFFFE, "s", 0x0001, 0x0002, 'q', 0xCAFE, 0xF00D, 7);)", "",
         "-1|-2|s|65538|q|cafef00d|7"},
        {"star width and precision before a long", R"(printf("[%*ld][%-*.*lx][%.*ld]", 12, 0x8000, 0, 10, 9, 0, 255, 0, 0, 0);)", "",
         "[ -2147483648][0000000ff ][]"},
        {"%lb writes the 32 binary digits", R"(printf("[%lb][%#lb][%lb]", 0x8000, 1, 0x0000, 5, 0, 0);)", "",
         "[10000000000000000000000000000001][101][0]"},
        {"h changes nothing, l before a conversion that takes no long is written as it stands",
         R"(printf("[%hd][%hx][%lc][%ls][%lq][%l%][%hs][%d]", -5, 0xABC, 42);)", "", "[-5][abc][%lc][%ls][%lq][%l%][%hs][42]"},
        {"sprintf and fprintf take longs too", R"(char b[40]; int n; n = sprintf(b, "%ld,%lo", 0x8000, 0, 0, 8);
            printf("%s %d", b, n); fprintf(stderr, "%lu", 0x000F, 0x4240);)", "", "-2147483648,10 14", 0, "1000000"},
    }, "printf-long-args");
}

TEST(Library, ScanfStoresLongs)
{
    check({
        {"each base, signs and the edges of 32 bits",
         R"(unsigned a[2]; unsigned b[2]; unsigned c[2]; unsigned d[2]; unsigned e[2]; int n;
            n = sscanf("-2147483648 +4294967295 0xDeadBeef 37777777777 -0x10", "%ld %lu %lx %lo %li", a, b, c, d, e);
            printf("%d %04x%04x %04x%04x %04x%04x %04x%04x %04x%04x", n, a[1], a[0], b[1], b[0], c[1], c[0], d[1], d[0], e[1], e[0]);)",
         "", "5 80000000 ffffffff deadbeef ffffffff fffffff0"},
        {"%li with an octal and a hexadecimal prefix, %lX, a width",
         R"(unsigned a[2]; unsigned b[2]; unsigned c[2]; unsigned d[2]; int n;
            n = sscanf("0100000 0X10000 7fffFFFF 1234567", "%li %li %lX %3ld", a, b, c, d);
            printf("%d %04x%04x %04x%04x %04x%04x %04x%04x", n, a[1], a[0], b[1], b[0], c[1], c[0], d[1], d[0]);)",
         "", "4 00008000 00010000 7fffffff 0000007b"},
        {"a value beyond 32 bits keeps its low 32, as one beyond 16 does in %d",
         R"(unsigned a[2]; int i; sscanf("4294967297 65537", "%lu %d", a, &i); printf("%04x%04x %d", a[1], a[0], i);)", "",
         "00000001 1"},
        {"%hd stores an int, %lc and %ls end the reading",
         R"(unsigned a[2]; int i, n; char s[5]; a[0] = 7; a[1] = 7; n = sscanf("12 x y", "%hd %lc", &i, s);
            printf("%d %d ", n, i); n = sscanf("y", "%ls", s); printf("%d %d", n, a[0]);)", "", "1 12 0 7"},
        {"scanf and fscanf store longs", R"(unsigned a[2]; unsigned b[2]; FILE *f; scanf("%ld", a);
            f = fopen("l.txt", "w"); fputs("-70000", f); fclose(f); f = fopen("l.txt", "r"); fscanf(f, "%ld", b); fclose(f);
            printf("%04x%04x %04x%04x", a[1], a[0], b[1], b[0]);)", "123456\n", "0001e240 fffeee90"},
    }, "scanf-long");
}

// A long returned in DX:AX: show() takes the low word as its argument and the high word from
// DX, which the call of show leaves as the function returned it.
const char* show_long =
    "unsigned _hi;\nshow(low) unsigned low;\n{\n\tasm \" MOV DGRP:__hi,DX\";\n\tprintf(\"%04x%04x \", _hi, low);\n}\n";

TEST(Library, StrtolStrtoulAndAtolReadLongs)
{
    struct Case {
        const char* function;  // strtol or strtoul
        const char* text;      // as a C string literal's contents
        int base;
        std::uint32_t value;
        int end;  // where endptr points, from the start of the text
        int error;  // errno: 0, ERANGE (34) or EINVAL (1)
    } cases[] = {
        {"strtol", "0", 10, 0, 1, 0},
        {"strtol", "  +123abc", 10, 123, 6, 0},
        {"strtol", "\\t\\n -42", 10, 0xFFFFFFD6, 6, 0},
        {"strtol", "2147483647", 10, 0x7FFFFFFF, 10, 0},
        {"strtol", "-2147483648", 10, 0x80000000, 11, 0},
        {"strtol", "2147483648", 10, 0x7FFFFFFF, 10, 34},
        {"strtol", "-2147483649", 10, 0x80000000, 11, 34},
        {"strtol", "-99999999999999999999x", 10, 0x80000000, 21, 34},
        {"strtol", "80000000", 16, 0x7FFFFFFF, 8, 34},
        {"strtol", "-80000000", 16, 0x80000000, 9, 0},
        {"strtol", "0x1Af", 0, 0x1AF, 5, 0},
        {"strtol", "0X1aF", 16, 0x1AF, 5, 0},
        {"strtol", "0x", 16, 0, 1, 0},
        {"strtol", "0xg", 0, 0, 1, 0},
        {"strtol", "017", 0, 15, 3, 0},
        {"strtol", "019", 0, 1, 2, 0},
        {"strtol", "-0x10", 0, 0xFFFFFFF0, 5, 0},
        {"strtol", "1012", 2, 5, 3, 0},
        {"strtol", "  -Zz", 36, 0xFFFFFAF1, 5, 0},
        {"strtol", "", 10, 0, 0, 0},
        {"strtol", "  - 5", 10, 0, 0, 0},
        {"strtol", "+", 0, 0, 0, 0},
        {"strtol", "10", 1, 0, 0, 1},
        {"strtol", "10", 37, 0, 0, 1},
        {"strtoul", "4294967295", 10, 0xFFFFFFFF, 10, 0},
        {"strtoul", "4294967296", 10, 0xFFFFFFFF, 10, 34},
        {"strtoul", "-1", 10, 0xFFFFFFFF, 2, 0},
        {"strtoul", "-4294967295", 10, 1, 11, 0},
        {"strtoul", "0XFFFFFFFF", 0, 0xFFFFFFFF, 10, 0},
        {"strtoul", "37777777777", 8, 0xFFFFFFFF, 11, 0},
        {"strtoul", "40000000000", 8, 0xFFFFFFFF, 11, 34},
        {"strtoul", "  +7 ", 0, 7, 4, 0},
        {"strtoul", "1z141z3", 36, 0xFFFFFFFF, 7, 0},
        {"strtoul", "1z141z4", 36, 0xFFFFFFFF, 7, 34},
    };
    std::string body = "char *s; char *e; e = NULL;\n", expected;
    for (const Case& c : cases) {
        char line[200];
        std::snprintf(line, sizeof line, "errno = 0; s = \"%s\"; show(%s(s, &e, %d)); printf(\"%%d %%d\\n\", e - s, errno);\n",
                      c.text, c.function, c.base);
        body += line;
        std::snprintf(line, sizeof line, "%08x %d %d\n", c.value, c.end, c.error);
        expected += line;
    }
    // endptr may be NULL; atol reads decimal only and wraps at 32 bits, as atoi wraps at 16.
    body += R"(errno = 0; show(strtol("-5", NULL, 10)); show(strtoul("99999999999", NULL, 0)); printf("%d\n", errno);
        errno = 0; show(atol(" -123456")); show(atol("2147483647")); show(atol("4294967297")); show(atol("0x10"));
        show(atol("-2147483648")); show(atol("z")); printf("%d %s\n", errno, strerror(ERANGE));)";
    expected += "fffffffb ffffffff 34\nfffe1dc0 7fffffff 00000001 00000000 80000000 00000000 0 Result too large\n";
    check({{"strtol and strtoul on bases, signs, prefixes and overflow", body.c_str(), "", expected, 0, "", "", show_long}},
          "strtol");
}

TEST(Library, LabsLtoaAndUltoa)
{
    check({
        {"labs of each sign and of LONG_MIN", R"(show(labs(0xFFFF, 0xFFFB)); show(labs(0x7FFF, 0xFFFF)); show(labs(0xFFFF, 0));
            show(labs(0, 0)); show(labs(0x8000, 0));)", "", "00000005 7fffffff 00010000 00000000 80000000 ", 0, "", "", show_long},
        {"ltoa as itoa with a long, ultoa as utoa", R"(char b[40]; printf("%s ", ltoa(0x8000, 0, b, 10));
            printf("%s ", ltoa(0xFFFF, 0xFFFF, b, 10)); printf("%s ", ltoa(0xFFFF, 0xFFFF, b, 16));
            printf("%s ", ltoa(0xFFFF, 0xFFFE, b, 2)); printf("%s ", ltoa(0x000F, 0x4240, b, 10));
            printf("%s ", ultoa(0xFFFF, 0xFFFF, b, 10)); printf("%s ", ultoa(0xFFFF, 0xFFFF, b, 36));
            printf("%s ", ultoa(1, 0, b, 8)); printf("%s ", ultoa(0, 0, b, 2)); printf("[%s][%s]", ltoa(1, 0, b, 1), ultoa(1, 0, b, 37));)",
         "", "-2147483648 -1 ffffffff 11111111111111111111111111111110 1000000 4294967295 1z141z3 200000 0 [][]"},
    }, "ltoa");
}

// The comparison functions are written in the extended language, which has function pointers.
TEST(Library, QsortAndBsearchCallTheComparisonFunction)
{
    const char* defs = R"(struct rec { char name[4]; int key; };
int calls;
int bykey(const void *a, const void *b)
{
	const struct rec *x = a;
	const struct rec *y = b;
	calls++;
	return x->key < y->key ? -1 : x->key > y->key;
}
int ints(const void *a, const void *b)
{
	calls++;
	return *(const int *) a < *(const int *) b ? -1 : *(const int *) a > *(const int *) b;
}
int chars(const void *a, const void *b) { return *(const char *) a - *(const char *) b; }
int keyfirst(const void *k, const void *e) { return *(const int *) k - ((const struct rec *) e)->key; }
/* Sorts n ints made by step from start, and says whether they came out in order with the same
   sum, and whether the comparisons stayed within 2 n log2 n. */
void sorted(int n, int start, int step, int bound)
{
	static int a[512];
	int i, in_order = 1;
	unsigned sum = 0, after = 0;
	for (i = 0; i < n; i++) {
		a[i] = start + i * step;
		sum += a[i];
	}
	calls = 0;
	qsort(a, n, sizeof(int), ints);
	for (i = 0; i < n; i++) {
		after += a[i];
		if (i > 0 && a[i - 1] > a[i])
			in_order = 0;
	}
	printf("%d%d%d ", in_order, sum == after, calls <= bound);
}
)";
    check({
        {"structures by a member, with equal and negative keys",
         R"(static struct rec r[6] = {{"ann", 31}, {"bob", -4}, {"cy", 32767}, {"di", 0}, {"ed", 31}, {"fay", -32768}};
            int i; qsort(r, 6, sizeof r[0], bykey); for (i = 0; i < 6; i++) printf("%d ", r[i].key);
            printf("%s %s %s", r[0].name, r[1].name, r[5].name);)", "", "-32768 -4 0 31 31 32767 fay bob cy", 0, "", "", defs, "-x"},
        {"no call for fewer than two elements, and ordered, reversed, equal and scattered arrays",
         R"(int one = 5; calls = 0; qsort(&one, 1, sizeof one, ints); qsort(&one, 0, sizeof one, ints); printf("%d %d ", calls, one);
            sorted(2, 9, -1, 2); sorted(500, -250, 1, 8966); sorted(500, 250, -1, 8966); sorted(500, 7, 0, 8966);
            sorted(509, -3000, 1237, 9152);)", "", "0 5 111 111 111 111 111 ", 0, "", "", defs, "-x"},
        {"elements of one and of three bytes", R"(char s[] = "qsortexample"; char t[] = "c3-a1-b2-"; qsort(s, 12, 1, chars);
            qsort(t, 3, 3, chars); printf("%s %s", s, t);)", "", "aeelmopqrstx a1-b2-c3-", 0, "", "", defs, "-x"},
        {"bsearch finds each element and misses between and beyond, key first",
         R"(static struct rec r[5] = {{"a", -7}, {"b", 2}, {"c", 4}, {"d", 90}, {"e", 91}}; int k, n = 0; struct rec *p;
            for (k = -10; k <= 95; k++) { p = bsearch(&k, r, 5, sizeof r[0], keyfirst); if (p) { n++; printf("%s%d ", p->name, p->key == k); } }
            printf("%d %d", n, bsearch(&k, r, 0, sizeof r[0], keyfirst) == NULL);)", "", "a1 b1 c1 d1 e1 5 1", 0, "", "", defs, "-x"},
    }, "qsort");
}

// The same functions called as standard C calls them, with longs and function pointers (-x).
TEST(Library, LongFunctionsCalledWithLongs)
{
    const char* defs = R"(struct acct { char name[8]; long balance; };
int by_balance(const void *a, const void *b)
{
	long x = ((const struct acct *) a)->balance, y = ((const struct acct *) b)->balance;
	return x < y ? -1 : x > y;
}
int by_key(const void *k, const void *e)
{
	long x = *(const long *) k, y = ((const struct acct *) e)->balance;
	return x < y ? -1 : x > y;
}
/* Writes v in each base the library reads back, and counts the values that do not come back. */
int round_trips(long v)
{
	char text[40];
	char *end;
	long back;
	unsigned long u, w;
	int bad = 0;
	sprintf(text, "%ld", v);
	if (strtol(text, &end, 10) != v || *end != 0 || atol(text) != v)
		bad++;
	sprintf(text, "%#lx", (unsigned long) v);
	if (strtoul(text, &end, 0) != (unsigned long) v || *end != 0)
		bad++;
	sprintf(text, "%lo", (unsigned long) v);
	if (strtoul(text, &end, 8) != (unsigned long) v)
		bad++;
	if (strtol(ltoa(v, text, 10), NULL, 10) != v || strtoul(ultoa((unsigned long) v, text, 36), NULL, 36) != (unsigned long) v)
		bad++;
	sprintf(text, "%li %lu %lX", v, (unsigned long) v, (unsigned long) v);
	if (sscanf(text, "%ld %lu %lx", &back, &u, &w) != 3 || back != v || u != (unsigned long) v || w != u)
		bad++;
	return bad;
}
)";
    check({
        {"the edges of long through printf, labs and limits.h",
         R"(printf("%ld %ld %lu %lx %ld|", LONG_MIN, LONG_MAX, ULONG_MAX, -1L, labs(LONG_MIN + 1));
            printf("%d %ld %d %lu %c|", 1, -70000L, 2, 4000000000UL, 'z'); printf("%ld %ld", labs(-5L), labs(0L));)", "",
         "-2147483648 2147483647 4294967295 ffffffff 2147483647|1 -70000 2 4000000000 z|5 0", 0, "", "", defs, "-x"},
        {"strtol, strtoul and atol return longs; errno on overflow", R"(char *end; long v; unsigned long u;
            errno = 0; v = strtol("99999999999", &end, 10); printf("%d %d %d|", v == LONG_MAX, errno == ERANGE, *end);
            errno = 0; v = strtol("-0x80000000", NULL, 0); printf("%d %d|", v == LONG_MIN, errno);
            u = strtoul("-1", NULL, 10); printf("%d %ld %ld", u == ULONG_MAX, atol("-123456"), atol("4294967297"));)", "",
         "1 1 0|1 0|1 -123456 1", 0, "", "", defs, "-x"},
        {"values in every base come back from what the library wrote", R"(unsigned long seed = 1; long v; int bad = 0, i;
            bad += round_trips(0) + round_trips(LONG_MIN) + round_trips(LONG_MAX) + round_trips(-1L);
            for (i = 0; i < 300; i++) { seed = seed * 1103515245UL + 12345; v = (long) seed; bad += round_trips(v) + round_trips(v >> (i % 31)); }
            printf("%d", bad);)", "", "0", 0, "", "", defs, "-x"},
        {"qsort and bsearch over structures with long keys, through a pointer", R"(static struct acct a[5] = {{"x", 70000L},
            {"y", -2147483647L - 1}, {"z", 0}, {"w", 2147483647L}, {"v", -70000L}}; long key = 0;
            void (*sort)(void *, size_t, size_t, int (*)(const void *, const void *)) = qsort; struct acct *hit; int i;
            sort(a, 5, sizeof a[0], by_balance); for (i = 0; i < 5; i++) printf("%s%ld ", a[i].name, a[i].balance);
            hit = bsearch(&key, a, 5, sizeof a[0], by_key); key = 1; printf("%s %d", hit->name, bsearch(&key, a, 5, sizeof a[0], by_key) == NULL);)",
         "", "y-2147483648 v-70000 z0 x70000 w2147483647 z 1", 0, "", "", defs, "-x"},
    }, "long-x");
}

TEST(Library, StreamsReadWriteSeekAndStatus)
{
    check({
        {"fwrite and fread in binary mode count whole items",
         R"(FILE *f; char b[10]; int i; for (i = 0; i < 10; i++) b[i] = i * 30;
            f = fopen("d.bin", "wb"); printf("%d ", fwrite(b, 2, 5, f)); fclose(f);
            memset(b, 0, 10); f = fopen("d.bin", "rb"); printf("%d %d ", fread(b, 3, 4, f), feof(f));
            printf("%d %d %d", b[1] & 0x7F, b[8] == -16, fread(b, 1, 1, f)); fclose(f);)",
         "", "5 3 1 30 1 0"},
        {"text mode: fwrite writes CR LF, fread drops CR and stops at Ctrl+Z",
         R"(FILE *f; char b[10]; int n; f = fopen("t.txt", "w"); fwrite("a\nb", 1, 3, f); fputc(26, f); fputc('z', f); fclose(f);
            f = fopen("t.txt", "rb"); n = fread(b, 1, 10, f); fclose(f); printf("%d ", n);
            f = fopen("t.txt", "r"); n = fread(b, 1, 10, f); b[n] = 0; printf("%d %d %s", n, feof(f), b + 2);)",
         "", "6 3 1 b"},
        {"fseek from each origin and ftell",
         R"(FILE *f; f = fopen("s.bin", "wb"); fputs("0123456789", f); fclose(f); f = fopen("s.bin", "rb");
            fseek(f, 4, SEEK_SET); printf("%c", fgetc(f)); fseek(f, 2, SEEK_CUR); printf("%c", fgetc(f));
            fseek(f, -3, SEEK_END); printf("%c %u ", fgetc(f), ftell(f)); printf("%d %d", fseek(f, 0, 3), errno);)",
         "", "477 8 -1 1"},
        {"a seek clears the end of file, rewind goes to the start",
         R"(FILE *f; f = fopen("s.bin", "wb"); fputs("ab", f); fclose(f); f = fopen("s.bin", "rb");
            while (fgetc(f) != EOF); printf("%d ", feof(f)); fseek(f, 1, SEEK_SET); printf("%d %c ", feof(f), fgetc(f));
            rewind(f); printf("%c %u", fgetc(f), ftell(f));)",
         "", "1 0 b a 1"},
        {"fseek reaches past 32 KB and back",
         R"(FILE *f; unsigned i; f = fopen("big.bin", "wb"); for (i = 0; i < 40000; i++) fputc(i % 7 + 'a', f); fclose(f);
            f = fopen("big.bin", "rb"); fseek(f, 39999, SEEK_SET); printf("%c %u ", fgetc(f), ftell(f));
            fseek(f, -30000, SEEK_CUR); printf("%c %u", fgetc(f), ftell(f));)",
         "", "b 40000 e 10001"},
        {"ungetc gives one character back and clears end of file",
         R"(FILE *f; int c; f = fopen("u.txt", "w"); fputs("xy", f); fclose(f); f = fopen("u.txt", "r");
            c = fgetc(f); printf("%d ", ungetc('Q', f)); printf("%d ", ungetc('R', f)); printf("%c%c%c ", fgetc(f), fgetc(f), fgetc(f));
            printf("%d %d ", feof(f), ungetc(200, f)); printf("%d %d %d", feof(f), fgetc(f), ungetc(EOF, f));)",
         "", "81 -1 Qy\377 1 200 0 200 -1"},
        {"ungetc on standard input", R"(int c; c = getchar(); ungetc(c + 1, stdin); printf("%c%c", getchar(), getchar());)", "ab",
         "bb"},
        {"ferror after writing to a read-only stream, clearerr",
         R"(FILE *f; f = fopen("e.txt", "w"); fclose(f); f = fopen("e.txt", "r"); printf("%d ", fgetc(f));
            printf("%d %d ", feof(f), ferror(f)); clearerr(f); printf("%d %d %d", feof(f), fputc('a', f), fflush(f));)",
         "", "-1 1 0 0 -1 0"},
        {"remove and rename", R"(FILE *f; f = fopen("r1.txt", "w"); fputs("k", f); fclose(f);
            printf("%d %d ", rename("r1.txt", "r2.txt"), rename("r1.txt", "r3.txt")); printf("%d ", errno);
            f = fopen("r2.txt", "r"); printf("%c ", fgetc(f)); fclose(f);
            printf("%d %d %d", remove("r2.txt"), remove("r2.txt"), errno);)",
         "", "0 -1 2 k 0 -1 2"},
        {"perror names the error", R"(errno = 0; fopen("missing.txt", "r"); perror("missing.txt"); perror(""); printf("%s", strerror(80));)",
         "", "File exists", 0, "missing.txt: No such file or directory\nNo such file or directory\n"},
        {"puts, fputs, gets and fgets as before", R"(char b[8]; puts("p"); fputs("q\n", stdout); gets(b); printf("[%s]", b);
            fgets(b, 4, stdin); printf("[%s]", b); fgets(b, 8, stdin); printf("[%s]%d", b, gets(b) == NULL);)",
         "line\nabcdef\n", "p\nq\n[line][abc][def\n]1"},
    }, "streams");
}

TEST(Library, StringsOnEmptyStringsBufferEndsAndHighBytes)
{
    check({
        {"strncat appends at most n and a NUL", R"(char b[10]; strcpy(b, "ab"); strncat(b, "cdef", 2); printf("%s ", b);
            strncat(b, "", 5); strncat(b, "xy", 0); strncat(b, "z", 9); printf("%s", b);)", "", "abcd abcdz"},
        {"strrchr and memchr", R"(char b[4]; char *s; s = "abcabc"; printf("%d %d %d ", strrchr(s, 'b') - s, strrchr(s, 0) - s, strrchr(s, 'x') == NULL);
            b[0] = 'a'; b[1] = 0; b[2] = 'b'; printf("%d %d %d", memchr(s, 'c', 6) - s, memchr(s, 'c', 2) == NULL, memchr(b, 'b', 3) - b);)",
         "", "4 6 1 2 1 2"},
        {"memmove both ways and memchr past a NUL", R"(char b[12]; strcpy(b, "123456789"); memmove(b + 1, b, 4); printf("%s ", b);
            memmove(b, b + 5, 5); printf("%s ", b); b[0] = 0; b[1] = 'q'; printf("%c", *(char *) memchr(b, 'q', 2));)",
         "", "112346789 6789 q"},
        {"strtok over separators at both ends and runs of them",
         R"(char b[30]; char *t; strcpy(b, ",,a,b;;c,"); for (t = strtok(b, ",;"); t; t = strtok(NULL, ",;")) printf("[%s]", t);
            printf("%d", strtok(NULL, ",") == NULL); strcpy(b, ",;,"); printf("%d", strtok(b, ",;") == NULL);)",
         "", "[a][b][c]11"},
        {"strspn, strcspn, strpbrk", R"(printf("%d %d %d %d %d %d ", strspn("aabc", "ab"), strspn("", "a"), strspn("abc", ""),
            strcspn("xyz,", ","), strcspn("xyz", ""), strcspn("", "x")); printf("%s %d", strpbrk("hello", "ol"), strpbrk("abc", "xyz") == NULL);)",
         "", "3 0 0 3 3 0 llo 1"},
        {"strdup copies into the heap", R"(char *p; char *q; p = strdup("dup"); q = strdup(""); printf("%s %d %d", p, strlen(q), p != "dup");)",
         "", "dup 0 1"},
        {"stricmp and strnicmp ignore the case of letters only",
         R"(printf("%d %d %d %d %d %d", stricmp("HeLLo", "hello"), stricmp("ABC", "abd") < 0, stricmp("b", "A") > 0,
            strnicmp("ABcx", "abCy", 3), strnicmp("a", "b", 0), stricmp("\311", "\351") != 0);)", "", "0 1 1 0 0 1"},
        {"strupr, strlwr and strrev in place", R"(char b[10]; strcpy(b, "Hi 9\351"); strupr(b); printf("%s|", b);
            strlwr(b); printf("%s|", b); strrev(b); printf("%s|", b); b[0] = 0; strrev(b); printf("%s|", b);
            strcpy(b, "x"); printf("%s", strrev(b));)", "", "HI 9\351|hi 9\351|\3519 ih||x"},
        {"strncpy, strcat, strstr on the edges", R"(char b[6]; strncpy(b, "abcdef", 3); b[3] = 0; printf("%s ", b); strcat(b, "");
            printf("%s %d %d", b, strstr("", "") != NULL, strstr("ab", "abc") == NULL);)", "", "abc abc 1 1"},
    }, "strings");
}

TEST(Library, CharacterClassesAndConversions)
{
    // Each line counts the members of a class among 0-255, then names the first and last member.
    check({
        {"every class over all 256 bytes and EOF",
         R"(int c, n, f, l, k, m; for (k = 0; k < 12; k++) { n = 0; f = -1; l = -1;
              for (c = -1; c < 256; c++) {
                switch (k) {
                case 0: m = isdigit(c); break;
                case 1: m = isxdigit(c); break;
                case 2: m = isalpha(c); break;
                case 3: m = isalnum(c); break;
                case 4: m = isspace(c); break;
                case 5: m = isupper(c); break;
                case 6: m = islower(c); break;
                case 7: m = ispunct(c); break;
                case 8: m = isprint(c); break;
                case 9: m = isgraph(c); break;
                case 10: m = iscntrl(c); break;
                default: m = isascii(c); break;
                }
                if (m) { n++; if (f < 0) f = c; l = c; } }
              printf("%d %d %d\n", n, f, l); })",
         "",
         "10 48 57\n22 48 102\n52 65 122\n62 48 122\n6 9 32\n26 65 90\n26 97 122\n32 33 126\n95 32 126\n94 33 126\n33 0 127\n128 0 127\n"},
        {"conversions leave what is not a letter", R"(printf("%c%c%c%c %d %d %d %d %d", toupper('a'), toupper('Z'), tolower('A'), tolower('['),
            toupper(EOF), tolower(EOF), toupper(225), toascii(200), toascii('A'));)", "", "AZa[ -1 -1 225 72 65"},
    }, "ctype");
}

TEST(Library, NumbersMemoryEnvironmentAndEnd)
{
    check({
        {"rand is the classic generator", R"(printf("%d %d %d ", rand(), rand(), rand()); srand(1); printf("%d ", rand());
            srand(0); printf("%d %d ", rand(), rand()); srand(65535); printf("%d %d", rand(), RAND_MAX);)",
         "", "16838 5758 10113 16838 0 21468 3238 32767"},
        {"itoa and utoa in bases 2 to 36", R"(char b[20]; printf("%s ", itoa(-123, b, 10)); printf("%s ", itoa(-32768, b, 10));
            printf("%s ", itoa(-1, b, 16)); printf("%s ", itoa(-1, b, 2)); printf("%s ", utoa(65535, b, 36));
            printf("%s ", utoa(0, b, 8)); printf("[%s] [%s]", itoa(5, b, 1), utoa(5, b, 37));)",
         "", "-123 -32768 ffff 1111111111111111 1ekf 0 [] []"},
        {"realloc keeps, grows and frees", R"(char *p; char *q; p = realloc(NULL, 4); strcpy(p, "abc"); q = realloc(p, 3);
            printf("%d %s ", q == p, q); q = malloc(10); p = realloc(p, 300); printf("%s %d ", p, realloc(p, 0) == NULL);
            printf("%d", realloc(q, 65000) == NULL);)", "", "1 abc abc 1 1"},
        {"abs and atoi at the 16-bit edges", R"(printf("%d %d %d %d %d", abs(-32767), abs(0), atoi("32767"), atoi("-32768"), atoi("")); )",
         "", "32767 0 32767 -32768 0"},
        {"limits.h", R"(printf("%d %d %d %u %d %d %d", CHAR_BIT, INT_MIN, INT_MAX, UINT_MAX, CHAR_MIN, CHAR_MAX, UCHAR_MAX);)", "",
         "8 -32768 32767 65535 -128 127 255"},
        {"exit ends with its status", R"(printf("a"); exit(7); printf("b");)", "", "a", 7},
        {"abort writes its message and ends with 3", R"(printf("a"); abort();)", "", "a", 3, "Abnormal program termination\n"},
        {"assert passes a true value and stops on 0", R"(assert(1); printf("ok"); assert(0); printf("no");)", "", "ok", 3,
         "Assertion failed\n"},
        {"NDEBUG before the header turns assert off", R"(assert(0); printf("on");)", "", "on", 0, "", "#define NDEBUG 1\n"},
    }, "stdlib");
}

TEST(Library, EnvironmentFromTheHost)
{
    ScratchDir dir("libc-env");
    LibCase c{"getenv", R"(char *p; p = getenv("TAMRIX_GREETING"); printf("[%s] %d %d [%s]", p, getenv("TAMRIX") == NULL,
        getenv("TAMRIX_GREETING") == p, getenv("E"));)", "", "[hello world] 1 1 []"};
    setenv("TAMRIX_GREETING", "hello world", 1);
    setenv("E", "", 1);
    CommandResult r = run_case(c, dir);
    unsetenv("TAMRIX_GREETING");
    unsetenv("E");
    EXPECT_EQ(r.out, dos_text(c.expected));
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Library, HandlesOfIo)
{
    check({
        {"open creates, truncates, refuses an existing file with O_EXCL",
         R"(int fd; fd = open("h.txt", O_WRONLY | O_CREAT | O_TRUNC); printf("%d ", fd > 4); write(fd, "abcdef", 6); close(fd);
            fd = open("h.txt", O_WRONLY | O_TRUNC); write(fd, "xy", 2); close(fd); fd = open("h.txt", O_RDONLY | O_BINARY);
            printf("%u ", lseek(fd, 0, SEEK_END)); close(fd); printf("%d %d ", open("h.txt", O_RDWR | O_CREAT | O_EXCL, 0), errno);
            printf("%d %d", open("none.txt", O_RDONLY), errno);)", "", "1 2 -1 80 -1 2"},
        {"text mode writes CR LF and reads without CR up to Ctrl+Z",
         R"(int fd, n; char b[20]; fd = creat("m.txt", 0); write(fd, "a\nb\n", 4); write(fd, "\032z", 2); close(fd);
            fd = open("m.txt", O_RDONLY | O_BINARY); n = read(fd, b, 20); close(fd); printf("%d %d %d ", n, b[1], b[2]);
            fd = open("m.txt", O_RDONLY | O_TEXT); n = read(fd, b, 20); printf("%d %d %d ", n, b[1], read(fd, b, 20)); close(fd);
            fd = open("m.txt", O_RDONLY); n = read(fd, b, 3); printf("%d %d", n, b[1]); close(fd);)", "",
         "8 13 10 4 10 0 2 10"},
        {"O_APPEND writes at the end", R"(int fd; char b[10]; fd = creat("ap.txt", 0); write(fd, "ab", 2); close(fd);
            fd = open("ap.txt", O_WRONLY | O_APPEND | O_BINARY); lseek(fd, 0, SEEK_SET); write(fd, "c", 1); close(fd);
            fd = open("ap.txt", O_RDONLY | O_BINARY); b[read(fd, b, 10)] = 0; printf("%s", b);)", "", "abc"},
        {"lseek, a bad handle, unlink", R"(int fd; char c; fd = open("l.bin", O_RDWR | O_CREAT | O_BINARY); write(fd, "0123", 4);
            printf("%u ", lseek(fd, 1, SEEK_SET)); read(fd, &c, 1); printf("%c %u ", c, lseek(fd, -1, SEEK_END));
            printf("%d %d %d %d ", read(99, &c, 1), errno, close(-1), errno); close(fd);
            printf("%d %d %d", unlink("l.bin"), unlink("l.bin"), errno);)", "", "1 1 3 -1 6 -1 6 0 -1 2"},
        {"lseek refuses a bad handle and a bad origin", R"(printf("%d %d ", lseek(-1, 0, SEEK_SET), errno);
            printf("%d %d ", lseek(99, 0, SEEK_SET), errno); printf("%d %d", lseek(1, 0, 7), errno);)", "",
         "-1 6 -1 6 -1 1"},
        {"isatty and access", R"(int fd; fd = creat("a.txt", 0); printf("%d %d %d ", isatty(1), isatty(3), isatty(fd)); close(fd);
            printf("%d %d %d %d", access("a.txt", 0), access("a.txt", 2), access("no.txt", 0), errno);)", "", "0 1 0 0 0 -1 2"},
        {"read and write on the standard handles", R"(char b[10]; int n; n = read(0, b, 10); write(1, b, n); write(1, "!\n", 2);)",
         "in\r\n", "in\n!\n"},
    }, "io");
}

TEST(Library, ConsoleDosAndTime)
{
    check({
        {"getch gives keys without echo, extended keys as 0 and the scan code, Ctrl+Z at the end",
         R"(int a, b, c; a = getch(); b = getch(); c = getch(); printf("%d %d %d %d", a, b, c, getch());)", "q\n", "113 13 26 26"},
        {"getche echoes, kbhit sees a waiting key", R"(int k; k = kbhit(); printf("%d", k); printf("%d", getche());)", "x",
         "1x120"},
        {"putch and cputs write without newline translation", R"(putch('a'); cputs("b\r\nc"); printf("%d", putch(200));)", "",
         "ab\nc\310200"},
        {"intdos and int86 return AX and the carry", R"(int ax; ax = intdos(0x3000, 0, 0, 0); printf("%04x %d ", ax, _carry);
            ax = intdos(0x3D00, 0, 0, "none.txt"); printf("%d %d ", ax, _carry); int86(0x10, 0x0E41, 0, 0, 0);)", "", "0005 0 2 1 A"},
        {"peek and poke reach the PSP", R"(unsigned seg; seg = peek(0, 0x21 * 4 + 2); printf("%d %d ", peekb(_ds(), 0), peekb(_ds(), 1));
            pokeb(_ds(), 0x5C, 'Z'); printf("%c %x ", peekb(_ds(), 0x5C), peek(_ds(), 0) == 0x20CD);
            poke(_ds(), 0x5D, 0x4241); printf("%c%c %x", peekb(_ds(), 0x5D), peekb(_ds(), 0x5E), peek(_ds(), 0x5D));)", "",
         "205 32 Z 1 AB 4241"},
        {"time in two words and clock ticks", R"(unsigned t[2]; unsigned low; unsigned a; unsigned b; low = time(t);
            printf("%d %d %d ", low == t[0], t[1] >= 0x5E00, t[1] < 0xF000); a = clock(); b = clock(); printf("%d %d", b - a < 3, time(NULL) - low < 3);)",
         "", "1 1 1 1 1"},
    }, "conio");
}

// A program may define a name the library also defines: the library's module for a function
// the program calls brings no other public function along. (The library's own calls of the
// name then reach the program's definition, as with any C library.)
TEST(Library, AProgramsOwnFunctionReplacesTheLibrarysOfThatName)
{
    struct Case {
        const char* own;   // the program's definitions, after the headers
        const char* body;  // main's body
        std::string expected;
    } cases[] = {
        {"int isxdigit(c) int c; { return 42; }", R"(printf("%d %d", isdigit('5'), isxdigit('a'));)", "1 42"},
        {"char *strrchr(s, c) char *s; int c; { return s; }", R"(printf("%s %s", strchr("abc", 'b'), strrchr("abc", 'c'));)",
         "bc abc"},
        {"void pokeb(s, o, v) unsigned s; unsigned o; int v; { printf(\"own \"); }",
         R"(poke(_ds(), 0x5C, 0x4241); pokeb(_ds(), 0x5C, 'Z'); printf("%x", peek(_ds(), 0x5C));)", "own 4241"},
        {"char *strerror(n) int n; { return \"mine\"; }", R"(errno = 2; perror("x"); printf("%s", strerror(0));)", "mine"},
        {"int fclose(f) char *f; { return 5; }", R"(printf("%d %d", fopen("none.txt", "r") == NULL, fclose(stdin));)", "1 5"},
        {"unsigned ftell(f) char *f; { return 9; }", R"(printf("%d %u", fseek(stdin, 0, SEEK_SET), ftell(stdin));)", "0 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own);
        ScratchDir dir("libc-own");
        write_text(dir / "own.c", std::string(headers) + c.own + "\nmain()\n{\n" + c.body + "\nreturn 0;\n}\n");
        const std::string lib = std::string(TAMRIX_TREE) + "/lib/";
        ASSERT_EQ(run_command({tool("veltacc"), "-q", "own.c", "own.asm"}, "", dir.path()).status, 0);
        ASSERT_EQ(run_command({tool("veltaas"), "own.asm", "own.obj"}, "", dir.path()).status, 0);
        CommandResult linked =
            run_command({tool("veltald"), "-o", "OWN.COM", lib + "start.obj", "own.obj", lib + "clib.lib"}, "", dir.path());
        ASSERT_EQ(linked.status, 0) << linked.err;
        CommandResult r = run_command({tool("veltarun"), "--max-instructions", "1000000", "OWN.COM"}, "", dir.path());
        EXPECT_EQ(r.out, c.expected);
    }
}

// DOS.IDE compiles with -w: the headers, with their macros at work, give no warning, and
// neither do the library's own sources.
TEST(Library, MeetsNoWarning)
{
    ScratchDir dir("libc-warnings");
    write_text(dir / "all.c", std::string(headers) +
                                  "main()\n{\n\tint c; unsigned u; char *p;\n\tc = getc(stdin); putc(c, stdout);"
                                  " u = UINT_MAX; c = INT_MIN + CHAR_MAX + SCHAR_MIN + UCHAR_MAX;\n"
                                  "\tc = open(\"f\", O_RDONLY | O_BINARY | O_CREAT); p = NULL; assert(c != EOF);"
                                  " fseek(stdin, 0, SEEK_END); errno = EBADF + ENOENT;\n\treturn EXIT_SUCCESS;\n}\n");
    std::vector<std::string> sources{(dir / "all.c").string()};
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TAMRIX_SOURCE_DIR) + "/lib/src"))
        if (entry.path().extension() == ".c")
            sources.push_back(entry.path().string());
    ASSERT_GT(sources.size(), 100u);
    for (const std::string& source : sources) {
        CommandResult r = run_command({tool("veltacc"), "-q", "-w", source, "/dev/null"}, "", dir.path());
        EXPECT_EQ(r.err.find("Warning:"), std::string::npos) << r.err;
    }
}

// Every module of the library holds at most one public function: shared tables stand in
// modules of their own, with no function.
TEST(Library, EachModuleHoldsOnePublicFunctionAtMost)
{
    std::string bytes = read_text(std::string(TAMRIX_TREE) + "/lib/clib.lib");
    auto span = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::vector<link::Module> modules = link::read_modules(span, "clib.lib");
    ASSERT_GT(modules.size(), 130u);
    for (const link::Module& module : modules) {
        if (module.name == "runtime.asm")
            continue;  // the compiler's helpers: every compiled module names all of them
        std::vector<std::string> functions;
        for (const link::PublicDef& symbol : module.publics)
            if (symbol.segment >= 0 && module.segments[symbol.segment].class_name == "CODE")
                functions.push_back(symbol.name);
        EXPECT_LE(functions.size(), 1u) << module.name << ": " << ::testing::PrintToString(functions);
    }
}

}  // namespace
}  // namespace velta::test
