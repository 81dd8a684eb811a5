// Failing devices under a copy onto a FAT floppy, inside the real kernel: a
// device-mapper table puts dm-flakey's error_writes, dm-dust's bad blocks
// or dm-flakey's corrupt_bio_byte under one region of the disk (the FAT,
// the root directory or the data), with the disk mounted "sync" (the
// failure comes at the write) or not (it comes at the flush). The copy must
// not be reported as made, the program must say so ("File not copied." or a
// runtime error), and nothing else on the disk, nor the source, may be lost.
//
// Run by faults_guest.sh with RIG_DEVICE (a FAT12 floppy image holding
// KEEP.TXT) and RIG_SOURCE (A:, on a disk that does not fail).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "control/MainDriver.h"
#include "DeviceMapper.h"
#include "PlatformTestSupport.h"
#include "StepFixture.h"
#include "uml/RigCases.h"

namespace steps {
namespace {

using rig::MappedDevice;

bool ShowsAnywhere(const Harness& h, const std::string& text) {
    for (const auto& wait : h.Waits())
        if (wait.During.Shows(text)) return true;
    for (const Screen& s : h.AtKey())
        if (s.Shows(text)) return true;
    return h.Now().Shows(text);
}

// The rows of the dialogue at each key the run was asked for.
std::string Seen(const Harness& h) {
    std::string all;
    for (const Screen& s : h.AtKey()) {
        for (int row = 1; row <= 18; ++row)
            if (!Row(s, row).empty()) all += Row(s, row) + " / ";
        all += "\n";
    }
    return all;
}

// Where the FAT, the root directory and the data lie (in sectors), from the
// boot sector.
struct Layout {
    uint64_t FatStart = 0, DirectoryStart = 0, DataStart = 0, Total = 0;
};

Layout LayoutOf(const std::string& image) {
    std::string boot = platformtest::ReadHost(image).substr(0, 512);
    auto word = [&](int at) { return static_cast<unsigned>(static_cast<uint8_t>(boot[at]) | static_cast<uint8_t>(boot[at + 1]) << 8); };
    Layout l;
    l.FatStart = word(14);
    l.DirectoryStart = l.FatStart + static_cast<uint8_t>(boot[16]) * word(22);
    l.DataStart = l.DirectoryStart + word(17) * 32 / 512;
    l.Total = word(19);
    return l;
}

enum class Region { Fat, Directory, Data };
const char* NameOf(Region r) { return r == Region::Fat ? "the FAT" : r == Region::Directory ? "the directory" : "the data"; }

class FailingDevice : public ::testing::Test {
  protected:
    std::string device = Env("RIG_DEVICE"), sourceDir = Env("RIG_SOURCE");
    std::string scratch, mounted, pristine, keep;
    Layout layout;

    void SetUp() override {
        BuildIdentityTexts();
        ASSERT_FALSE(device.empty() || sourceDir.empty());
        ASSERT_NO_FATAL_FAILURE(MakeScratch("faults", scratch, mounted));
        pristine = platformtest::ReadHost(device);
        ASSERT_EQ(pristine.size(), 1440u * 1024);
        layout = LayoutOf(device);
        ASSERT_GT(layout.DataStart, layout.DirectoryStart);
        keep = platformtest::RandomBytes(3000, 9);
        platformtest::WriteHost(sourceDir + "/NEW.BIN", platformtest::RandomBytes(20000, 5));
    }

    void Restore() { WriteDevice(device, pristine); }

    uint64_t From(Region region) const {
        return region == Region::Fat ? layout.FatStart : region == Region::Directory ? layout.DirectoryStart : layout.DataStart;
    }
    uint64_t To(Region region) const {
        return region == Region::Fat ? layout.DirectoryStart : region == Region::Directory ? layout.DataStart : layout.Total;
    }

    // The table: linear everywhere but `region`, which gets "TYPE {dev}
    // START FEATURES" (START: the region's first sector).
    std::vector<MappedDevice::Segment> Table(Region region, const std::string& type, const std::string& features) {
        uint64_t from = From(region), to = To(region);
        std::vector<MappedDevice::Segment> table;
        if (from > 0) table.push_back({0, from, "linear", "{dev} 0"});
        table.push_back({from, to - from, type, "{dev} " + std::to_string(from) + " " + features});
        if (to < layout.Total) table.push_back({to, layout.Total - to, "linear", "{dev} " + std::to_string(to)});
        return table;
    }

