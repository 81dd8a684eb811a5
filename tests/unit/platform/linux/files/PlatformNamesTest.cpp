// DOS names to host files: letter case, code pages, no way out of a drive,
// the NUL device, and the spelling of what the program creates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PlatformTestSupport.h"
#include "CaseNames.h"

namespace platformtest {
namespace {

// Opens, creates and probes DOS names against scratch directories mapped as drives, then checks
// which host file each name reached or which error number came back. The helpers bind a name to a
// fresh file variable, act on it and close it again, so no file stays open between steps. What
// does carry over is the open mode and the remembered source name, which decides how a later
// create spells its file. The order of opens and creates within a test is therefore part of what
// it checks.
class NamesTest : public PlatformTest {
  protected:
    std::string a;

    void SetUp() override {
        PlatformTest::SetUp();
        a = Fixed('A', "a");
        hostcontrol::SetCurrentDrive('A');
    }

    // What the DOS name opens (read in mode 0): the host file's content, or
    // "error N".
    std::string Opened(const std::string& dosName) {
        FileVar file{};
        BindName(file, Ref(dosName));
        // The mode outlives this call, and a successful open in it also makes the file the
        // remembered source. A test about the spelling of created names has to allow for that.
        SetOpenMode(OpenReadOnly);
        uint16_t result = OpenFile(file, 1);
        if (result != 0) return "error " + std::to_string(result);
        char buffer[256] = {};
        uint16_t done = 0;
        uint32_t bytes = 0;
        // With a record size of 1, records and bytes are the same count, so one call returns up to
        // 256 bytes. Contents in these tests must stay within that.
        EXPECT_EQ(ReadRecords(file, buffer, sizeof buffer, done, bytes), 0);
        EXPECT_EQ(CloseFile(file), 0);
        return std::string(buffer, bytes);
    }

    // Leaves an empty file behind, and empties one that already exists. The result is that of the
    // create; after a failure there is nothing to close.
    uint16_t Create(const std::string& dosName) {
        FileVar file{};
        BindName(file, Ref(dosName));
        uint16_t result = CreateFile(file, 1);
        if (result == 0) {
            EXPECT_EQ(CloseFile(file), 0);
        }
        return result;
    }

