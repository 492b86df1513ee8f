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

}  // namespace
}  // namespace velta::test
