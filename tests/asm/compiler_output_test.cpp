// What the compiler writes for real programs: veltaas must give the same code and data bytes
// as NASM (`-f obj`) on the same text, translated by the benchmark's translator.
#include <gtest/gtest.h>

#include "asm_test_util.h"

namespace {

using namespace asm_test;

TEST(CompilerOutput, SameBytesAsNasmForEveryProgram)
{
    std::vector<std::filesystem::path> sources;
    for (const char* dir : {"tests/programs", "examples"})
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(TAMRIX_SOURCE_DIR) / dir))
            if (e.path().extension() == ".c")
                sources.push_back(e.path());
    ASSERT_FALSE(sources.empty());
    const std::string bin = std::string(TAMRIX_TREE) + "/bin/";
    const std::string translator = std::string(TAMRIX_SOURCE_DIR) + "/bench/toolchain/asm_to_nasm.py";
    TempDir dir;
    int compared = 0;
    for (const auto& source : sources) {
        std::string asm_file = dir.file("p.asm").string(), err;
        // Some programs exist to show the compiler's diagnostics; only what compiles counts, in
        // the language or else in the extended one.
        if (run(bin + "veltacc -q " + source.string() + " " + asm_file, &err, &dir) != 0 &&
            run(bin + "veltacc -q -x " + source.string() + " " + asm_file, &err, &dir) != 0)
            continue;
        velta::as::AssembleResult ours = velta::as::assemble(
            [&] { auto b = read_file(asm_file); return std::string(b.begin(), b.end()); }(), "p.asm");
        ASSERT_EQ(errors_text(ours), "") << source;
        ASSERT_EQ(run("python3 " + translator + " obj " + asm_file + " > " + dir.file("n.asm").string(), &err, &dir), 0)
            << err;
        ASSERT_EQ(run("nasm -f obj -o " + dir.file("n.obj").string() + " " + dir.file("n.asm").string(), &err, &dir), 0)
            << source << "\n" << err;
        omf_test::Module a = omf_test::read(ours.object);
        omf_test::Module b = omf_test::read(read_file(dir.file("n.obj")));
        for (const auto& seg : a.segdefs)
            EXPECT_EQ(hex(a.image(seg.name)), hex(b.image(seg.name))) << source << " segment " << seg.name;
        ++compared;
    }
    EXPECT_GE(compared, 5);
}

}  // namespace
