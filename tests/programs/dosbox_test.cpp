// Runs the same .COM programs in DOSBox, headless, and compares what they write with veltarun's
// output: an independent check of the runner (DOSBox captures DOS handle output only).
#include "programs.h"

#include <cstdlib>
#include <filesystem>

namespace velta::test {
namespace {

TEST(ProgramsInDosbox, SameOutputAsVeltarun)
{
    const char* dosbox = "/usr/bin/dosbox";
    if (!std::filesystem::exists(dosbox))
        GTEST_SKIP() << "dosbox is not installed";
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const Program& program : programs()) {
        if (program.reads_input)
            continue;
        SCOPED_TRACE(program.name);
        ScratchDir dir(std::string("dosbox-") + program.name);
        ASSERT_EQ(build_program(program, dir), "");
        for (const auto& [name, text] : program.files)
            write_text(dir / name, text);
        std::string com = com_name(program);
        std::vector<std::string> argv{tool("veltarun"), (dir / com).string()};
        argv.insert(argv.end(), program.args.begin(), program.args.end());
        CommandResult ours = run_command(argv, "", dir.path());
        std::string tail;
        for (const std::string& arg : program.args)
            tail += " " + arg;
        for (const char* leftover : {"library.tmp", "LIBRARY.TMP"})
            std::filesystem::remove(dir / leftover);
        for (const auto& [name, text] : program.results)
            std::filesystem::remove(dir / name);
        write_text(dir / "dosbox.conf", "[sdl]\nfullscreen=false\n[dosbox]\nmachine=svga_s3\n[cpu]\ncycles=max\n");
        CommandResult theirs = run_command({"/usr/bin/timeout", "120", dosbox, "-conf", (dir / "dosbox.conf").string(),
                                            "-c", "mount c " + dir.path().string(), "-c", "c:", "-c",
                                            com + tail + " > OUT.TXT", "-c", "exit"},
                                           "", dir.path());
        ASSERT_NE(theirs.status, 124) << "DOSBox did not finish in time";
        std::string out;
        for (const char* name : {"OUT.TXT", "out.txt"})
            if (std::filesystem::exists(dir / name))
                out = read_text(dir / name);
        EXPECT_EQ(out, ours.out) << "veltarun:\n" << ours.out << "\nDOSBox:\n" << out;
    }
}

}  // namespace
}  // namespace velta::test
