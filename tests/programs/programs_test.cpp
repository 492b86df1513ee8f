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
struct ExtendedCase {
    const char* name;
    const char* source;
    const char* output;  // what the program prints; nullptr: the compiler must refuse it
    const char* errors;  // the compiler's diagnostics
};

// Builds each program with -x and runs it (bounded); checks its output or the refusal.
void check_extended_programs(const std::vector<ExtendedCase>& cases)
{
    const std::string lib = std::string(TAMRIX_TREE) + "/lib/";
    for (const ExtendedCase& k : cases) {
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
        EXPECT_EQ(r.out, dos_text(k.output)) << "expected:\n" << k.output << "\nsaw:\n" << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST(Programs, ExtendedDeclarationsAtRunTime)
{
    const std::vector<ExtendedCase> cases = {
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
    check_extended_programs(cases);
}


// The arithmetic of the extended language, each program built with -x and run: long in all its
// operations and conversions, C's promotions and conversions, the grouping and values of the
// logical operators, constants typed as C types them, + and - on pointers counting elements.
// The last cases are what the differential check against gcc once found.
TEST(Programs, ExtendedArithmeticAtRunTime)
{
    const std::vector<ExtendedCase> cases = {
        {"long: every operator, signed and unsigned",
         "#include <stdio.h>\n"
         "void show(long v) { printf(\"%u %u\\n\", (unsigned)(v >> 16), (unsigned)v); }\n"
         "int main(void) {\n"
         "  long a = 70000, b = -5;\n"
         "  unsigned long u = 4000000000ul;\n"
         "  show(a * b); show(a / 7); show(-a % 3); show(a + b); show(a - 70001);\n"
         "  show(a & 0xFF00FF); show(a | 1); show(a ^ -1L); show(~b); show(-a);\n"
         "  show(a << 9); show(b >> 1); show(u >> 20); show(u / 7); show(u % 1000);\n"
         "  printf(\"%d %d %d %d %d %d\\n\", a > b, a < b, b <= -5, u > a, u == 4000000000ul, a != 70000);\n"
         "  printf(\"%d %d\\n\", (long)-1 < 1, -1L < 1ul);\n"
         "  return 0;\n"
         "}\n",
         "65530 43216\n0 10000\n65535 65535\n1 4459\n65535 65535\n"
         "1 112\n1 4465\n65534 61071\n0 4\n65534 61072\n"
         "546 57344\n65535 65533\n0 3814\n8719 20187\n0 0\n"
         "1 0 1 1 1 0\n1 0\n", ""},
        {"long: objects of every kind, arguments, results, conversions",
         "#include <stdio.h>\n"
         "struct s { char c; long v; int k; };\n"
         "long arr[4] = { 1, -2, 65536L, 0x7FFFFFFF };\n"
         "void show(long v) { printf(\"%u %u\\n\", (unsigned)(v >> 16), (unsigned)v); }\n"
         "long mix(int i, long l, unsigned char c) { return i * l - c; }\n"
         "long square(int x) { return (long)x * x; }\n"
         "unsigned char low(long v) { return v; }\n"
         "int main(void) {\n"
         "  struct s x, *p = &x;\n"
         "  long *lp = arr;\n"
         "  char ch = -3;\n"
         "  unsigned char uc = 250;\n"
         "  unsigned u = 65535;\n"
         "  int i = 2;\n"
         "  x.v = 123456; p->v *= 3; show(x.v);\n"
         "  arr[i] -= 7; show(arr[2]);\n"
         "  arr[i + 1]++; show(arr[3]);\n"
         "  show(++arr[0]); show(arr[0]--); show(arr[0]);\n"
         "  show(lp[1]); show(*(lp + 2));\n"
         "  show(ch); show(uc); show(u); show(u + 1L); show(i ? 1L : u);\n"
         "  show(mix(-3, 100000, 200)); show(square(300)); printf(\"%d\\n\", low(0x12345L));\n"
         "  i = x.v; printf(\"%d %d\\n\", i, (char)x.v);\n"
         "  if (x.v) printf(\"true\\n\");\n"
         "  while (x.v > 370000) x.v -= 100;\n"
         "  show(x.v);\n"
         "  return (int)(arr[1] + 2);\n"
         "}\n",
         "5 42688\n0 65529\n32768 0\n0 2\n0 2\n0 1\n65535 65534\n0 65529\n"
         "65535 65533\n0 250\n0 65535\n1 0\n0 1\n"
         "65531 27480\n1 24464\n69\n-22848 -64\ntrue\n5 42288\n", ""},
        {"constants typed as C types them",
         "#include <stdio.h>\n"
         "int main(void) {\n"
         "  int i = -1;\n"
         "  unsigned n = 1;\n"
         "  printf(\"%d %d %d %d\\n\", i < 40000, i < 0xFFFF, i < 65535, 0x7FFF > -1);\n"
         "  printf(\"%d %d %d\\n\", i < 5u, 5 > -1, (int)sizeof(40000));\n"
         "  printf(\"%d %d %d\\n\", (int)sizeof(1l), (int)sizeof(0xFFFFu), (int)sizeof(0x10000));\n"
         "  printf(\"%d %d\\n\", (-2 << n) < 0, -32768 < 0);\n"
         "  return 0;\n"
         "}\n",
         "1 0 1 1\n0 1 4\n4 2 4\n1 1\n", ""},
        {"promotions, usual conversions and >> of a signed value",
         "#include <stdio.h>\n"
         "int main(void) {\n"
         "  char a = 100, b = 100, m = -1;\n"
         "  unsigned char uc = 200, small = 3, big = 5;\n"
         "  int i = -8;\n"
         "  unsigned u = 65535;\n"
         "  printf(\"%d %d %d %d\\n\", a + b, (small - big) < 0, uc > m, (uc | m));\n"
         "  printf(\"%d %d %u %u\\n\", i >> 1, i >> 3, u >> 15, u + 1);\n"
         "  printf(\"%d %d %d\\n\", m >> 4, (a + 27) / 2, -uc);\n"
         "  return 0;\n"
         "}\n",
         "200 1 1 -1\n-4 -1 1 0\n-1 63 -200\n", ""},
        {"&& || ! and ?: group as in C and give 0 or 1",
         "#include <stdio.h>\n"
         "int main(void) {\n"
         "  int a = 0, b = 5, c = 1;\n"
         "  long l = 65536;\n"
         "  printf(\"%d %d %d\\n\", 5 && 7, 0 || 7, b && l);\n"
         "  printf(\"%d %d\\n\", a && b || c, a || b && c);\n"
         "  printf(\"%d %d\\n\", a && b ? 3 : 4, b || a ? 3 : 4);\n"
         "  printf(\"%d %d %d\\n\", !l, !!b, a ? 1 : b ? 2 : 3);\n"
         "  printf(\"%d %d\\n\", b & 4 == 4, (b & 4) == 4);\n"
         "  return 0;\n"
         "}\n",
         "1 1 1\n1 1\n4 3\n0 1 2\n1 1\n", ""},
        {"+ and - on pointers count elements of every size",
         "#include <stdio.h>\n"
         "struct rec { int a; long b; char c; };\n"
         "struct rec table[4];\n"
         "long longs[3];\n"
         "int main(void) {\n"
         "  struct rec *p = table, *q;\n"
         "  long *lp = longs;\n"
         "  int ints[5], *ip = ints, k = 2;\n"
         "  int i;\n"
         "  for (i = 0; i < 4; i++) table[i].a = i * 10;\n"
         "  q = p + 3;\n"
         "  printf(\"%d %d %d\\n\", q->a, (p + k)->a, (int)(q - p));\n"
         "  q--; p++; ++p;\n"
         "  printf(\"%d %d %d\\n\", q->a, p->a, (int)(&table[3] - p));\n"
         "  *(lp + 2) = 77; lp += 1; lp[1]++;\n"
         "  printf(\"%d %d\\n\", (int)longs[2], (int)((char *)(lp + 1) - (char *)longs));\n"
         "  ip = k + ip; *ip = 9;\n"
         "  printf(\"%d %d\\n\", ints[2], (int)(ip - ints));\n"
         "  return 0;\n"
         "}\n",
         "30 20 3\n20 20 1\n78 8\n9 2\n", ""},
        {"found by the check against gcc: the value below a long operation, !, ?: of chars",
         "#include <stdio.h>\n"
         "char m = -1;\n"
         "unsigned char z = 0;\n"
         "long l = 0, d = 2;\n"
         "long pick(long q) { return (q ? 0 : 1) ? m : !z; }\n"
         "int main(void) {\n"
         "  int x = 8;\n"
         "  long r;\n"
         "  r = pick(0);\n"
         "  printf(\"%d %d\\n\", (int)(r >> 16), (int)r);\n"
         "  x <<= !l / d & 15;\n"
         "  printf(\"%d %d\\n\", x, (int)((long)65535 >> 16));\n"
         "  printf(\"%d %d\\n\", x + (int)(l + d), (1000 ? m : z) < 0);\n"
         "  printf(\"%d\\n\", (int)z <= !65535u);\n"
         "  printf(\"%d\\n\", (unsigned char)((unsigned)32768 || z) && 1);\n"
         "  printf(\"%d\\n\", (unsigned)32768 ^ z || 0);\n"
         "  return 0;\n"
         "}\n",
         "-1 -1\n8 0\n10 1\n1\n1\n1\n", ""},
        {"found by the check against gcc: a word cast to char is tested by its low byte",
         "#include <stdio.h>\n"
         "unsigned g = 0x1200, h = 0x0300;\n"
         "long big = 0x10000L;\n"
         "int main(void) {\n"
         "  printf(\"%d %d %d\\n\", (char)(g ^ h) && 40000u, (char)(g | h) ? 256 : 7, !(char)(g + h));\n"
         "  if ((unsigned char)(g ^ h)) printf(\"low byte set\\n\"); else printf(\"low byte 0\\n\");\n"
         "  printf(\"%d\\n\", (char)(int)(big | 0x100) ? 1 : 0);\n"
         "  return 0;\n"
         "}\n",
         "0 7 1\nlow byte 0\n0\n", ""},
        {"long: errors",
         "long l;\nint *p;\nlong long ll;\nint main(void) { p = p + l; return (int)(l * p); }\n", nullptr,
         "t.c(3): Incorrect declaration\nt.c(4): Illegal pointer operation\n"},
        {"structures as values: assigned, passed and returned as copies",
         "#include <stdio.h>\n"
         "struct pt { int x, y; char tag; };\n"
         "struct pt a = { 1, 2, 'a' }, b, arr[3];\n"
         "struct pt make(int x, int y) { struct pt p; p.x = x; p.y = y; p.tag = 'm'; return p; }\n"
         "int sum(struct pt p) { p.x += 100; return p.x + p.y; }\n"
         "struct pt swap(struct pt p) { int t = p.x; p.x = p.y; p.y = t; return p; }\n"
         "int main(void) {\n"
         "  struct pt *q = &arr[1], c;\n"
         "  b = a; b.x = 10;\n"
         "  printf(\"%d %d %c %d\\n\", b.x, b.y, b.tag, a.x);\n"
         "  arr[1] = b;\n"
         "  printf(\"%d %d\\n\", q->x, (int)(&arr[2] - q));\n"
         "  c = make(3, 4);\n"
         "  printf(\"%d %d %c %d %d\\n\", c.x, c.y, c.tag, sum(c), c.x);\n"
         "  printf(\"%d\\n\", make(7, 8).y);\n"
         "  c = swap(c);\n"
         "  arr[0] = arr[1] = a;\n"
         "  printf(\"%d %d %d %d %d\\n\", c.x, c.y, arr[0].x, arr[1].x, (c = a).y);\n"
         "  *q = make(5, 6);\n"
         "  printf(\"%d\\n\", arr[1].y);\n"
         "  return 0;\n"
         "}\n",
         "10 2 a 1\n10 1\n3 4 m 107 3\n8\n4 3 1 1 2\n6\n", ""},
        {"structures: the wrong kind of value, a call of what is no function",
         "struct pt { int x, y; } a;\nstruct other { int x, y; } o;\n"
         "int takes(int *p) { return *p; }\nint val(struct pt p) { return p.x; }\n"
         "int main(void) {\n  int i = 0;\n  a = o;\n  takes(a);\n  val(&a);\n  val(i);\n  i();\n  return a;\n}\n",
         nullptr,
         "t.c(7): Type clash\nt.c(8): Type clash\nt.c(9): Type clash\nt.c(10): Type clash\n"
         "t.c(11): Call of a non-function\nt.c(12): Type clash\n"},
        {"structure results: each call's its own value as an argument, in a member read, nested, recursive",
         "#include <stdio.h>\n"
         "struct s { int a; char c; int arr[2]; long l; };\n"
         "struct w { int k; struct s in; };\n"
         "struct s f(int n) { struct s r; r.a = n; r.c = n + 1; r.arr[0] = n * 2; r.arr[1] = n * 3; r.l = n * 100000L; return r; }\n"
         "struct w fw(int n) { struct w r; r.k = n; r.in = f(n + 10); return r; }\n"
         "int k(void) { return f(7).a; }\n"
         "int g(struct s x, struct s y) { return x.a * 100 + y.a; }\n"
         "int h(struct s x, int v) { return x.a * 100 + v; }\n"
         "struct s pass(struct s x) { return x; }\n"
         "struct s two(struct s x, struct s y) { struct s r; r = x; r.a = x.a * 10 + y.a; return r; }\n"
         "struct s tri(int n) { if (n == 0) return f(1); return two(tri(n - 1), f(n + 1)); }\n"
         "int main(void) {\n"
         "  printf(\"%d %d %d\\n\", g(f(1), f(2)), h(f(1), k()), g(f(1), f(f(2).a + 1)));\n"
         "  printf(\"%d %d\\n\", g(pass(pass(f(4))), pass(f(5))), g(fw(1).in, fw(2).in));\n"
         "  printf(\"%d %d %d %d\\n\", f(1).a + f(2).a, f(3).c - f(1).c, f(1).arr[1] * f(2).arr[0], (f(3)).a - (f(1)).a);\n"
         "  printf(\"%d %d %d\\n\", tri(3).a, g((0, f(8)), f(9)), f(2).l - f(1).l == 100000L);\n"
         "  return 0;\n"
         "}\n",
         "102 107 103\n405 1112\n3 2 12 2\n1234 809 1\n", ""},
        {"an array in a structure result indexed by a call of the same function",
         "#include <stdio.h>\n"
         "struct s { int a; char c[3]; int m[2][2]; struct in { int q; } v[2]; };\n"
         "struct s f(int n) { struct s r; r.a = n; r.c[0] = n; r.c[1] = n + 1; r.c[2] = n + 2; r.m[0][0] = n; r.m[0][1] = n + 1; r.m[1][0] = n + 2; r.m[1][1] = n + 3; r.v[0].q = n * 10; r.v[1].q = n * 20; return r; }\n"
         "int one(void) { return f(9).a - 8; }\n"
         "int g(struct in x, struct in y) { return x.q * 1000 + y.q; }\n"
         "int main(void) {\n"
         "  int i = 1;\n"
         "  printf(\"%d %d %d\\n\", f(1).c[one()], f(2).m[one()][one()], f(3).m[i][one() - 1]);\n"
         "  printf(\"%d %d\\n\", f(4).c[i] + f(5).c[i], g(f(1).v[one()], f(2).v[0]));\n"
         "  return 0;\n"
         "}\n",
         "2 5 5\n11 20020\n", ""},
        {"a member of a structure result is no object: no address, no assignment",
         "struct s { int a; } x;\nstruct s f(void) { return x; }\n"
         "int main(void) {\n  int *p = &f().a;\n  f().a = 3;\n  return *p;\n}\n",
         nullptr, "t.c(4): Invalid '&' operation\nt.c(5): Non-assignable\n"},
        {"a pointer steps by a long's low word",
         "#include <stdio.h>\n"
         "int a[4] = { 5, 6, 7, 8 };\n"
         "int main(void) { long k = 2; int *p = a + k; p -= 1L; printf(\"%d %d\\n\", *p, p[k]); return 0; }\n",
         "6 8\n", ""},
    };
    check_extended_programs(cases);
}

}  // namespace
}  // namespace velta::test
