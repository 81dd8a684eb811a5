// DOS device names are never files: as a source "Can't read", as a target
// refused before anything is asked or erased, never reported as copied.
#include <string>

#include "control/MainDriver.h"
#include "PlatformTestSupport.h"
#include "source/DeviceNames.h"
#include "StepFixture.h"

namespace steps {
namespace {

TEST(DeviceNameTest, TheNamesOfDevicesAndTheirNeighbours) {
    struct {
        const char* Path;
        bool Device;
    } cases[] = {
        {"A:\\NUL", true},        {"a:\\nul.txt", true},     {"B:\\DIR\\Con.Dat", true}, {"C:AUX", true},
        {"A:\\PRN.X.Y", true},    {"A:\\COM1", true},        {"A:\\com9.bin", true},     {"A:\\LPT1", true},
        {"A:\\lpt9.", true},      {"A:\\COM0", false},       {"A:\\COM10", false},       {"A:\\LPT", false},
        {"A:\\NULL.TXT", false},  {"A:\\NU.TXT", false},     {"A:\\CONS", false},        {"A:\\NUL\\X.TXT", false},
        {"A:\\XNUL", false},      {"A:\\COMA.TXT", false},   {"A:\\", false},            {"A:\\AUX1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDeviceName(platformtest::Ref(c.Path)), c.Device) << c.Path;
}

class DeviceRunTest : public TwoDriveTest {};

TEST_F(DeviceRunTest, ADeviceAsTheSourceCannotBeRead) {
    for (const char* name : {"nul.txt", "con", "Com1.dat", "lpt9", "prn.x", "aux"}) {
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

TEST_F(DeviceRunTest, ADeviceAsTheTargetIsRefusedBeforeAnythingIsErased) {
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

}  // namespace
}  // namespace steps