    // One copy of A:\NEW.BIN to B: with the fault in place; what the disk
    // holds is read afterwards through a device without the fault.
    // Refused: "File not copied." or a runtime error, and no copy at the
    // name. RoomPrompt: a FAT that cannot be read leaves the free space
    // unknown, which the room check takes for no room: the room prompt, and
    // nothing is written. BadCopyMade: the device took the write as good, the
    // copy is reported, and its bytes on the disk differ.
    enum class Outcome { Refused, RoomPrompt, BadCopyMade };

    void CopyOnto(const std::string& what, bool sync, bool verify, const std::function<bool(MappedDevice&)>& fault,
                  Outcome outcome = Outcome::Refused) {
        SCOPED_TRACE(what + (sync ? ", mounted sync" : ", flushed"));
        Restore();
        {
            MappedDevice disk("rigfault", device, scratch + "/fault");
            ASSERT_TRUE(disk.Ok()) << disk.Why();
            ASSERT_TRUE(fault(disk)) << disk.Why();
            ASSERT_EQ(mount(disk.Node().c_str(), mounted.c_str(), "vfat", sync ? MS_SYNCHRONOUS : 0, nullptr), 0);
            {
                Harness h;
                h.Fixed('A', sourceDir);
                h.Fixed('B', mounted);
                if (verify) hostcontrol::SetVerifyWanted(true);
                h.Keys(" a:\\NEW.BIN\rb:\r\x1b\x1b\x1b\x1b");
                RunResult r = h.Run(RunCopies);
                EXPECT_TRUE(r.Ended) << r;
                std::cout << "OUTCOME " << what << (sync ? ", mounted sync" : ", flushed") << ": exit " << r.ExitCode
                          << (Shown(h, 9, NotCopied) ? ", File not copied." : "") << "\n";
                if (outcome == Outcome::BadCopyMade) {
                    EXPECT_TRUE(Shown(h, 9, Copied)) << Seen(h);
                } else {
                    EXPECT_FALSE(Shown(h, 9, Copied)) << Seen(h);
                }
                if (outcome == Outcome::RoomPrompt) {
                    EXPECT_TRUE(Shown(h, 9, Centred("Not enough room to copy B:\\NEW.BIN", true))) << Seen(h);
                } else if (outcome == Outcome::Refused) {
                    EXPECT_TRUE(Shown(h, 9, NotCopied) || ShowsAnywhere(h, "Runtime error ")) << Seen(h);
                }
            }
            umount(mounted.c_str());
        }
        MappedDevice disk("rigafter", device, scratch + "/after");
        ASSERT_TRUE(disk.Ok()) << disk.Why();
        ASSERT_EQ(mount(disk.Node().c_str(), mounted.c_str(), "vfat", 0, nullptr), 0);
        EXPECT_EQ(platformtest::ReadHost(mounted + "/KEEP.TXT"), platformtest::ReadHost(sourceDir + "/KEEP.TXT"))
            << "the other file of the disk";
        // A temporary stays where the kernel refused its removal (a FAT that
        // cannot be written, mounted sync): the next copy into the
        // directory removes it.
        size_t temporaries = 0;
        for (const std::string& name : platformtest::NamesIn(mounted))
            if (name.size() == 12 && (name.compare(0, 3, "~DH") == 0 || name.compare(0, 3, "~dh") == 0)) ++temporaries;
        std::cout << "LEFT " << what << (sync ? ", mounted sync" : ", flushed") << ": " << temporaries
                  << " temporaries\n";
        if (outcome == Outcome::BadCopyMade) {
            std::string copy = platformtest::ReadHost(mounted + "/NEW.BIN");
            EXPECT_EQ(copy.size(), platformtest::ReadHost(sourceDir + "/NEW.BIN").size());
            EXPECT_NE(copy, platformtest::ReadHost(sourceDir + "/NEW.BIN")) << "the byte was not changed";
        } else {
            EXPECT_FALSE(platformtest::Exists(mounted + "/NEW.BIN")) << "a copy not reported as made stands at its name";
        }
        umount(mounted.c_str());
    }
};

// dm-flakey's error_writes under each region, at the write and at the flush.
TEST_F(FailingDevice, WritesThatFailUnderEachRegion) {
    for (Region region : {Region::Fat, Region::Directory, Region::Data})
        for (bool sync : {true, false})
            CopyOnto(std::string("error_writes under ") + NameOf(region), sync, false, [&](MappedDevice& disk) {
                return disk.Switch(Table(region, "flakey", "0 3600 1 error_writes"));
            });
}

// dm-dust's bad blocks (reads fail) under the FAT and the directory; writes
// over a bad block succeed (the drive remaps it), so none under the data.
TEST_F(FailingDevice, BadBlocksUnderTheFatAndTheDirectory) {
    for (Region region : {Region::Fat, Region::Directory})
        for (bool sync : {true, false})
            CopyOnto(
                std::string("bad blocks under ") + NameOf(region), sync, false,
                [&](MappedDevice& disk) {
                    uint64_t first = From(region), end = To(region);
                    if (!disk.Switch({{0, layout.Total, "dust", "{dev} 0 512"}})) return false;
                    for (uint64_t block = first; block < end; ++block)
                        if (!disk.Message("addbadblock " + std::to_string(block))) return false;
                    return disk.Message("enable");
                },
                region == Region::Fat ? Outcome::RoomPrompt : Outcome::Refused);
}

// The source on a floppy whose data sectors cannot be read (dm-dust): "Can't
// read " and the source is asked for again; nothing is written anywhere,
// and the floppy's files read whole once the fault is gone.
TEST_F(FailingDevice, BadBlocksUnderTheSourcesData) {
    const std::vector<std::string> onB = platformtest::NamesIn(sourceDir);
    Restore();
    {
        MappedDevice disk("rigsource", device, scratch + "/source");
        ASSERT_TRUE(disk.Ok()) << disk.Why();
        ASSERT_TRUE(disk.Switch({{0, layout.Total, "dust", "{dev} 0 512"}})) << disk.Why();
        for (uint64_t block = layout.DataStart; block < layout.DataStart + 64; ++block)
            ASSERT_TRUE(disk.Message("addbadblock " + std::to_string(block))) << disk.Why();
        ASSERT_TRUE(disk.Message("enable")) << disk.Why();
        ASSERT_EQ(mount(disk.Node().c_str(), mounted.c_str(), "vfat", MS_RDONLY, nullptr), 0);
        {
            Harness h;
            h.Fixed('A', mounted);
            h.Fixed('B', sourceDir);
            h.Keys(" a:\\KEEP.TXT\rk\x1b\x1b");
            RunResult r = h.Run(RunCopies);
            EXPECT_TRUE(r.Ended) << r;
            EXPECT_TRUE(Shown(h, 9, Centred("Can't read A:\\KEEP.TXT", true)) ||
                        Shown(h, 9, Centred("Can't read A:\\KEEP.TXT")))
                << Seen(h);
            EXPECT_FALSE(Shown(h, 9, Copied)) << Seen(h);
        }
        umount(mounted.c_str());
    }
    std::string kept = platformtest::ReadHost(sourceDir + "/KEEP.TXT");
    MappedDevice disk("rigafter", device, scratch + "/after");
    ASSERT_TRUE(disk.Ok()) << disk.Why();
    ASSERT_EQ(mount(disk.Node().c_str(), mounted.c_str(), "vfat", MS_RDONLY, nullptr), 0);
    EXPECT_EQ(platformtest::ReadHost(mounted + "/KEEP.TXT"), kept);
    umount(mounted.c_str());
    EXPECT_EQ(platformtest::NamesIn(sourceDir), onB) << "B: got something";
}

// A byte changed on its way to the disk: --verify reads the copy back from
// the disk and does not keep it; without --verify the copy is made (the
// device said the write was good), which is what --verify is for.
TEST_F(FailingDevice, VerifyCatchesAByteChangedOnItsWayToTheDisk) {
    auto corrupt = [&](MappedDevice& disk) {
        return disk.Switch(Table(Region::Data, "flakey", "0 3600 5 corrupt_bio_byte 100 w 255 0"));
    };
    CopyOnto("corrupt_bio_byte with --verify", false, true, corrupt);
    CopyOnto("corrupt_bio_byte without --verify", false, false, corrupt, Outcome::BadCopyMade);
}

}  // namespace
}  // namespace steps
