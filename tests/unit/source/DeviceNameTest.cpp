// Device names: NUL is the null device in every directory on both systems,
// never a file to copy from or to; the other DOS device names (CON, AUX,
// PRN, COMn, LPTn) are devices on DOS only, and name host files like any
// other on Linux. A device as the source is "Can't read"; as the target it
// is refused before anything is asked (the disk prompt included) or erased.
#include <string>

#include "control/MainDriver.h"
#include "platform/common/DeviceNames.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"

namespace steps {
namespace {

TEST(DeviceNameTest, TheNamesOfDevicesAndTheirNeighbours) {
    struct {
        const char* Path;
        bool Dos;  // a device on DOS
    } cases[] = {
        {"A:\\NUL", true},        {"a:\\nul.txt", true},     {"B:\\DIR\\Con.Dat", true}, {"C:AUX", true},
        {"A:\\PRN.X.Y", true},    {"A:\\COM1", true},        {"A:\\com9.bin", true},     {"A:\\LPT1", true},
        {"A:\\lpt9.", true},      {"A:\\COM0", false},       {"A:\\COM10", false},       {"A:\\LPT", false},
        {"A:\\NULL.TXT", false},  {"A:\\NU.TXT", false},     {"A:\\CONS", false},        {"A:\\NUL\\X.TXT", false},
        {"A:\\XNUL", false},      {"A:\\COMA.TXT", false},   {"A:\\", false},            {"A:\\AUX1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamesDosDevice(platformtest::Ref(c.Path)), c.Dos) << c.Path;
        // On Linux only the null device is one.
        bool null = c.Dos && NamesNullDevice(platformtest::Ref(c.Path));
        EXPECT_EQ(IsDeviceName(platformtest::Ref(c.Path)), null ? 1 : 0) << c.Path;
    }
}

class DeviceRunTest : public TwoDriveTest {};

TEST_F(DeviceRunTest, TheNullDeviceAsTheSourceCannotBeRead) {
    for (const char* name : {"nul", "nul.txt", "Nul.dat"}) {
        Harness run;
        std::string ra = run.Dir("a");
        run.Fixed('A', ra);
        run.File(std::string("a/") + name, "a host file of that name");
        run.Keys(std::string(" a:\\") + name + "\r");
        run.Keys("k\x1b");
        RunResult r = run.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << name << r;
        ASSERT_GE(run.AtKey().size(), 2u) << name;
        std::string row = Row(run.AtKey()[run.AtKey().size() - 2], 9);
        EXPECT_NE(row.find("Can't read A:\\"), std::string::npos) << name << ": " << row;
        EXPECT_FALSE(run.Now().Shows("Writing")) << name;
    }
}

// On Linux, con.txt and its like are host files: read as the source and
// written as the target, byte for byte.
TEST_F(DeviceRunTest, OtherDosDeviceNamesAreFilesOnLinux) {
    for (const char* name : {"con.txt", "Com1.dat", "lpt9", "prn", "aux"}) {
        Harness run;
        std::string ra = run.Dir("a"), rb = run.Dir("b");
        run.Fixed('A', ra);
        run.Fixed('B', rb);
        std::string bytes = std::string("the host file ") + name;
        run.File(std::string("a/") + name, bytes);
        run.Keys(std::string(" a:\\") + name + "\rb:\r\x1b");
        RunResult r = run.Run(RunCopies);
        ASSERT_TRUE(r.Ended) << name << r;
        EXPECT_EQ(r.ExitCode, 0) << name;
        EXPECT_EQ(run.Read(rb + "/" + name), bytes) << name;
    }
}

TEST_F(DeviceRunTest, TheNullDeviceAsTheTargetIsRefusedBeforeAnythingIsErased) {
    h.File("a/x.txt", "the source");
    h.File("b/nul.txt", "a host file named like the device");
    Type(" a:\\x.txt\r");
    Type("b:\\nul.txt\r");
    int refused = Type("k");
    int again = Type("\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    EXPECT_EQ(Row(h.AtKey().at(refused), 9), Centred("A device is no file to copy to: B:\\NUL.TXT", true));
    EXPECT_EQ(Row(h.AtKey().at(again), 3), "Enter the file to copy   TO:  [Esc to quit]");
    EXPECT_EQ(h.Read(b + "/nul.txt"), "a host file named like the device");
    EXPECT_FALSE(h.Now().Shows("File copied."));
}

// On a removable drive the refusal comes before the disk is asked for.
TEST(DeviceRefusal, ComesBeforeTheDiskPrompt) {
    BuildIdentityTexts();
    Harness h;
    std::string disk = h.Dir("disk");
    h.File("disk/x.txt", "the source");
    h.Floppy('A', h.Temp() + "/slot");
    h.Insert(h.Temp() + "/slot", disk);
    h.Keys(" a:\\x.txt\ra:\\nul\r");
    h.Keys("k\x1b");
    RunResult r = h.Run(RunCopies);
    ASSERT_TRUE(r.Ended) << r;
    ASSERT_GE(h.AtKey().size(), 2u);
    const Screen& refused = h.AtKey()[h.AtKey().size() - 2];
    EXPECT_EQ(Row(refused, 9), Centred("A device is no file to copy to: A:\\NUL", true)) << refused;
    for (const Screen& s : h.AtKey()) EXPECT_FALSE(s.Shows("Place TARGET disk")) << s;
}

}  // namespace
}  // namespace steps
