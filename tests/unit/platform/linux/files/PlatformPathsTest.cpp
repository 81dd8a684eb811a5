// ExpandPath and SplitPath as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "PlatformTestSupport.h"
#include "CaseNames.h"

namespace platformtest {
namespace {

struct ExpandCase {
    const char* Input;
    const char* Expected;
};

// Drives for the table: C: current at \WORK\SUB, B: at \WORK, A: and D: at
// their roots.
class ExpandPathTest : public PlatformTest, public ::testing::WithParamInterface<ExpandCase> {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        for (char letter : {'A', 'B', 'C', 'D'}) Fixed(letter, std::string(1, letter));
        hostcontrol::SetCurrentDrive('C');
        hostcontrol::SetCurrentDirectory('C', "\\WORK\\SUB");
        hostcontrol::SetCurrentDirectory('B', "\\WORK");
    }
};

TEST_P(ExpandPathTest, GivesTheFullUpperCasePath) {
    const ExpandCase& c = GetParam();
    EXPECT_EQ(Plain(ExpandPath(Ref(c.Input))), c.Expected) << "input: " << c.Input;
}

const ExpandCase ExpandCases[] = {
    // A drive letter and a colon name the drive; its current directory goes
    // in front of a relative rest.
    {"b:x.dat", "B:\\WORK\\X.DAT"},
    {"b:", "B:\\WORK\\"},
    {"B:", "B:\\WORK\\"},
    {"a:", "A:\\"},
    {"a:\\", "A:\\"},
    {"A:nul", "A:\\NUL"},
    {"A:\\NODIR\\X.TXT", "A:\\NODIR\\X.TXT"},
    {"d:\\backup\\", "D:\\BACKUP\\"},
    {"d:\\backup", "D:\\BACKUP"},
    {"d:report.txt", "D:\\REPORT.TXT"},
    // Without a drive: the current drive and its current directory.
    {"new.txt", "C:\\WORK\\SUB\\NEW.TXT"},
    {"..\\x.dat", "C:\\WORK\\X.DAT"},
    {"\\top.txt", "C:\\TOP.TXT"},
    {"..", "C:\\WORK"},
    {"..\\", "C:\\WORK\\"},
    // "." dropped, ".." never past the root, a trailing backslash kept.
    {"c:\\a\\.\\b", "C:\\A\\B"},
    {"c:\\a\\.", "C:\\A"},
    {"c:\\a\\.\\", "C:\\A\\"},
    {"c:\\a\\..", "C:\\"},
    {"c:\\a\\..\\", "C:\\"},
    {"c:\\..\\..\\etc\\passwd", "C:\\ETC\\PASSWD"},
    {"b:..\\..\\..", "B:\\"},
    {"b:.", "B:\\WORK"},
    {"c:\\a\\b\\", "C:\\A\\B\\"},
    // Doubled backslashes leave no empty component.
    {"c:\\\\a\\\\\\b", "C:\\A\\B"},
    // A slash is a backslash (a Linux user types docs/x.txt).
    {"docs/x.txt", "C:\\WORK\\SUB\\DOCS\\X.TXT"},
    {"c:/docs/../x.txt", "C:\\X.TXT"},
    // Only ASCII letters change case; other characters stay as they are.
    {"a:\\\x84rger.txt", "A:\\\x84RGER.TXT"},
    {"a:\\my file~1.t_t", "A:\\MY FILE~1.T_T"},
    // A lone carriage return is an ordinary character of a name: Enter on an
    // empty line.
    {"\r", "C:\\WORK\\SUB\\\r"},
    {"a:\r", "A:\\\r"},
    // Not a letter before the colon: no drive named.
    {"1:x", "C:\\WORK\\SUB\\1:X"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExpandPathTest, ::testing::ValuesIn(ExpandCases),
                         [](const auto& info) { return casenames::CaseName(info.index, info.param.Input); });

TEST_F(PlatformTest, ExpandPathWithoutACurrentDriveTakesC) {
    EXPECT_EQ(Plain(ExpandPath(Ref("x.txt"))), "C:\\X.TXT");
}

TEST_F(PlatformTest, ExpandPathOfAnUnmappedDriveStillExpands) {
    EXPECT_EQ(Plain(ExpandPath(Ref("q:data\\x"))), "Q:\\DATA\\X");
}

TEST_F(PlatformTest, ExpandPathReturnsMoreThanSeventyNineCharactersForTheCallerToCut) {
    Fixed('C', "c");
    hostcontrol::SetCurrentDrive('C');
    hostcontrol::SetCurrentDirectory('C', "\\" + std::string(40, 'D'));
    std::string name(79, 'n'); // as long as a bound name can be
    Text255 full = ExpandPath(Ref(name));
    std::string expected = "C:\\" + std::string(40, 'D') + "\\" + std::string(79, 'N');
    EXPECT_EQ(Plain(full), expected);
    ShortText<79> path;
    path.Set(full);
    EXPECT_EQ(Plain(path), expected.substr(0, 79));
}

TEST_F(PlatformTest, ExpandPathCutsAtTwoHundredFiftyFiveCharacters) {
    Fixed('C', "c");
    hostcontrol::SetCurrentDrive('C');
    hostcontrol::SetCurrentDirectory('C', "\\" + std::string(200, 'D'));
    Text255 full = ExpandPath(Ref(std::string(200, 'n')));
    EXPECT_EQ(full.Length(), 255);
    EXPECT_EQ(Plain(full).substr(0, 4), "C:\\D");
}

TEST_F(PlatformTest, CurrentDirectoryIsKeptInDosForm) {
    Fixed('B', "b");
    hostcontrol::SetCurrentDrive('B');
    hostcontrol::SetCurrentDirectory('B', "work/sub\\"); // as a test may write it
    EXPECT_EQ(Plain(ExpandPath(Ref("x"))), "B:\\WORK\\SUB\\X");
    hostcontrol::SetCurrentDirectory('B', "\\");
    EXPECT_EQ(Plain(ExpandPath(Ref("x"))), "B:\\X");
}

struct SplitCase {
    const char* Path;
    const char* Dir;
    const char* Name;
    const char* Ext;
};

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, CutsAtTheLastBackslashOrColonAndTheFirstPeriodAfter) {
    const SplitCase& c = GetParam();
    ShortText<67> dir;
    ShortText<8> name;
    ShortText<4> ext;
    dir.Clear();
    name.Clear();
    ext.Clear();
    SplitPath(Ref(c.Path), dir, name, ext);
    EXPECT_EQ(Plain(dir), c.Dir) << c.Path;
    EXPECT_EQ(Plain(name), c.Name) << c.Path;
    EXPECT_EQ(Plain(ext), c.Ext) << c.Path;
}

const std::string LongDir = "C:\\" + std::string(70, 'D') + "\\X.TXT";
const std::string LongDirCut = "C:\\" + std::string(64, 'D');

const SplitCase SplitCases[] = {
    {"A:\\DATA\\REPORT.TXT", "A:\\DATA\\", "REPORT", ".TXT"},
    {"B:\\WORK\\X.DAT", "B:\\WORK\\", "X", ".DAT"},
    {"A:\\REPORT", "A:\\", "REPORT", ""},
    {"A:\\DATA", "A:\\", "DATA", ""}, // a directory typed as a file name
    {"A:REPORT.TXT", "A:", "REPORT", ".TXT"},
    {"A:\\DATA\\", "A:\\DATA\\", "", ""},
    {"A:\\", "A:\\", "", ""},
    {"A:", "A:", "", ""},
    {"A:\\V1.2\\FILE", "A:\\V1.2\\", "FILE", ""},
    {"A:\\ARCHIVE.TAR.GZ", "A:\\", "ARCHIVE", ".TAR"},
    {"A:\\VERYLONGNAME.TEXT", "A:\\", "VERYLONG", ".TEX"},
    {"A:\\.PROFILE", "A:\\", "", ".PRO"},
    {"A:\\REPORT.", "A:\\", "REPORT", "."},
    {"C:\\\r", "C:\\", "\r", ""},
    {"NAME.EXT", "", "NAME", ".EXT"},
    {"", "", "", ""},
    {LongDir.c_str(), LongDirCut.c_str(), "X", ".TXT"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitPathTest, ::testing::ValuesIn(SplitCases),
                         [](const auto& info) { return casenames::CaseName(info.index, info.param.Path); });

}  // namespace
}  // namespace platformtest
