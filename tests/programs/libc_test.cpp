// The C library function by function: each case is the body of a main() compiled with every
// header, run in veltarun on its own input; the output expected is what the C conventions give.
#include "programs.h"

#include <filesystem>

namespace velta::test {
namespace {

struct LibCase {
    const char* name;
    const char* body;      // declarations and statements of main()
    std::string input;     // standard input
    std::string expected;  // standard output, newlines as the program writes them (before CR LF)
    int status = 0;
};

const char* headers =
    "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <ctype.h>\n";

// Compiles and runs one case in `dir`; returns what it printed, or why it could not run.
CommandResult run_case(const LibCase& c, const ScratchDir& dir)
{
    write_text(dir / "case.c", std::string(headers) + "main()\n{\n" + c.body + "\nreturn 0;\n}\n");
    const std::string lib = std::string(TAMRIX_TREE) + "/lib/";
    const std::vector<std::vector<std::string>> steps = {
        {tool("veltacc"), "-q", "case.c", "case.asm"},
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

}  // namespace
}  // namespace velta::test
