// Compiles, assembles, links and runs every program of the table in veltarun.
#include "programs.h"

namespace velta::test {
namespace {

TEST(Programs, CompileLinkAndRun)
{
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        ScratchDir dir(std::string("program-") + program.name);
        std::string failure = build_program(program, dir);
        ASSERT_EQ(failure, "");
        for (const auto& [name, text] : program.files)
            write_text(dir / name, text);
        std::string input = program.reads_input ? read_text(expectation_path(program, ".in")) : "";
        std::vector<std::string> argv{tool("veltarun"), "--max-instructions", "50000000", (dir / com_name(program)).string()};
        argv.insert(argv.end(), program.args.begin(), program.args.end());
        CommandResult r = run_command(argv, input, dir.path());
        std::string expected = dos_text(read_text(expectation_path(program, ".out")));
        EXPECT_EQ(r.out, expected) << "expected:\n" << expected << "\nsaw:\n" << r.out;
        EXPECT_EQ(r.status, program.status) << r.err;
        EXPECT_EQ(r.err, "");
        for (const auto& [name, text] : program.results)
            EXPECT_EQ(read_text(dir / name), text) << name;
    }
}

// The Compile and Link steps as DOS.IDE runs them, on a program with a misspelt call: the
// compiler's -w names the call and its line, the linker the C name and the source file.
TEST(Programs, AMisspeltFunctionIsNamedWithItsSource)
{
    ScratchDir dir("program-typo");
    write_text(dir / "typo.c", "#include <stdio.h>\nmain()\n{\n\tprinft(\"hi\\n\");\n\treturn 0;\n}\n");
    const std::string lib = std::string(TAMRIX_TREE) + "/lib/";
    CommandResult compiled = run_command({tool("veltacc"), "-q", "-n", "-w", "typo.c", "1.asm"}, "", dir.path());
    EXPECT_EQ(compiled.status, 0);
    EXPECT_EQ(compiled.err, "typo.c(4): Warning: implicit declaration of function: prinft\n");
    ASSERT_EQ(run_command({tool("veltaas"), "1.asm", "2.obj"}, "", dir.path()).status, 0);
    CommandResult linked =
        run_command({tool("veltald"), "-o", "typo.com", lib + "start.obj", "2.obj", lib + "clib.lib"}, "", dir.path());
    EXPECT_NE(linked.status, 0);
    EXPECT_EQ(linked.err, "veltald: undefined function prinft, called from typo.c\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "typo.com"));
}

// Small programs of the extended language, each built with -x and run: what the preprocessor
// made of them shows in what they print. A preprocessor error stops the build at the compiler.
TEST(Programs, ExtendedPreprocessorAtRunTime)
{
    struct Case {
        const char* name;
        const char* source;
        const char* output;  // what the program prints; nullptr: the compiler must refuse it
        const char* errors;  // the compiler's diagnostics
    };
    const Case cases[] = {
        {"names made by ##",
         "#include <stdio.h>\n"
         "#define HANDLER(n) handle_ ## n\n"
         "#define DEFINE(n, v) HANDLER(n)() { return v; }\n"
         "DEFINE(a, 10)\nDEFINE(b, 20)\n"
         "main() { printf(\"%d %d\\n\", HANDLER(a)(), HANDLER(b)()); return 0; }\n",
         "10 20\n", ""},
        {"macros that call macros, at run time",
         "#include <stdio.h>\n"
         "#define ABS(x) ((x) < 0 ? -(x) : (x))\n"
         "#define DIST(a, b) ABS((a) - (b))\n"
         "#define CALL(f, x) f(x)\n"
         "int n = -3;\n"
         "main() { printf(\"%d %d %d\\n\", DIST(n, 4), DIST(4, n), CALL(ABS, n * 2)); return 0; }\n",
         "7 7 6\n", ""},
        {"#if picks code by the predefined macros",
         "#include <stdio.h>\n"
         "#if defined(__VELTA_X__) && __STDC__ == 1 && 40000 > 32767\n"
         "#define WHICH \"standard C, long #if\"\n"
         "#else\n"
         "#define WHICH \"other\"\n"
         "#endif\n"
         "main() { puts(WHICH); return 0; }\n",
         "standard C, long #if\n", ""},
        {"#line sets __LINE__",
         "#include <stdio.h>\n"
         "#line 1000\n"
         "main() { printf(\"%d\\n\",\n __LINE__); return 0; }\n",
         "1001\n", ""},
        {"a preprocessor error stops the build",
         "#if 1 / 0\n#endif\nmain() { return 0; }\n", nullptr, "t.c(1): Division by zero in #if\n"},
    };
    const std::string lib = std::string(TAMRIX_TREE) + "/lib/";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir dir("program-x");
        write_text(dir / "t.c", k.source);
        CommandResult compiled = run_command({tool("veltacc"), "-q", "-x", "t.c", "t.asm"}, "", dir.path());
        EXPECT_EQ(compiled.err, k.errors);
        if (!k.output) {
            EXPECT_EQ(compiled.status, 254);
            continue;
        }
        ASSERT_EQ(compiled.status, 0);
        ASSERT_EQ(run_command({tool("veltaas"), "t.asm", "t.obj"}, "", dir.path()).status, 0);
        ASSERT_EQ(run_command({tool("veltald"), "-o", "T.COM", lib + "start.obj", "t.obj", lib + "clib.lib"}, "",
                              dir.path()).status, 0);
        CommandResult r = run_command({tool("veltarun"), "--max-instructions", "5000000", "T.COM"}, "", dir.path());
        EXPECT_EQ(r.out, dos_text(k.output));
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// Small programs of the extended language's declarations, each built with -x and run: what
// they print shows the types, scopes and initial values the rules give. An error in a
// declaration stops the build at the compiler.
TEST(Programs, ExtendedDeclarationsAtRunTime)
{
    struct Case {
        const char* name;
        const char* source;
        const char* output;  // what the program prints; nullptr: the compiler must refuse it
        const char* errors;  // the compiler's diagnostics
    };
    const Case cases[] = {
        {"typedef, enum and a table of structures",
         "#include <stdio.h>\n"
         "typedef enum { LOW = 1, MID, HIGH = 10 } level;\n"
         "typedef struct { char *name; level lv; int score[2]; } entry;\n"
         "entry table[] = { { \"ann\", MID, { 3, 4 } }, { \"bob\", HIGH }, \"cy\", LOW, 7, 8 };\n"
         "int main(void) {\n"
         "  int i;\n"
         "  for (i = 0; i < sizeof table / sizeof table[0]; i++)\n"
         "    printf(\"%s %d %d %d\\n\", table[i].name, table[i].lv, table[i].score[0], table[i].score[1]);\n"
         "  return sizeof(entry);\n"
         "}\n",
         "ann 2 3 4\nbob 10 0 0\ncy 1 7 8\n", ""},
        {"blocks: scope, shadowing, a fresh value each time a block is entered",
         "#include <stdio.h>\n"
         "int n = 100;\n"
         "int main(void) {\n"
         "  int i, sum = 0;\n"
         "  for (i = 0; i < 3; i++) {\n"
         "    int n = i * 10;\n"
         "    static int calls = 0;\n"
         "    calls++;\n"
         "    {\n"
         "      int n = 1;\n"
         "      sum += n;\n"
         "    }\n"
         "    sum += n;\n"
         "    printf(\"%d %d\\n\", n, calls);\n"
         "  }\n"
         "  printf(\"%d %d\\n\", sum, n);\n"
         "  return 0;\n"
         "}\n",
         "0 1\n10 2\n20 3\n33 100\n", ""},
        {"initialised locals: scalars from any expression, arrays, structures, strings",
         "#include <stdio.h>\n"
         "#include <string.h>\n"
         "struct pt { int x, y; char tag; };\n"
         "int twice(int v) { return 2 * v; }\n"
         "int main(void) {\n"
         "  int a = twice(4) + 1, b = a * a;\n"
         "  int grid[2][3] = { { 1, 2 }, { 3 } };\n"
         "  struct pt p = { 5, 6, 'p' }, q = p;\n"
         "  char word[8] = \"tam\" \"rix\", *rest = word + 3;\n"
         "  q.y = -q.y;\n"
         "  printf(\"%d %d %d %d %d %d\\n\", a, b, grid[0][1], grid[0][2], grid[1][0], grid[1][2]);\n"
         "  printf(\"%d %d %c %d %d %s %s %d\\n\", p.x, p.y, q.tag, q.x, q.y, word, rest, (int)strlen(word));\n"
         "  return 0;\n"
         "}\n",
         "9 81 2 0 3 0\n5 6 p 5 -6 tamrix rix 6\n", ""},
        {"sizeof of types and of expressions not evaluated, casts to type names",
         "#include <stdio.h>\n"
         "typedef char *string;\n"
         "struct node { int v; struct node *next; };\n"
         "int main(void) {\n"
         "  int i = 5;\n"
         "  struct node nodes[4];\n"
         "  string s = \"abc\";\n"
         "  printf(\"%d %d %d %d\\n\", (int)sizeof(struct node), (int)sizeof nodes, (int)sizeof(string), (int)sizeof(i++));\n"
         "  printf(\"%d %d %d %c\\n\", i, (unsigned char)-2, (char)(256 + 'A'), *(string)s);\n"
         "  return 0;\n"
         "}\n",
         "4 16 2 2\n5 254 65 a\n", ""},
        {"31 significant characters, escapes and the library's types",
         "#include <stdio.h>\n"
         "#include <stdlib.h>\n"
         "int counter_of_the_first_kind_here = 1, counter_of_the_second_kind_here = 2;\n"
         "int main(void) {\n"
         "  size_t n = 3;\n"
         "  FILE *out = stdout;\n"
         "  char *buf = malloc(n + 1);\n"
         "  buf[0] = '\\x41'; buf[1] = '\\102'; buf[2] = 'C'; buf[3] = 0;\n"
         "  fprintf(out, \"%s %d %d %d\\n\", buf, counter_of_the_first_kind_here,\n"
         "          counter_of_the_second_kind_here, '\\v' + '\\a');\n"
         "  free(buf);\n"
         "  return 0;\n"
         "}\n",
         "ABC 1 2 18\n", ""},
        {"function pointers: from names, in tables and structures, called both ways",
         "#include <stdio.h>\n"
         "typedef int (*op)(int);\n"
         "int twice(int x) { return 2 * x; }\n"
         "int thrice(int x) { return 3 * x; }\n"
         "char letter(int i) { return 'a' + i; }\n"
         "op table[] = { twice, &thrice };\n"
         "struct entry { char *name; op fn; } entries[] = { { \"two\", twice }, { \"three\", thrice } };\n"
         "op pick(int i) { return i ? thrice : twice; }\n"
         "int apply(op f, int v) { return f(v); }\n"
         "int main(void) {\n"
         "  char (*cf)(int) = letter;\n"
         "  op fp = twice;\n"
         "  int i;\n"
         "  for (i = 0; i < 2; i++)\n"
         "    printf(\"%s %d %d \", entries[i].name, entries[i].fn(5), (*table[i])(7));\n"
         "  fp = thrice;\n"
         "  printf(\"%d %d %d %d %c%c\\n\", fp(2), pick(0)(5), apply(twice, 4), fp == thrice, cf(1), (*cf)(2));\n"
         "  return 0;\n"
         "}\n",
         "two 10 14 three 15 21 6 10 8 1 bc\n", ""},
        {"a redefinition and an initialiser too long stop the build",
         "int x = 1;\nint x = 2;\nint a[2] = { 1, 2, 3 };\nmain() { return 0; }\n", nullptr,
         "t.c(2): Duplicate global: x\nt.c(3): Too many initializers\n"},
        {"a typedef name is not a value; an enumeration constant is not redefined",
         "typedef int T;\nenum { A, B, A };\nmain() { return T; }\n", nullptr,
         "t.c(2): Duplicate global: A\nt.c(3): Improper type of symbol: T\n"},
        {"a call with a prototype needs its arguments",
         "int add(int a, int b) { return a + b; }\nmain() { return add(1); }\n", nullptr,
         "t.c(2): Wrong number of arguments\n"},
    };
    const std::string lib = std::string(TAMRIX_TREE) + "/lib/";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir dir("program-xdecl");
        write_text(dir / "t.c", k.source);
        CommandResult compiled = run_command({tool("veltacc"), "-q", "-x", "t.c", "t.asm"}, "", dir.path());
        EXPECT_EQ(compiled.err, k.errors);
        if (!k.output) {
            EXPECT_EQ(compiled.status, 254);
            continue;
        }
        ASSERT_EQ(compiled.status, 0);
        ASSERT_EQ(run_command({tool("veltaas"), "t.asm", "t.obj"}, "", dir.path()).status, 0);
        ASSERT_EQ(run_command({tool("veltald"), "-o", "T.COM", lib + "start.obj", "t.obj", lib + "clib.lib"}, "",
                              dir.path()).status, 0);
        CommandResult r = run_command({tool("veltarun"), "--max-instructions", "5000000", "T.COM"}, "", dir.path());
        EXPECT_EQ(r.out, dos_text(k.output)) << "expected:\n" << k.output << "\nsaw:\n" << r.out;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace velta::test