    bool Probe(const std::string& dosName) {
        // c_str() ends at the first NUL byte, so a name with a NUL inside reaches the probe cut
        // short. Tests of such names go through Opened instead.
        return DirectOpenProbe(reinterpret_cast<const unsigned char*>(dosName.c_str()));
    }
};

struct CaseRule {
    const char* Why;
    std::vector<std::string> HostNames; // each file holds its own name
    const char* DosName;
    // What Opened must return: the name of the chosen host file, or a text such as "error 2" when
    // nothing may match.
    const char* Opens;
};

// WithParamInterface adds the rows to the existing fixture, so NamesTest itself stays usable with
// plain TEST_F.
class CaseRulesTest : public NamesTest, public ::testing::WithParamInterface<CaseRule> {};

TEST_P(CaseRulesTest, PicksTheHostFile) {
    const CaseRule& rule = GetParam();
    for (const std::string& name : rule.HostNames) WriteHost(a + "/" + name, name);
    EXPECT_EQ(Opened(rule.DosName), rule.Opens) << rule.Why;
}

// Byte order puts capitals before small letters: of report.TXT and Report.txt the second wins, as
// 'R' is 0x52 and 'r' 0x72. In code page 437 the byte 0x84 is a small a with umlaut, C3 A4 in
// UTF-8; the capital is C3 84, and since only ASCII letters fold, that row ends in error 2.
const CaseRule CaseRules[] = {
    {"the single case-insensitive match", {"report.txt"}, "A:\\REPORT.TXT", "report.txt"},
    {"the name as typed, lower case", {"Report.Txt"}, "a:\\report.txt", "Report.Txt"},
    {"an exact match wins", {"report.txt", "REPORT.TXT", "Report.txt"}, "A:\\REPORT.TXT", "REPORT.TXT"},
    {"several matches: the first in byte order", {"report.TXT", "Report.txt"}, "A:\\REPORT.TXT", "Report.txt"},
    {"byte order of three", {"rEPORT.TXT", "report.txt", "RePort.txt"}, "A:\\REPORT.TXT", "RePort.txt"},
    {"only the name matched counts", {"report.txt", "report.txt.bak"}, "A:\\REPORT.TXT.BAK", "report.txt.bak"},
    {"code page 437 against UTF-8", {"\xC3\xA4rger.txt"}, "A:\\\x84RGER.TXT", "\xC3\xA4rger.txt"},
    {"no case folding beyond ASCII", {"\xC3\x84rger.txt"}, "A:\\\x84RGER.TXT", "error 2"},
    {"a host name that is not UTF-8 matches nothing", {"\x84rger.txt"}, "A:\\\x84RGER.TXT", "error 2"},
    {"box and Greek characters", {"\xE2\x95\x94\xCE\xB1.txt"}, "A:\\\xC9\xE0.TXT", "\xE2\x95\x94\xCE\xB1.txt"},
};

INSTANTIATE_TEST_SUITE_P(Rules, CaseRulesTest, ::testing::ValuesIn(CaseRules),
                         [](const auto& info) { return casenames::CaseName(info.index, info.param.Why); });

TEST_F(NamesTest, DirectoriesOnTheWayAreMatchedTheSameWay) {
    scratch.Dir("a/Data/Sub");
    WriteHost(a + "/Data/Sub/x.txt", "deep");
    EXPECT_EQ(Opened("A:\\DATA\\SUB\\X.TXT"), "deep");
    EXPECT_EQ(Opened("a:\\data\\sub\\x.txt"), "deep");
    EXPECT_TRUE(Probe("A:\\DATA\\SUB\\X.TXT"));
}

TEST_F(NamesTest, DotDotNeverLeavesTheDrive) {
    WriteHost(scratch / "outside.txt", "secret");
    WriteHost(a + "/outside.txt", "inside");
    EXPECT_EQ(Opened("A:\\..\\outside.txt"), "inside");
    EXPECT_EQ(Opened("A:\\..\\..\\..\\outside.txt"), "inside");
    // With the inner file gone, a lookup that climbed out of the drive would return "secret";
    // error 2 shows that ".." at the root stays at the root.
    unlink((a + "/outside.txt").c_str());
    EXPECT_EQ(Opened("A:\\..\\outside.txt"), "error 2");
    EXPECT_FALSE(Probe("A:\\..\\OUTSIDE.TXT"));
    EXPECT_EQ(Create("A:\\..\\made.txt"), 0);
    EXPECT_TRUE(Exists(a + "/MADE.TXT"));
    EXPECT_FALSE(Exists(scratch / "MADE.TXT"));
}

TEST_F(NamesTest, ANameHoldingANulByteNeverResolves) {
    WriteHost(a + "/x", "x");
    // The explicit lengths keep the NUL in the string: without the 6 it would end as A:\x, a file
    // that exists. A NUL in the last part gives error 2, one in a directory part error 3.
    EXPECT_EQ(Opened(std::string("A:\\x\0y", 6)), "error 2");
    EXPECT_EQ(MakeDirectory(Ref(std::string("A:\\d\0", 5))), DosPathNotFound);
    EXPECT_EQ(Opened(std::string("A:\\x\0\\x", 7)), "error 3");
}

TEST_F(NamesTest, SymbolicLinksInsideADriveAreFollowed) {
    scratch.Dir("a/real");
    WriteHost(a + "/real/f.txt", "via link");
    ASSERT_EQ(symlink("real", (a + "/alias").c_str()), 0);
    EXPECT_EQ(Opened("A:\\ALIAS\\F.TXT"), "via link");
}

TEST_F(NamesTest, MissingPiecesGiveTheirErrorNumbers) {
    scratch.Dir("a/data");
    WriteHost(a + "/data/file.txt", "x");
    // A mapped drive whose host directory is missing answers 152, not ready, while the unmapped Q:
    // answers 15.
    hostcontrol::MapFloppyDrive('B', scratch / "no-such-disk");
    EXPECT_EQ(Opened("A:\\DATA\\NONE.TXT"), "error 2");
    EXPECT_EQ(Opened("A:\\NODIR\\FILE.TXT"), "error 3");
    EXPECT_EQ(Opened("A:\\DATA\\FILE.TXT\\X"), "error 3"); // a file on the way
    EXPECT_EQ(Opened("A:\\DATA"), "error 5");              // a directory where a file was wanted
    EXPECT_EQ(Opened("A:\\DATA\\"), "error 5");
    EXPECT_EQ(Opened("A:\\"), "error 5");
    EXPECT_EQ(Opened("Q:\\X.TXT"), "error 15");
    EXPECT_EQ(Opened("B:\\X.TXT"), "error 152");
    EXPECT_EQ(Create("Q:\\X.TXT"), DosInvalidDrive);
    EXPECT_EQ(Create("B:\\X.TXT"), DosDriveNotReady);
    EXPECT_EQ(Create("A:\\NODIR\\X.TXT"), DosPathNotFound);
    EXPECT_EQ(Create("A:\\DATA"), DosAccessDenied);
    EXPECT_EQ(MakeDirectory(Ref("Q:\\D")), DosInvalidDrive);
    EXPECT_EQ(MakeDirectory(Ref("B:\\D")), DosDriveNotReady);
    EXPECT_EQ(MakeDirectory(Ref("A:\\NODIR\\D")), DosPathNotFound);
    EXPECT_EQ(MakeDirectory(Ref("A:\\DATA")), DosAccessDenied);
    EXPECT_EQ(MakeDirectory(Ref("A:\\data\\FILE.TXT")), DosAccessDenied);
    EXPECT_EQ(MakeDirectory(Ref("A:\\")), DosAccessDenied);
    EXPECT_EQ(MakeDirectory(Ref("A:\\DATA\\NEW")), 0);
    EXPECT_TRUE(Exists(a + "/data/NEW"));
}

TEST_F(NamesTest, DirectOpenProbeAnswersForFilesOnly) {
    scratch.Dir("a/data");
    WriteHost(a + "/data/file.txt", "x");
    // Without write permission, a probe that asked for write access would be refused, at least for
    // a user other than root.
    chmod((a + "/data/file.txt").c_str(), 0444);
    EXPECT_TRUE(Probe("A:\\DATA\\FILE.TXT"));
    EXPECT_TRUE(Probe("a:data\\file.txt"));
    EXPECT_FALSE(Probe("A:\\DATA"));
    EXPECT_FALSE(Probe("A:\\DATA\\"));
    EXPECT_FALSE(Probe("A:\\"));
    EXPECT_FALSE(Probe(""));
    EXPECT_FALSE(Probe("A:\\DATA\\NONE.TXT"));
    EXPECT_FALSE(Probe("Q:\\X"));
}

TEST_F(NamesTest, DirectOpenProbeLeavesTheFileLayerAlone) {
    WriteHost(a + "/source.txt", "s");
    WriteHost(a + "/other.txt", "o");
    Fixed('B', "b");
    FileVar source{};
    BindName(source, Ref("A:\\SOURCE.TXT"));
    SetOpenMode(OpenReadOnly);
    ASSERT_EQ(OpenFile(source, 1), 0);
    ASSERT_EQ(CloseFile(source), 0);
    // Differs from the mode of the open above, so a probe that set read-only mode and left it
    // would show.
    SetOpenMode(OpenReadWrite);
    EXPECT_TRUE(Probe("A:\\OTHER.TXT"));
    EXPECT_EQ(OpenMode(), OpenReadWrite);
    // The remembered source is still source.txt, not other.txt.
    ASSERT_EQ(Create("B:\\OTHER.TXT"), 0);
    ASSERT_EQ(Create("B:\\SOURCE.TXT"), 0);
    // The spelling on disk tells what is remembered: had the probe replaced the source, this file
    // would be other.txt.
    EXPECT_TRUE(Exists(scratch / "b/OTHER.TXT"));
    EXPECT_TRUE(Exists(scratch / "b/source.txt"));
}

TEST_F(NamesTest, NulOpensAsTheNullDeviceInEveryExistingDirectory) {
    scratch.Dir("a/data");
    EXPECT_TRUE(Probe("A:\\DATA\\nul"));
    EXPECT_TRUE(Probe("A:\\DATA\\NUL.TXT"));
    EXPECT_TRUE(Probe("A:nul"));
    EXPECT_TRUE(Probe("A:\\NUL"));
    EXPECT_FALSE(Probe("A:\\NODIR\\nul"));
    EXPECT_FALSE(Probe("A:\\DATA\\NULL"));
    EXPECT_FALSE(Probe("Q:\\nul"));

    FileVar device{};
    BindName(device, Ref("A:\\DATA\\nul"));
    SetOpenMode(OpenReadWrite);
    ASSERT_EQ(OpenFile(device, 128), 0);
    char block[128] = {1};
    uint16_t done = 0;
    EXPECT_EQ(WriteRecords(device, block, 1, done), 0);
    EXPECT_EQ(done, 1);
    // Starts at 7 so that the 0 below must come from the read: the null device is at its end at
    // once, without an error.
    uint32_t bytes = 7;
    EXPECT_EQ(ReadRecords(device, block, 1, done, bytes), 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(CloseFile(device), 0);
    EXPECT_EQ(Opened("A:\\NODIR\\NUL"), "error 3");
    EXPECT_FALSE(Exists(a + "/data/nul"));
}

class CreatedNamesTest : public NamesTest {
  protected:
    std::string b;
    void SetUp() override {
        NamesTest::SetUp();
        b = Fixed('B', "b");
    }
    // Closes the file again, since the source is remembered past the close. A failed ASSERT leaves
    // only this helper, not the calling test.
    void OpenSource(const std::string& dosName, uint8_t mode) {
        FileVar file{};
        BindName(file, Ref(dosName));
        SetOpenMode(mode);
        ASSERT_EQ(OpenFile(file, 1), 0);
        ASSERT_EQ(CloseFile(file), 0);
    }
};

TEST_F(CreatedNamesTest, ANewNameIsWrittenAsTheProgramWroteIt) {
    EXPECT_EQ(Create("b:\\new.txt"), 0); // expanded, so upper case
    EXPECT_TRUE(Exists(b + "/NEW.TXT"));
    EXPECT_EQ(MakeDirectory(Ref("B:\\DOCS")), 0);
    EXPECT_TRUE(Exists(b + "/DOCS"));
}

TEST_F(CreatedNamesTest, TheSourceNameKeepsTheSourceSpelling) {
    WriteHost(a + "/report.txt", "r");
    OpenSource("A:\\REPORT.TXT", OpenReadOnly);
    EXPECT_EQ(Create("B:\\REPORT.TXT"), 0);
    EXPECT_TRUE(Exists(b + "/report.txt"));
    EXPECT_FALSE(Exists(b + "/REPORT.TXT"));
    EXPECT_EQ(Create("B:\\OTHER.TXT"), 0);
    EXPECT_TRUE(Exists(b + "/OTHER.TXT"));
}

TEST_F(CreatedNamesTest, OnlyAnOpenInReadOnlyModeMakesTheSource) {
    WriteHost(a + "/report.txt", "r");
    WriteHost(a + "/Notes.txt", "n");
    OpenSource("A:\\REPORT.TXT", OpenReadOnly);
    OpenSource("A:\\NOTES.TXT", OpenReadWrite); // the target side
    EXPECT_TRUE(Probe("A:\\NOTES.TXT"));
    FileVar device{};
    BindName(device, Ref("A:\\nul"));
    // Read-only mode alone does not make a source: the null device opened this way must leave
    // report.txt remembered.
    SetOpenMode(OpenReadOnly);
    ASSERT_EQ(OpenFile(device, 1), 0); // DirExists's probe
    ASSERT_EQ(CloseFile(device), 0);
    EXPECT_EQ(Create("B:\\NOTES.TXT"), 0);
    EXPECT_EQ(Create("B:\\REPORT.TXT"), 0);
    EXPECT_TRUE(Exists(b + "/NOTES.TXT"));
    EXPECT_TRUE(Exists(b + "/report.txt"));
}

TEST_F(CreatedNamesTest, CreatingAnExistingNameEmptiesThatFileUnderItsOwnSpelling) {
    WriteHost(b + "/Report.TXT", "old contents");
    EXPECT_EQ(Create("B:\\REPORT.TXT"), 0);
    EXPECT_EQ(ReadHost(b + "/Report.TXT"), "");
    // Host names are case-sensitive, so this shows that no second file appeared beside Report.TXT.
    EXPECT_FALSE(Exists(b + "/REPORT.TXT"));
}

TEST_F(CreatedNamesTest, ResetFilesForgetsTheSource) {
    WriteHost(a + "/report.txt", "r");
    OpenSource("A:\\REPORT.TXT", OpenReadOnly);
    // Without this call the create below would make report.txt, the source's spelling.
    hostcontrol::ResetFiles();
    EXPECT_EQ(Create("B:\\REPORT.TXT"), 0);
    EXPECT_TRUE(Exists(b + "/REPORT.TXT"));
}

}  // namespace
}  // namespace platformtest
