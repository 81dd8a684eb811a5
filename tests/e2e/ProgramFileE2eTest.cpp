// The start-up check of the program file: the sealed build runs, a copy with
// one changed byte is refused before anything else happens, and stripping
// the symbols and debug information leaves the seal valid.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/Tmux.h"

namespace {

namespace fs = std::filesystem;

class ProgramFile : public testing::Test {
  protected:
    std::string dir;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "diskhop-seal-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A copy of the built program with the text at 'find' changed in one byte.
    std::string Damaged(const std::string& find) {
        std::string image = Read(e2e::Binary());
        size_t at = image.find(find);
        EXPECT_NE(at, std::string::npos) << find;
        if (at != std::string::npos) image[at + 1] ^= 0x20;
        std::string path = dir + "/diskhop";
        std::ofstream(path, std::ios::binary) << image;
        chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(ProgramFile, TheBuiltProgramPassesItsCheck) {
    e2e::ProcessResult r = e2e::RunProgram({e2e::Binary(), "--version"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Stderr, "");
}

TEST_F(ProgramFile, OneChangedByteIsRefusedWithOneLineAndExitCode120) {
    // Read-only data (the help text) and the code's own texts both count;
    // the check comes before options are even read.
    for (const char* text : {"Usage: diskhop", "the program file is damaged"}) {
        std::string copy = Damaged(text);
        for (const char* option : {"--version", "--help", "--bogus"}) {
            e2e::ProcessResult r = e2e::RunProgram({copy, option});
            EXPECT_EQ(r.ExitCode, 120) << text << " " << option;
            EXPECT_EQ(r.Stdout, "") << text << " " << option;
            if (std::string(text) == "Usage: diskhop")
                EXPECT_EQ(r.Stderr, "diskhop: the program file is damaged; reinstall it.\n");
            else
                EXPECT_EQ(e2e::Lines(r.Stderr).size(), 1u) << r.Stderr;
        }
    }
}

TEST_F(ProgramFile, AnUnchangedCopyElsewherePasses) {
    std::string path = dir + "/copy";
    fs::copy_file(e2e::Binary(), path);
    e2e::ProcessResult r = e2e::RunProgram({path, "--version"});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
}

TEST_F(ProgramFile, StrippingSymbolsAndDebugInformationKeepsTheSeal) {
    if (std::system("command -v strip >/dev/null 2>&1") != 0) GTEST_SKIP() << "strip is not installed";
    // strip, strip --strip-debug, and the form of Debian's packaging tools
    // (dh_strip, and make package's own stripping).
    const std::vector<std::vector<std::string>> forms = {
        {}, {"--strip-debug"}, {"--remove-section=.comment", "--remove-section=.note"},
        {"--strip-unneeded", "--remove-section=.comment", "--remove-section=.note"}};
    for (const std::vector<std::string>& form : forms) {
        std::string stripped = dir + "/stripped";
        std::vector<std::string> command = {"strip"};
        command.insert(command.end(), form.begin(), form.end());
        command.insert(command.end(), {"-o", stripped, e2e::Binary()});
        e2e::ProcessResult s = e2e::RunProgram(command);
        std::string named = form.empty() ? "strip" : "strip " + form[0];
        ASSERT_EQ(s.ExitCode, 0) << named << ": " << s.Stderr;
        ASSERT_LT(fs::file_size(stripped), fs::file_size(e2e::Binary())) << named << " removed nothing";
        e2e::ProcessResult r = e2e::RunProgram({stripped, "--version"});
        EXPECT_EQ(r.ExitCode, 0) << named << ": " << r.Stderr;
        EXPECT_EQ(r.Stderr, "") << named;
        fs::remove(stripped);
    }
}

}  // namespace
