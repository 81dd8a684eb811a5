// DHTEST.COM on two DOSes (dosbox 0.74 and DOSBox-X) on FAT floppy images:
// whole runs of the DOS build, checked on the images (mtools, the entries'
// own bytes, fsck.fat) and against the Linux build's screens for the same
// keys. Each scenario runs on both DOSes unless it needs what only one of
// them does (DOSBox-X carries out the attribute and stamp calls).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DosBox.h"
#include "control/MainDriver.h"
#include "harness/Harness.h"
#include "platform/Platform.h"

namespace {

using dostest::DirEntry;
using dostest::Dos;
using dostest::DosBox;
using dostest::ImageFiles;

const std::string Content = "The quick brown fox jumps over the lazy dog.\r\n";

#define SKIP_WITHOUT(dos)                                                                                   \
    do {                                                                                                    \
        std::string missing = dostest::MissingTools(dos);                                                   \
        if (!missing.empty()) GTEST_SKIP() << "DOS scenarios on " << dostest::DosName(dos) << " skipped: no " << missing; \
    } while (0)

// The scenarios that run on both DOSes take the DOS as their parameter.
class DosScenario : public ::testing::TestWithParam<Dos> {};
std::string DosTestName(const ::testing::TestParamInfo<Dos>& info) { return dostest::DosName(info.param); }
#define DOS_SCENARIO(name) TEST_P(DosScenario, name)
#define SKIP_WITHOUT_DOSBOX() SKIP_WITHOUT(GetParam())
bool KeepsMetadata(Dos dos) { return dos == Dos::DosBoxX; }

// An image as DOS left it: sound (fsck.fat finds nothing), no temporary
// copy of ours left anywhere on it, and every file the same as `before`
// except those named in `changed` (which may be new, changed or gone).
void ExpectOnlyChanged(const std::string& image, const ImageFiles& before, const std::vector<std::string>& changed) {
    EXPECT_EQ(dostest::FsckProblems(image), "") << image;
    ImageFiles after = dostest::FilesOf(image);
    auto named = [&](const std::string& path) { return std::find(changed.begin(), changed.end(), path) != changed.end(); };
    for (const auto& [path, facts] : after) {
        std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        EXPECT_FALSE(name.rfind("~DH", 0) == 0 && name.size() == 12 && name.compare(8, 4, ".TMP") == 0 &&
                     before.count(path) == 0)
            << "a temporary stays: " << path << " on " << image;
        if (named(path)) continue;
        auto was = before.find(path);
        EXPECT_TRUE(was != before.end()) << "new on " << image << ": " << path;
        if (was != before.end()) {
            EXPECT_TRUE(was->second == facts) << "changed on " << image << ": " << path;
        }
    }
    for (const auto& [path, facts] : before) {
        if (!named(path)) {
            EXPECT_EQ(after.count(path), 1u) << "gone from " << image << ": " << path;
        }
    }
}

// The copy's entry against its source's: on a DOS that carries out the
// attribute and stamp calls, the attribute byte, the date and the time; on
// every DOS, the size and the bytes.
void ExpectCopyOf(Dos dos, const dostest::FileFacts& source, const std::string& image, const std::string& path) {
    ImageFiles files = dostest::FilesOf(image);
    auto copy = files.find(path);
    ASSERT_TRUE(copy != files.end()) << path << " not on " << image;
    EXPECT_EQ(copy->second.Entry.Size, source.Entry.Size);
    EXPECT_TRUE(copy->second.Bytes == source.Bytes) << path;
    if (!KeepsMetadata(dos)) return;
    EXPECT_EQ(copy->second.Entry.Attributes, source.Entry.Attributes) << path;
    EXPECT_EQ(copy->second.Entry.Date, source.Entry.Date) << path;
    EXPECT_EQ(copy->second.Entry.Time, source.Entry.Time) << path;
}

// The same keys on the Linux build: drive A: and B: are floppies on links to
// directories holding the same files, C: is fixed. Its screens at each key
// request, as 25 x 80 CP437 bytes.
std::vector<std::string> LinuxScreens(const std::string& keys, const std::vector<std::string>& aFiles,
                                      const std::string& sameSizeOnSecondDisk = "",
                                      const std::map<std::string, std::string>& bFiles = {}) {
    harness::Harness h;
    h.Fixed('C', h.Dir("c"));
    std::string a = h.Temp() + "/drive-a", b = h.Temp() + "/drive-b";
    h.Floppy('A', a);
    h.Floppy('B', b);
    std::string disk1 = h.Dir("disk1"), disk2 = h.Dir("disk2"), diskB = h.Dir("diskb");
    for (const std::string& name : aFiles) h.File("disk1/" + name, Content);
    if (!sameSizeOnSecondDisk.empty()) h.File("disk2/" + sameSizeOnSecondDisk, Content);
    for (const auto& [name, bytes] : bFiles) h.File("diskb/" + name, bytes);
    h.Insert(a, disk1);
    h.Insert(b, diskB);
    for (size_t i = 0; i < keys.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(keys[i]);
        if (c == 0 && i + 1 < keys.size())
            h.Extended(static_cast<unsigned char>(keys[++i])); // the 0 of an extended key and its scan code
        else if (c == 0xFF)
            h.Then([&] { h.Insert(a, disk2); });
        else
            h.Key(c);
    }
    harness::RunResult r = h.Run(RunCopies);
    EXPECT_TRUE(r.Ended) << r;
    std::vector<std::string> screens;
    for (const harness::Screen& s : h.AtKey()) {
        std::string text;
        for (int row = 0; row < 25; ++row) text.append(reinterpret_cast<const char*>(s.Chars[row]), 80);
        screens.push_back(text);
    }
    return screens;
}

void ExpectSameScreens(const std::vector<std::string>& dos, const std::vector<std::string>& linux) {
    ASSERT_EQ(dos.size(), linux.size()) << "key requests";
    for (size_t i = 0; i < dos.size(); ++i)
        for (int row = 1; row <= 25; ++row)
            EXPECT_EQ(DosBox::Row(dos[i], row), DosBox::Row(linux[i], row)) << "screen " << i << ", row " << row;
}

// The row below the first "File not copied." of the run (centred): why it
// was not.
std::string WhyNotCopied(const std::vector<std::string>& screens) {
    for (const std::string& screen : screens)
        for (int row = 1; row < 25; ++row)
            if (DosBox::Row(screen, row).find("File not copied.") != std::string::npos) {
                std::string why = DosBox::Row(screen, row + 1);
                return why.substr(std::min(why.find_first_not_of(' '), why.size()));
            }
    return "(no \"File not copied.\")";
}

// The stack both DOS builds have (the link script's), from the test
// build's own symbols: from the mark above the data to its top.
int StackBytes() {
    std::string symbols = dostest::Shell("nm '" + std::string(DISKHOP_DOS_BUILD) + "/DHTEST.COM.elf'").Output;
    auto at = [&](const std::string& name) {
        size_t end = symbols.find(" " + name + "\n");
        if (end == std::string::npos) return -1L;
        size_t start = symbols.rfind('\n', end);
        return std::strtol(symbols.substr(start == std::string::npos ? 0 : start + 1, 8).c_str(), nullptr, 16);
    };
    return static_cast<int>(at("__stack_top") - at("__bss_end") - 16);
}

// The deepest the test build's stack went in a run leaves 1 KiB of it for
// the interrupt handlers that run on it.
void ExpectStackRoom(const DosBox& box) {
    ASSERT_GE(box.StackUsed(), 0) << "no STACK.TXT";
    EXPECT_LE(box.StackUsed() + 1024, StackBytes()) << "stack used: " << box.StackUsed();
}

struct AToB {
    explicit AToB(Dos dos) : box(dos) {}
    DosBox box;
    std::string a, b;
    DirEntry source;
    ImageFiles aBefore, bBefore;
    const std::string keys = std::string(" ") + "a:\\report.txt\r" + "b:\r" + "\r" + "\x1b";

    // A read-only, hidden, system, archived file on A:, copied to B:.
    void Run() {
        a = box.Image("a.img");
        b = box.Image("b.img");
        box.Put(a, "REPORT.TXT", Content, "2024-03-05 13:24:38");
        ASSERT_EQ(dostest::Shell("mattrib -i '" + a + "' +r +h +s +a ::REPORT.TXT").Status, 0);
        source = box.Entry(a, "REPORT.TXT");
        ASSERT_TRUE(source.Found);
        ASSERT_EQ(source.Attributes, 0x27);
        aBefore = dostest::FilesOf(a);
        bBefore = dostest::FilesOf(b);
        box.Mount('A', a);
        box.Mount('B', b);
        box.Run(keys);
        ASSERT_FALSE(box.TimedOut());
    }
};

// The road between drives: the copy on B: with the source's bytes (and, on
// a DOS that keeps them, its attribute byte, date and time), nothing else
// changed on B: (no temporary), nothing at all on A:, the screens of the
// Linux build.
DOS_SCENARIO(CopyAToB) {
    SKIP_WITHOUT_DOSBOX();
    AToB run(GetParam());
    run.Run();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(run.box.ExitCode(), 0);
    EXPECT_EQ(run.box.Read(run.b, "REPORT.TXT"), Content);
    ExpectCopyOf(GetParam(), run.aBefore.at("REPORT.TXT"), run.b, "REPORT.TXT");
    ExpectOnlyChanged(run.b, run.bBefore, {"REPORT.TXT"});
    ExpectOnlyChanged(run.a, run.aBefore, {});
    ExpectStackRoom(run.box);
    std::vector<std::string> screens = run.box.Screens();
    ASSERT_GE(screens.size(), 4u);
    EXPECT_NE(screens.back().find("Make another copy: [M]"), std::string::npos);
    ExpectSameScreens(screens, LinuxScreens(run.keys, {"REPORT.TXT"}));
}

bool IsTemporaryName(const std::string& name, const std::string& dir) {
    if (name.size() != dir.size() + 12 || name.compare(0, dir.size(), dir) != 0) return false;
    std::string rest = name.substr(dir.size());
    if (rest.compare(0, 3, "~DH") != 0 || rest.compare(8, 4, ".TMP") != 0) return false;
    for (int i = 3; i < 8; ++i)
        if (rest[i] < '0' || rest[i] > '9') return false;
    return true;
}

// Index of the first call from `from` on that satisfies `match`; -1 for none.
template <typename Match>
int Find(const std::vector<dostest::DosCall>& calls, Match match, int from = 0) {
    for (int i = from; i < static_cast<int>(calls.size()); ++i)
        if (match(calls[i])) return i;
    return -1;
}
template <typename Match>
int FindLast(const std::vector<dostest::DosCall>& calls, Match match) {
    for (int i = static_cast<int>(calls.size()) - 1; i >= 0; --i)
        if (match(calls[i])) return i;
    return -1;
}

// Every close of a handle that was written to comes right after a commit of
// that handle.
void ExpectCommitBeforeEveryClose(const std::vector<dostest::DosCall>& calls) {
    std::vector<uint16_t> written;
    for (size_t i = 0; i < calls.size(); ++i) {
        const dostest::DosCall& c = calls[i];
        if (c.Function() == 0x40) written.push_back(c.Bx);
        if (c.Function() != 0x3E) continue;
        bool wasWritten = false;
        for (uint16_t h : written) wasWritten = wasWritten || h == c.Bx;
        if (!wasWritten) continue;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(calls[i - 1].Function(), 0x68) << "close of " << c.Name << " (call " << i << ") without a commit";
        EXPECT_EQ(calls[i - 1].Bx, c.Bx);
        written.clear();
    }
}

// What DHTEST asked of DOS: the copy made as a temporary on B:, written,
// committed before every close, given the source's date and time and then
// its attributes (0x27) by the temporary's name, and renamed to its own name
// last; nothing changed on A:. (The emulator does not carry out the
// attribute and stamp calls: the call record is where they show.)
DOS_SCENARIO(CopyAToBCalls) {
    SKIP_WITHOUT_DOSBOX();
    AToB run(GetParam());
    run.Run();
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<dostest::DosCall> calls = run.box.Calls();
    int create = Find(calls, [](const dostest::DosCall& c) { return c.Function() == 0x5B && !c.Carry; });
    ASSERT_GE(create, 0) << "no temporary made";
    const std::string temp = calls[create].Name;
    EXPECT_TRUE(IsTemporaryName(temp, "B:\\")) << temp;
    auto on = [&](uint8_t f, uint16_t al) {
        return [=](const dostest::DosCall& c) { return c.Function() == f && (c.Ax & 0xFF) == al && c.Name == temp; };
    };
    int lastWrite = FindLast(calls, on(0x40, 0));
    int stamp = FindLast(calls, on(0x57, 1));
    int attributes = FindLast(calls, on(0x43, 1));
    int rename = Find(calls, on(0x56, 0));
    ASSERT_GE(stamp, 0);
    ASSERT_GE(attributes, 0);
    ASSERT_GE(rename, 0);
    EXPECT_EQ(calls[stamp].Cx, run.source.Time);
    EXPECT_EQ(calls[stamp].Dx, run.source.Date);
    EXPECT_EQ(calls[attributes].Cx, 0x27);
    EXPECT_LT(lastWrite, stamp);
    EXPECT_LT(stamp, attributes);
    EXPECT_LT(attributes, rename);
    EXPECT_EQ(calls[rename].NewName, "B:\\REPORT.TXT");
    // Then a disk reset, so that the new entry is on the disk before another
    // can be put in; nothing after them changed anything.
    auto changes = [](const dostest::DosCall& c) { return c.Function() != 0x3D && c.Function() != 0x3E; };
    int reset = Find(calls, changes, rename + 1);
    ASSERT_GT(reset, rename);
    EXPECT_EQ(calls[reset].Ax, 0x0D00);
    EXPECT_EQ(reset, FindLast(calls, changes)) << "a call after the rename changed something";
    ExpectCommitBeforeEveryClose(calls);
    for (const dostest::DosCall& c : calls) {
        if (c.Function() != 0x3D && c.Function() != 0x3E && c.Function() != 0x68) {
            EXPECT_NE(c.Name.rfind("A:", 0), 0u) << "A: changed: " << std::hex << c.Ax << " " << c.Name;
        }
    }
}

// The same-drive update of the source with no disk swap, Y to replace: the
// source stays until the copy beside it is whole and has its date, time and
// attributes; then it is erased, and the copy renamed to its name. The
// disk holds the one file with its bytes.
DOS_SCENARIO(SameDriveReplaceOfTheSourceKeepsItUntilTheCopyIsWhole) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img");
    box.Put(a, "REPORT.TXT", Content);
    box.Mount('A', a);
    box.Run(std::string(" ") + "a:\\report.txt\r" + "\r" + "\r" + "y" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    EXPECT_EQ(box.Read(a, "REPORT.TXT"), Content);
    EXPECT_EQ(dostest::Shell("mdir -a -b -i '" + a + "' ::").Output, "::/REPORT.TXT\n");
    std::vector<dostest::DosCall> calls = box.Calls();
    int create = Find(calls, [](const dostest::DosCall& c) { return c.Function() == 0x5B && !c.Carry; });
    ASSERT_GE(create, 0) << "no temporary made";
    const std::string temp = calls[create].Name;
    EXPECT_TRUE(IsTemporaryName(temp, "A:\\")) << temp;
    auto isDelete = [](const dostest::DosCall& c) { return c.Function() == 0x41 && c.Name == "A:\\REPORT.TXT"; };
    int erase = Find(calls, isDelete);
    ASSERT_GE(erase, 0) << "the source was never erased";
    EXPECT_EQ(Find(calls, isDelete, erase + 1), -1) << "erased twice";
    int lastWrite = FindLast(calls, [&](const dostest::DosCall& c) { return c.Function() == 0x40 && c.Name == temp; });
    int attributes = FindLast(calls, [&](const dostest::DosCall& c) { return c.Ax == 0x4301 && c.Name == temp; });
    int rename = Find(calls, [&](const dostest::DosCall& c) { return c.Function() == 0x56 && c.Name == temp; });
    ASSERT_GE(rename, 0);
    EXPECT_LT(create, erase);
    EXPECT_LT(lastWrite, erase);
    EXPECT_LT(attributes, erase);
    EXPECT_LT(erase, rename);
    EXPECT_EQ(calls[rename].NewName, "A:\\REPORT.TXT");
    ExpectCommitBeforeEveryClose(calls);
}

// Free bytes of an image, as mdir counts them.
long FreeBytes(const std::string& image) {
    std::string listing = dostest::Shell("mdir -i '" + image + "' ::").Output;
    std::string line = listing.substr(0, listing.find(" bytes free"));
    line = line.substr(line.rfind('\n') + 1);
    std::string digits;
    for (char c : line)
        if (c >= '0' && c <= '9') digits += c;
    return std::atol(digits.c_str());
}

// Both answers, each in a box of its own, run together.
struct Answer {
    explicit Answer(Dos dos, char key) : box(dos), key(key) {}
    DosBox box;
    char key;
    bool Replace() const { return key == 'y'; }
};
std::vector<std::unique_ptr<Answer>> BothAnswers(Dos dos) {
    std::vector<std::unique_ptr<Answer>> answers;
    for (char key : {'n', 'y'}) answers.push_back(std::make_unique<Answer>(dos, key));
    return answers;
}
void RunAll(const std::vector<std::unique_ptr<Answer>>& answers) {
    std::vector<DosBox*> boxes;
    for (const auto& a : answers) boxes.push_back(&a->box);
    dostest::RunTogether(boxes);
}

// A file of the target's name on a disk put in at the room prompt is
// another file, though its name is the source's: it is asked about. N
// leaves it as it was; Y replaces it with the copy. The target disk first
// put in is full (and holds no such file), so the room prompt comes; the
// disk is changed there. The disks that left the drive are as they were.
DOS_SCENARIO(SameNamedFileOnADiskPutInAtTheRoomPromptIsAskedAbout) {
    SKIP_WITHOUT_DOSBOX();
    auto answers = BothAnswers(GetParam());
    const std::string other = "Another disk's report, of another length.\r\n";
    struct Disks {
        std::string drive, full, disk2, disk1, fullBefore;
        ImageFiles disk2Before;
    };
    std::vector<Disks> disks;
    for (auto& answer : answers) {
        DosBox& box = answer->box;
        Disks d;
        d.drive = box.Image("a.img", 160);
        d.full = box.Image("full.img", 160);
        d.disk2 = box.Image("disk2.img", 160);
        box.Put(d.drive, "REPORT.TXT", Content);
        long room = FreeBytes(d.full);
        ASSERT_GT(room, 0);
        box.Put(d.full, "FILLER.DAT", std::string(static_cast<size_t>(room), 'f'));
        ASSERT_EQ(FreeBytes(d.full), 0);
        d.disk1 = box.Dir() + "/disk1.img";
        d.fullBefore = box.Dir() + "/full-before.img";
        ASSERT_EQ(dostest::Shell("cp '" + d.drive + "' '" + d.disk1 + "'").Status, 0);
        ASSERT_EQ(dostest::Shell("cp '" + d.full + "' '" + d.fullBefore + "'").Status, 0);
        box.Put(d.disk2, "REPORT.TXT", other, "2023-07-01 08:00:00");
        d.disk2Before = dostest::FilesOf(d.disk2);
        box.Mount('A', d.drive);
        box.SwapInto(d.full);
        box.SwapInto(d.disk2);
        // The help, the source, Enter for the same path, the full disk put in at
        // the disk prompt, the other disk put in at the room prompt, the answer.
        box.Prepare(std::string(" ") + "a:\\report.txt\r" + "\r" + "\xff\r" + "\xffk" + answer->key + "\x1b");
        disks.push_back(d);
    }
    RunAll(answers);
    for (size_t i = 0; i < answers.size(); ++i) {
        DosBox& box = answers[i]->box;
        const Disks& d = disks[i];
        const bool replace = answers[i]->Replace();
        SCOPED_TRACE(replace ? "replaced" : "kept");
        ASSERT_FALSE(box.TimedOut());
        EXPECT_EQ(box.ExitCode(), 0);
        // The drive holds the second disk now.
        EXPECT_EQ(box.Read(d.drive, "REPORT.TXT"), replace ? Content : other);
        EXPECT_EQ(dostest::Shell("mdir -a -b -i '" + d.drive + "' ::").Output, "::/REPORT.TXT\n");
        EXPECT_EQ(dostest::Shell("cmp -s '" + d.disk1 + "' '" + d.drive + ".out1'").Status, 0);
        EXPECT_EQ(dostest::Shell("cmp -s '" + d.fullBefore + "' '" + d.drive + ".out2'").Status, 0);
        if (replace)
            ExpectCopyOf(GetParam(), dostest::FilesOf(d.disk1).at("REPORT.TXT"), d.drive, "REPORT.TXT");
        ExpectOnlyChanged(d.drive, d.disk2Before, replace ? std::vector<std::string>{"REPORT.TXT"} : std::vector<std::string>{});
        std::vector<std::string> screens = box.Screens();
        ASSERT_GE(screens.size(), 3u);
        const std::string& noRoom = screens[screens.size() - 3];
        const std::string& asked = screens[screens.size() - 2];
        EXPECT_NE(noRoom.find("Not enough room to copy A:\\REPORT.TXT"), std::string::npos) << noRoom;
        EXPECT_NE(asked.find("A:\\REPORT.TXT exists."), std::string::npos) << asked;
        EXPECT_NE(asked.find("Do you wish to REPLACE it"), std::string::npos);
        if (replace) {
            EXPECT_NE(screens.back().find("Make another copy: [M]"), std::string::npos);
            continue;
        }
        for (const dostest::DosCall& c : box.Calls()) {
            EXPECT_FALSE(c.Function() != 0x3D && c.Function() != 0x3E && c.Function() != 0x68 &&
                         c.Function() != 0x0D && (c.Name == "A:\\REPORT.TXT" || c.NewName == "A:\\REPORT.TXT"))
                << std::hex << c.Ax << " " << c.Name << " " << c.NewName;
        }
    }
}

// A Y holds for one disk: a file of the target's name on a disk put in at
// the room prompt after a Y for the file of that name on the disk before is
// asked about again. N leaves it as it was; Y replaces that very file (kept
// until the copy's rename, which replaces only the file agreed to). The
// source's disk is put in first; the second disk is full, and its file
// of that name too small to make room; the third has room. The first two
// disks leave the drive as they were. (Both emulators keep the last sector
// of the allocation table they read across a disk change: the second and
// third disks end alike, full up to their last cluster, and the third has
// its room near its start.)
DOS_SCENARIO(AgreedFileThenAnotherDiskIsAskedAbout) {
    SKIP_WITHOUT_DOSBOX();
    auto answers = BothAnswers(GetParam());
    struct Disks {
        std::string drive, disk1, disk2, disk3, report;
        ImageFiles disk3Before;
    };
    std::vector<Disks> disks;
    const std::string other = "Another disk's report, of another length.\r\n";
    for (auto& answer : answers) {
        DosBox& box = answer->box;
        Disks d;
        d.drive = box.Image("a.img");
        d.disk2 = box.Image("disk2.img");
        d.disk3 = box.Image("disk3.img");
        // Larger than the cluster that erasing the second disk's file gives back.
        while (d.report.size() < 4096) d.report += Content;
        box.Put(d.drive, "REPORT.TXT", d.report);
        d.disk1 = box.Dir() + "/disk1.img";
        ASSERT_EQ(dostest::Shell("cp '" + d.drive + "' '" + d.disk1 + "'").Status, 0);
        box.Put(d.disk2, "REPORT.TXT", "small\r\n", "2022-01-01 10:00:00");
        box.Put(d.disk3, "REPORT.TXT", other, "2023-07-01 08:00:00");
        box.Put(d.disk3, "ROOM.DAT", std::string(8 * 1024, 'r'));
        for (const std::string& disk : {d.disk2, d.disk3}) {
            long room = FreeBytes(disk);
            ASSERT_GT(room, 0);
            box.Put(disk, "FILLER.DAT", std::string(static_cast<size_t>(room), 'f'));
            ASSERT_EQ(FreeBytes(disk), 0);
        }
        ASSERT_EQ(dostest::Shell("mdel -i '" + d.disk3 + "' ::ROOM.DAT").Status, 0);
        ASSERT_GT(FreeBytes(d.disk3), 4096);
        d.disk3Before = dostest::FilesOf(d.disk3);
        ASSERT_EQ(dostest::Shell("cp '" + d.disk2 + "' '" + box.Dir() + "/disk2-before.img'").Status, 0);
        box.Mount('A', d.drive);
        box.SwapInto(d.disk2);
        box.SwapInto(d.disk3);
        box.Prepare(std::string(" ") + "a:\\report.txt\r" + "\r" + "\xff\r" + "y" + "\xff\r" + answer->key + "\x1b");
        disks.push_back(d);
    }
    RunAll(answers);
    for (size_t i = 0; i < answers.size(); ++i) {
        DosBox& box = answers[i]->box;
        const Disks& d = disks[i];
        const bool replace = answers[i]->Replace();
        SCOPED_TRACE(replace ? "replaced" : "kept");
        ASSERT_FALSE(box.TimedOut());
        EXPECT_EQ(box.ExitCode(), 0);
        // The drive holds the third disk now.
        EXPECT_EQ(box.Read(d.drive, "REPORT.TXT"), replace ? d.report : other);
        EXPECT_EQ(dostest::Shell("mdir -a -b -i '" + d.drive + "' ::").Output, "::/REPORT.TXT\n::/FILLER.DAT\n");
        EXPECT_EQ(dostest::Shell("cmp -s '" + d.disk1 + "' '" + d.drive + ".out1'").Status, 0);
        EXPECT_EQ(dostest::Shell("cmp -s '" + box.Dir() + "/disk2-before.img' '" + d.drive + ".out2'").Status, 0);
        ExpectOnlyChanged(d.drive, d.disk3Before, replace ? std::vector<std::string>{"REPORT.TXT"} : std::vector<std::string>{});
        if (replace) ExpectCopyOf(GetParam(), dostest::FilesOf(d.disk1).at("REPORT.TXT"), d.drive, "REPORT.TXT");
        std::vector<std::string> screens = box.Screens();
        ASSERT_GE(screens.size(), 3u);
        const std::string& noRoom = screens[screens.size() - 3];
        const std::string& asked = screens[screens.size() - 2];
        EXPECT_NE(noRoom.find("Not enough room to copy A:\\REPORT.TXT"), std::string::npos);
        EXPECT_NE(asked.find("A:\\REPORT.TXT exists."), std::string::npos);
        EXPECT_NE(asked.find("Do you wish to REPLACE it"), std::string::npos);
        if (replace) {
            EXPECT_NE(screens.back().find("Make another copy: [M]"), std::string::npos);
        }
    }
}

// The same-drive update of the source on a full disk: its room is needed,
// so it is erased first (the image is then the only whole copy) and the
// copy takes its place; the update finishes.
DOS_SCENARIO(SameDriveUpdateOnAFullDiskErasesTheSourceFirst) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img", 160);
    box.Put(a, "REPORT.TXT", Content);
    long room = FreeBytes(a);
    ASSERT_GT(room, 0);
    box.Put(a, "FILLER.DAT", std::string(static_cast<size_t>(room), 'f'));
    ASSERT_EQ(FreeBytes(a), 0);
    box.Mount('A', a);
    box.Run(std::string(" ") + "a:\\report.txt\r" + "\r" + "\r" + "y" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    EXPECT_EQ(box.Read(a, "REPORT.TXT"), Content);
    std::string listing = dostest::Shell("mdir -a -b -i '" + a + "' ::").Output;
    EXPECT_TRUE(listing == "::/REPORT.TXT\n::/FILLER.DAT\n" || listing == "::/FILLER.DAT\n::/REPORT.TXT\n") << listing;
    std::vector<dostest::DosCall> calls = box.Calls();
    int erase = Find(calls, [](const dostest::DosCall& c) { return c.Function() == 0x41 && c.Name == "A:\\REPORT.TXT"; });
    int create = Find(calls, [](const dostest::DosCall& c) { return c.Function() == 0x5B && !c.Carry; });
    ASSERT_GE(erase, 0);
    ASSERT_GE(create, 0);
    EXPECT_LT(erase, create);
    std::vector<std::string> screens = box.Screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_NE(screens.back().find("Make another copy: [M]"), std::string::npos);
}

// The sweep before a copy into a directory removes only the temporaries of
// ours that a run left there: ~DH, five digits, .TMP, marked hidden and
// system, not read-only. Every other file stays, seen on the image and in
// the calls (the only files erased are the marked leftovers).
DOS_SCENARIO(SweepRemovesOnlyMarkedTemporaries) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img"), b = box.Image("b.img");
    box.Put(a, "REPORT.TXT", Content);
    struct Leftover {
        const char* Name;
        const char* Attributes;
        bool Swept;
    };
    const Leftover leftovers[] = {
        {"~DH00001.TMP", "+h +s", true},   {"~DH00002.TMP", "+h +s +a", true},
        {"~DH00003.TMP", "", false},       {"~DH00004.TMP", "+h", false},
        {"~DH00005.TMP", "+s", false},     {"~DH00006.TMP", "+r +h +s", false},
        {"~DH0007.TMP", "+h +s", false},   {"~DH0000X.TMP", "+h +s", false},
        {"~DH00009.TMX", "+h +s", false},  {"~DH000010.TMP", "+h +s", false},
    };
    for (const Leftover& l : leftovers) {
        box.Put(b, l.Name, "left over\r\n");
        if (*l.Attributes != 0) {
            ASSERT_EQ(dostest::Shell("mattrib -i '" + b + "' -a " + l.Attributes + " ::" + l.Name).Status, 0) << l.Name;
        }
    }
    box.Mount('A', a);
    box.Mount('B', b);
    box.Run(std::string(" ") + "a:\\report.txt\r" + "b:\r" + "\r" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    EXPECT_EQ(box.Read(b, "REPORT.TXT"), Content);
    std::string listing = dostest::Shell("mdir -a -b -i '" + b + "' ::").Output;
    std::vector<std::string> erased;
    for (const dostest::DosCall& c : box.Calls())
        if (c.Function() == 0x41 && !c.Carry) erased.push_back(c.Name);
    std::vector<std::string> expectedErased;
    for (const Leftover& l : leftovers) {
        std::string upper = l.Name;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        bool listed = listing.find("::/" + upper + "\n") != std::string::npos;
        EXPECT_EQ(listed, !l.Swept) << l.Name << " in\n" << listing;
        if (l.Swept) expectedErased.push_back("B:\\" + upper);
    }
    // The copy's own temporary (renamed, or on this emulator erased and made
    // again without the mark) is not one of the leftovers.
    std::vector<std::string> leftoversErased;
    for (const std::string& name : erased) {
        for (const Leftover& l : leftovers) {
            std::string upper = l.Name;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (name == "B:\\" + upper) leftoversErased.push_back(name);
        }
    }
    EXPECT_EQ(leftoversErased, expectedErased);
}

// A marked leftover that is itself the source, copied to another name in
// its own directory: the sweep leaves it, and the copy is made.
DOS_SCENARIO(SweepLeavesTheSource) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img");
    box.Put(a, "~DH00001.TMP", Content);
    ASSERT_EQ(dostest::Shell("mattrib -i '" + a + "' +h +s ::~DH00001.TMP").Status, 0);
    box.Mount('A', a);
    box.Run(std::string(" ") + "a:\\~dh00001.tmp\r" + "a:\\other.txt\r" + "\r" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    EXPECT_EQ(box.Read(a, "~DH00001.TMP"), Content);
    EXPECT_EQ(box.Read(a, "OTHER.TXT"), Content);
    for (const dostest::DosCall& c : box.Calls()) {
        if (c.Function() != 0x3D && c.Function() != 0x3E && c.Function() != 0x68) {
            EXPECT_NE(c.Name, "A:\\~DH00001.TMP") << std::hex << c.Ax;
        }
    }
}

// The copy's temporary is made with the mark (hidden and system, AH 5Bh
// with CX 6). Where the emulator does not carry out AX 4301h, the mark
// could never come off: the temporary is made again without it, so the
// copy is not left hidden.
DOS_SCENARIO(TemporaryIsMadeWithTheMark) {
    SKIP_WITHOUT_DOSBOX();
    AToB run(GetParam());
    run.Run();
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<dostest::DosCall> calls = run.box.Calls();
    std::vector<dostest::DosCall> creates;
    for (const dostest::DosCall& c : calls)
        if (c.Function() == 0x5B) creates.push_back(c);
    ASSERT_FALSE(creates.empty());
    EXPECT_EQ(creates[0].Cx, AttrHidden | AttrSystem);
    if (KeepsMetadata(GetParam())) {
        EXPECT_EQ(creates.size(), 1u);
    } else {
        ASSERT_EQ(creates.size(), 2u);
        EXPECT_EQ(creates[1].Name, creates[0].Name);
        EXPECT_EQ(creates[1].Cx, 0);
    }
    DirEntry copy = run.box.Entry(run.b, "REPORT.TXT");
    ASSERT_TRUE(copy.Found);
    if (!KeepsMetadata(GetParam())) {
        EXPECT_EQ(copy.Attributes & (AttrHidden | AttrSystem), 0);
    }
}

// The copy's FAT entry on a DOS that carries out AX 4301h and 5701h: every
// combination of the four attributes a file can have, each with another
// date and time (odd seconds are kept as the even second below, the FAT's
// two-second steps; the first and the last day a FAT entry holds), copied
// from A: to B: in one boot. The entry's attribute byte, date, time and
// size are the source's, its bytes too, and nothing else is on B:.
TEST(DosBoxX, EveryAttributeCombinationDateAndTimeReachTheEntry) {
    SKIP_WITHOUT(Dos::DosBoxX);
    const char* stamps[] = {"2024-03-05 13:24:38", "2024-03-05 13:24:39", "1980-01-01 00:00:00",
                            "2107-12-31 23:59:58", "1999-12-31 23:59:59", "2000-02-29 12:00:01"};
    std::vector<std::unique_ptr<AToB>> runs;
    std::vector<DosBox*> boxes;
    for (int bits = 0; bits < 16; ++bits) {
        runs.push_back(std::make_unique<AToB>(Dos::DosBoxX));
        AToB& run = *runs.back();
        run.a = run.box.Image("a.img");
        run.b = run.box.Image("b.img");
        run.box.Put(run.a, "REPORT.TXT", Content + std::to_string(bits), stamps[bits % 6]);
        std::string flags = std::string(bits & 1 ? "+r " : "-r ") + (bits & 2 ? "+h " : "-h ") +
                            (bits & 4 ? "+s " : "-s ") + (bits & 8 ? "+a " : "-a ");
        ASSERT_EQ(dostest::Shell("mattrib -i '" + run.a + "' " + flags + "::REPORT.TXT").Status, 0);
        run.aBefore = dostest::FilesOf(run.a);
        run.bBefore = dostest::FilesOf(run.b);
        ASSERT_EQ(run.aBefore.at("REPORT.TXT").Entry.Attributes, (bits & 1) | (bits & 2) | (bits & 4) | (bits & 8) << 2);
        run.box.Mount('A', run.a);
        run.box.Mount('B', run.b);
        run.box.Prepare(run.keys);
        boxes.push_back(&run.box);
    }
    dostest::RunTogether(boxes);
    for (int bits = 0; bits < 16; ++bits) {
        SCOPED_TRACE("attributes " + std::to_string(bits) + ", stamp " + stamps[bits % 6]);
        AToB& run = *runs[bits];
        ASSERT_FALSE(run.box.TimedOut());
        EXPECT_EQ(run.box.ExitCode(), 0);
        ExpectCopyOf(Dos::DosBoxX, run.aBefore.at("REPORT.TXT"), run.b, "REPORT.TXT");
        ExpectOnlyChanged(run.b, run.bBefore, {"REPORT.TXT"});
        ExpectOnlyChanged(run.a, run.aBefore, {});
    }
}

// A target directory two levels deep: created level by level after one Y.
DOS_SCENARIO(TargetDirectoryCreatedLevelByLevel) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img"), b = box.Image("b.img");
    box.Put(a, "REPORT.TXT", Content);
    box.Mount('A', a);
    box.Mount('B', b);
    const std::string keys = std::string(" ") + "a:\\report.txt\r" + "b:\\one\\two\\\r" + "\r" + "y" + "\x1b";
    box.Run(keys);
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    DirEntry one = box.Entry(b, "ONE"), two = box.Entry(b, "ONE/TWO");
    ASSERT_TRUE(one.Found);
    ASSERT_TRUE(two.Found);
    EXPECT_EQ(one.Attributes & 0x10, 0x10);
    EXPECT_EQ(two.Attributes & 0x10, 0x10);
    EXPECT_EQ(box.Read(b, "ONE/TWO/REPORT.TXT"), Content);
    ExpectStackRoom(box);
    ExpectSameScreens(box.Screens(), LinuxScreens(keys, {"REPORT.TXT"}));
}

// A full target disk: "Not enough room" and nothing written.
DOS_SCENARIO(FullDiskSaysNotEnoughRoom) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img"), b = box.Image("b.img", 160);
    std::string big(30 * 1024, 'x');
    box.Put(a, "BIG.DAT", big);
    // Fill B: to the last cluster.
    std::string listing = dostest::Shell("mdir -i '" + b + "' ::").Output;
    std::string line = listing.substr(0, listing.find(" bytes free"));
    line = line.substr(line.rfind('\n') + 1);
    std::string digits;
    for (char c : line)
        if (c >= '0' && c <= '9') digits += c;
    long freeBytes = std::atol(digits.c_str());
    ASSERT_GT(freeBytes, 40000);
    box.Put(b, "FILLER.DAT", std::string(static_cast<size_t>(freeBytes - 4096), 'f'));
    box.Mount('A', a);
    box.Mount('B', b);
    box.Run(std::string(" ") + "a:\\big.dat\r" + "b:\r" + "\r" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    std::vector<std::string> screens = box.Screens();
    ASSERT_GE(screens.size(), 4u);
    bool said = false;
    for (const std::string& s : screens) said = said || s.find("Not enough room to copy B:\\BIG.DAT") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_FALSE(box.Entry(b, "BIG.DAT").Found);
    EXPECT_EQ(dostest::Shell("mdir -a -b -i '" + b + "' ::").Output, "::/FILLER.DAT\n");
}

// The same-drive copy: the source read from the disk in A:, the disk
// changed at "Place TARGET disk in drive A:", the copy written on the second
// disk; the first disk is as it was.
DOS_SCENARIO(SameDriveCopyWithADiskSwap) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string drive = box.Image("a.img"), disk2 = box.Image("disk2.img");
    box.Put(drive, "REPORT.TXT", Content);
    // The second disk holds a file of the same size in the same clusters, so
    // that its allocation table matches the first disk's where the emulator
    // may still hold a sector of it.
    box.Put(disk2, "OTHER.TXT", Content);
    std::string disk1 = box.Dir() + "/disk1.img";
    ASSERT_EQ(dostest::Shell("cp '" + drive + "' '" + disk1 + "'").Status, 0);
    box.Mount('A', drive);
    box.SwapInto(disk2);
    const std::string keys = std::string(" ") + "a:\\report.txt\r" + "\r" + "\xff\r" + "\x1b";
    box.Run(keys);
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    // drive now holds the second disk.
    EXPECT_EQ(box.Read(drive, "REPORT.TXT"), Content);
    EXPECT_EQ(box.Read(drive, "OTHER.TXT"), Content);
    // The first disk as it left the drive: unchanged.
    EXPECT_EQ(dostest::Shell("cmp -s '" + disk1 + "' '" + drive + ".out1'").Status, 0);
    std::vector<std::string> screens = box.Screens();
    ASSERT_GE(screens.size(), 4u);
    EXPECT_NE(screens[screens.size() - 2].find("Place TARGET disk in drive A:"), std::string::npos);
    EXPECT_NE(screens.back().find("Make another copy: [M]"), std::string::npos);
    ExpectSameScreens(screens, LinuxScreens(keys, {"REPORT.TXT"}, "OTHER.TXT"));
}

// A file larger than conventional memory: the image goes on into extended
// memory (XMS, beyond 1 MiB), and every byte comes back out.
DOS_SCENARIO(LargeFileThroughExtendedMemory) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img"), b = box.Image("b.img");
    std::string big;
    for (int i = 0; big.size() < 1200 * 1024; ++i) big += "record " + std::to_string(i) + " of a large file\r\n";
    box.Put(a, "BIG.DAT", big);
    box.Mount('A', a);
    box.Mount('B', b);
    box.Run(std::string(" ") + "a:\\big.dat\r" + "b:\r" + "\r" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    std::string copy = box.Read(b, "BIG.DAT");
    EXPECT_EQ(copy.size(), big.size());
    EXPECT_TRUE(copy == big);
}

// Without extended memory the image takes most of the pool, so the copy's
// last record is cut off through a temporary file (dosbox does not cut a file
// on a write of no bytes): the bytes are right and no temporary stays.
DOS_SCENARIO(CopyCutThroughATemporaryFile) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    box.Xms(false);
    std::string a = box.Image("a.img"), b = box.Image("b.img");
    std::string data;
    for (int i = 0; data.size() < 380 * 1024 + 77; ++i) data += static_cast<char>('A' + i % 26);
    box.Put(a, "DATA.BIN", data);
    box.Mount('A', a);
    box.Mount('B', b);
    box.Run(std::string(" ") + "a:\\data.bin\r" + "b:\r" + "\r" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    EXPECT_TRUE(box.Read(b, "DATA.BIN") == data);
    EXPECT_EQ(dostest::Shell("mdir -a -b -i '" + b + "' ::").Output, "::/DATA.BIN\n");
}

// Without extended memory a file larger than conventional memory is refused
// at once: the pool's largest block is the truth, so no allocation fails.
DOS_SCENARIO(NotEnoughMemoryWithoutExtendedMemory) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    box.Xms(false);
    std::string a = box.Image("a.img");
    box.Put(a, "BIG.DAT", std::string(700 * 1024, 'm'));
    box.Mount('A', a);
    box.Run(std::string(" ") + "a:\\big.dat\r" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    std::vector<std::string> screens = box.Screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_NE(screens.back().find("Not enough memory."), std::string::npos);
}

// The self-check: DHTEST.COM with one byte of its data changed does not start.
DOS_SCENARIO(AlteredProgramFileIsRefused) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string com = box.Dir() + "/DHTEST.COM";
    FILE* f = std::fopen(com.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, -64, SEEK_END);
    int c = std::fgetc(f);
    std::fseek(f, -64, SEEK_END);
    std::fputc(c ^ 0x20, f);
    std::fclose(f);
    box.Run(" \x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 120);
    EXPECT_TRUE(box.Screens().empty());
}

}  // namespace

namespace {

// DISKHOP.COM itself passes its self-check and waits at the title screen for
// a key that never comes (the emulator is then stopped).
DOS_SCENARIO(ProgramStartsAndWaitsForAKey) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    // DOSBox-X boots under node first.
    box.RunProgram(GetParam() == Dos::DosBoxX ? 20 : 6);
    EXPECT_TRUE(box.Started());
    EXPECT_TRUE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), -1) << "it ended by itself";
}

}  // namespace

namespace {

// The extended keys of one key rule on both builds: in the after-copy menu
// the scan code of Right arrow (77, "M") makes another copy and that of F9
// (67, "C") copies another file; at any other prompt a flush drops the scan
// code of a key that answered the one before (Right arrow at the help screen
// types no "M" into the source field). Each script ends with Esc, and the
// screens are the Linux build's for the same keys.
struct ExtendedKeyCase {
    const char* Name;
    std::string Keys;
    int Row;               // of the screen at the last key request
    std::string Expected; // that row
};

// Each case in a box of its own, the cases of one DOS in one boot.
DOS_SCENARIO(ExtendedKeysActAsOnLinux) {
    SKIP_WITHOUT_DOSBOX();
    const std::string toB = std::string(" ") + "a:\\report.txt\r" + "b:\r" + "\r";
    const ExtendedKeyCase cases[] = {
        // Another copy: the target prompt with the source on row 2.
        {"RightArrowInTheMenu", toB + std::string("\0M", 2) + "\x1b", 9, "Enter the file to copy FROM: A:\\REPORT.TXT"},
        // Another file: the source prompt, empty.
        {"F9InTheMenu", toB + std::string("\0C", 2) + "\x1b", 9, "Enter the file to copy FROM:  [Esc to quit]"},
        {"RightArrowAtTheHelpScreen", std::string("\0M", 2) + "\r\x1b", 9, "Enter the file to copy FROM:  [Esc to quit]"},
    };
    std::vector<std::unique_ptr<DosBox>> boxes;
    std::vector<DosBox*> all;
    for (const ExtendedKeyCase& c : cases) {
        boxes.push_back(std::make_unique<DosBox>(GetParam()));
        DosBox& box = *boxes.back();
        std::string a = box.Image("a.img"), b = box.Image("b.img");
        box.Put(a, "REPORT.TXT", Content);
        box.Mount('A', a);
        box.Mount('B', b);
        box.Prepare(c.Keys);
        all.push_back(&box);
    }
    dostest::RunTogether(all);
    for (size_t i = 0; i < boxes.size(); ++i) {
        const ExtendedKeyCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        DosBox& box = *boxes[i];
        ASSERT_FALSE(box.TimedOut());
        EXPECT_EQ(box.ExitCode(), 0);
        std::vector<std::string> screens = box.Screens();
        ASSERT_FALSE(screens.empty());
        EXPECT_EQ(DosBox::Row(screens.back(), c.Row), c.Expected);
        ExpectSameScreens(screens, LinuxScreens(c.Keys, {"REPORT.TXT"}));
    }
}

}  // namespace

namespace {

// Another copy from memory: after the copy to B:, M (another copy) and a
// second name on B:. Both copies are the source's, nothing else is on B:.
DOS_SCENARIO(AnotherCopyFromMemory) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img"), b = box.Image("b.img");
    box.Put(a, "REPORT.TXT", Content);
    ImageFiles aBefore = dostest::FilesOf(a), bBefore = dostest::FilesOf(b);
    box.Mount('A', a);
    box.Mount('B', b);
    const std::string keys = std::string(" ") + "a:\\report.txt\r" + "b:\r" + "\r" + "m" + "b:\\second.txt\r" + "\r" + "\x1b";
    box.Run(keys);
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    ExpectCopyOf(GetParam(), aBefore.at("REPORT.TXT"), b, "REPORT.TXT");
    ExpectCopyOf(GetParam(), aBefore.at("REPORT.TXT"), b, "SECOND.TXT");
    ExpectOnlyChanged(b, bBefore, {"REPORT.TXT", "SECOND.TXT"});
    ExpectOnlyChanged(a, aBefore, {});
    ExpectSameScreens(box.Screens(), LinuxScreens(keys, {"REPORT.TXT"}));
}

// A copy onto a file of its name on B:: Y replaces it (the copy with the
// source's entry, nothing else changed), N keeps it (B: as it was, no
// temporary). Both answers in one boot.
DOS_SCENARIO(ReplaceAfterYKeepAfterN) {
    SKIP_WITHOUT_DOSBOX();
    const std::string old = "The report as it was on B:, longer than the new one.\r\n";
    struct Case {
        std::unique_ptr<DosBox> Box;
        char Key;
        std::string A, B, Keys;
        ImageFiles ABefore, BBefore;
    };
    std::vector<Case> cases;
    std::vector<DosBox*> boxes;
    for (char key : {'y', 'n'}) {
        Case c{std::make_unique<DosBox>(GetParam()), key, "", "", "", {}, {}};
        c.A = c.Box->Image("a.img");
        c.B = c.Box->Image("b.img");
        c.Box->Put(c.A, "REPORT.TXT", Content);
        c.Box->Put(c.B, "REPORT.TXT", old, "2020-06-01 09:30:00");
        ASSERT_EQ(dostest::Shell("mattrib -i '" + c.B + "' +r ::REPORT.TXT").Status, 0);
        c.ABefore = dostest::FilesOf(c.A);
        c.BBefore = dostest::FilesOf(c.B);
        c.Box->Mount('A', c.A);
        c.Box->Mount('B', c.B);
        c.Keys = std::string(" ") + "a:\\report.txt\r" + "b:\r" + "\r" + key + "\x1b";
        c.Box->Prepare(c.Keys);
        boxes.push_back(c.Box.get());
        cases.push_back(std::move(c));
    }
    dostest::RunTogether(boxes);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("answer ") + c.Key);
        ASSERT_FALSE(c.Box->TimedOut());
        EXPECT_EQ(c.Box->ExitCode(), 0);
        if (c.Key == 'y') {
            ExpectCopyOf(GetParam(), c.ABefore.at("REPORT.TXT"), c.B, "REPORT.TXT");
            ExpectOnlyChanged(c.B, c.BBefore, {"REPORT.TXT"});
        } else {
            ExpectOnlyChanged(c.B, c.BBefore, {});
        }
        ExpectOnlyChanged(c.A, c.ABefore, {});
        ExpectSameScreens(c.Box->Screens(), LinuxScreens(c.Keys, {"REPORT.TXT"}, "", {{"REPORT.TXT", old}}));
    }
}

// /V, the DOS build's --verify: the copy is read back from the disk before
// it takes its name, and is the source's.
DOS_SCENARIO(VerifiedCopyIsReadBackBeforeItsRename) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img"), b = box.Image("b.img");
    std::string data;
    for (int i = 0; data.size() < 20000; ++i) data += "line " + std::to_string(i) + "\r\n";
    box.Put(a, "DATA.TXT", data);
    ImageFiles aBefore = dostest::FilesOf(a), bBefore = dostest::FilesOf(b);
    box.Mount('A', a);
    box.Mount('B', b);
    const std::string keys = std::string(" ") + "a:\\data.txt\r" + "b:\r" + "\r" + "\x1b";
    box.Run(keys, "/V");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    ExpectCopyOf(GetParam(), aBefore.at("DATA.TXT"), b, "DATA.TXT");
    ExpectOnlyChanged(b, bBefore, {"DATA.TXT"});
    ExpectStackRoom(box);
    std::vector<dostest::DosCall> calls = box.Calls();
    int rename = Find(calls, [](const dostest::DosCall& c) { return c.Function() == 0x56; });
    ASSERT_GE(rename, 0);
    const std::string temp = calls[rename].Name;
    int lastWrite = FindLast(calls, [&](const dostest::DosCall& c) { return c.Function() == 0x40 && c.Name == temp; });
    int readBack = FindLast(calls, [&](const dostest::DosCall& c) { return c.Ax == 0x3D00 && c.Name == temp && !c.Carry; });
    EXPECT_LT(lastWrite, readBack);
    EXPECT_LT(readBack, rename);
}

// A full root directory on B: (224 entries on a 1.44 MB disk), one of them
// a REPORT.TXT the user agrees to replace: no entry for the temporary copy,
// so the copy is not made, and B: is as it was, its REPORT.TXT kept.
DOS_SCENARIO(FullRootDirectoryGivesNoCopyAndKeepsTheOldFile) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img"), b = box.Image("b.img");
    box.Put(a, "REPORT.TXT", Content);
    box.Put(b, "REPORT.TXT", "the old report\r\n", "2021-04-04 04:04:04");
    std::string names;
    dostest::Shell("mkdir -p '" + box.Dir() + "/fill'");
    for (int i = 0; i < 223; ++i) {
        std::string name = box.Dir() + "/fill/F" + std::to_string(i) + ".TXT";
        dostest::Shell("printf x > '" + name + "'");
        names += " '" + name + "'";
    }
    ASSERT_EQ(dostest::Shell("mcopy -i '" + b + "'" + names + " ::").Status, 0);
    ImageFiles aBefore = dostest::FilesOf(a), bBefore = dostest::FilesOf(b);
    ASSERT_EQ(bBefore.size(), 224u);
    box.Mount('A', a);
    box.Mount('B', b);
    box.Run(std::string(" ") + "a:\\report.txt\r" + "b:\r" + "\r" + "y" + "\r" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    ExpectOnlyChanged(b, bBefore, {});
    ExpectOnlyChanged(a, aBefore, {});
    EXPECT_EQ(WhyNotCopied(box.Screens()), "The folder is full: it can hold no more files.");
}

// The same-drive update of a file on a disk with no free cluster and no
// free root entry: the old file is erased for room (the image is then the
// only whole copy), the temporary takes its entry, and the rename finds no
// entry for the new name. DOSBox-X answers that rename with success and
// loses the entry; the program does not take the answer on trust: "File
// not copied.", the file kept in memory, and then copied to another disk.
DOS_SCENARIO(RenameIntoAFullDirectoryIsNotTakenOnTrust) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img"), b = box.Image("b.img");
    std::string report;
    while (report.size() < 3000) report += Content;
    box.Put(a, "REPORT.TXT", report);
    std::string names;
    dostest::Shell("mkdir -p '" + box.Dir() + "/fill'");
    for (int i = 0; i < 223; ++i) {
        std::string name = box.Dir() + "/fill/F" + std::to_string(i) + ".TXT";
        dostest::Shell("printf x > '" + name + "'");
        names += " '" + name + "'";
    }
    ASSERT_EQ(dostest::Shell("mcopy -i '" + a + "'" + names + " ::").Status, 0);
    long room = FreeBytes(a);
    ASSERT_GT(room, 0);
    // The last free clusters go to the last file of the root.
    ASSERT_EQ(dostest::Shell("mdel -i '" + a + "' ::F222.TXT").Status, 0);
    box.Put(a, "F222.TXT", std::string(static_cast<size_t>(FreeBytes(a)), 'f'));
    ASSERT_EQ(FreeBytes(a), 0);
    ImageFiles aBefore = dostest::FilesOf(a), bBefore = dostest::FilesOf(b);
    ASSERT_EQ(aBefore.size(), 224u);
    box.Mount('A', a);
    box.Mount('B', b);
    // The source, Enter for its own name, Enter at the disk prompt, Y to
    // replace it; the warning's key; then B: as the other disk.
    box.Run(std::string(" ") + "a:\\report.txt\r" + "\r" + "\r" + "y" + "\r" + "b:\r" + "\r" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    std::vector<std::string> screens = box.Screens();
    bool notCopied = false, kept = false;
    for (const std::string& screen : screens) {
        notCopied = notCopied || screen.find("File not copied.") != std::string::npos;
        kept = kept || screen.find("The file is still in memory: copy it to another disk.") != std::string::npos;
    }
    EXPECT_TRUE(notCopied);
    EXPECT_TRUE(kept);
    // dosbox 0.74 refuses the rename; DOSBox-X answers it and loses the entry.
    EXPECT_EQ(WhyNotCopied(screens), GetParam() == Dos::DosBoxX ? "The disk did not keep the copy under the file's name."
                                                                  : "The folder has no free entry left for the file's name.");
    ExpectCopyOf(GetParam(), aBefore.at("REPORT.TXT"), b, "REPORT.TXT");
    ExpectOnlyChanged(b, bBefore, {"REPORT.TXT"});
    // A: lost the file the user agreed to replace and holds no copy; its
    // other files are as they were. (DOSBox-X leaves the clusters of the
    // lost entry allocated: the disk is not checked for them.)
    ImageFiles aAfter = dostest::FilesOf(a);
    EXPECT_EQ(aAfter.count("REPORT.TXT"), 0u);
    for (const auto& [path, facts] : aBefore)
        if (path != "REPORT.TXT") {
            EXPECT_TRUE(aAfter.count(path) == 1 && aAfter.at(path) == facts) << path;
        }
    for (const auto& [path, facts] : aAfter) EXPECT_EQ(aBefore.count(path), 1u) << "new on A: " << path;
}

// A disk swapped at the replace question: the same-drive copy of
// A:\REPORT.TXT, a second disk with another REPORT.TXT put in at the disk
// prompt, and while the question is asked a third disk put in, holding a
// REPORT.TXT whose entry is the second disk's in every byte (name, size,
// date, time, attributes, first cluster). The Y was for the second disk's
// file: the third's is asked about again, and the second Y replaces it.
// `third` makes the third disk from a copy of the second.
void ExpectAskedAgainAfterASwapAtTheQuestion(Dos dos, const std::function<void(const std::string&)>& third) {
    DosBox box(dos);
    std::string drive = box.Image("a.img"), disk2 = box.Image("disk2.img");
    box.Put(drive, "REPORT.TXT", Content);
    const std::string other = "Another disk's report.\r\n";
    box.Put(disk2, "REPORT.TXT", other, "2023-07-01 08:00:00");
    std::string disk3 = box.Dir() + "/disk3.img";
    ASSERT_EQ(dostest::Shell("cp '" + disk2 + "' '" + disk3 + "'").Status, 0);
    third(disk3);
    ImageFiles second = dostest::FilesOf(disk2), third3 = dostest::FilesOf(disk3);
    ASSERT_EQ(second.at("REPORT.TXT").Entry.FirstCluster, third3.at("REPORT.TXT").Entry.FirstCluster);
    ASSERT_EQ(second.at("REPORT.TXT").Entry.Time, third3.at("REPORT.TXT").Entry.Time);
    ASSERT_EQ(second.at("REPORT.TXT").Entry.Size, third3.at("REPORT.TXT").Entry.Size);
    std::string disk2Before = box.Dir() + "/disk2-before.img";
    ASSERT_EQ(dostest::Shell("cp '" + disk2 + "' '" + disk2Before + "'").Status, 0);
    ImageFiles source = dostest::FilesOf(drive);
    box.Mount('A', drive);
    box.SwapInto(disk2);
    box.SwapInto(disk3);
    box.Run(std::string(" ") + "a:\\report.txt\r" + "\r" + "\xff\r" + "\xffy" + "y" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    int asked = 0;
    for (const std::string& screen : box.Screens())
        if (screen.find("Do you wish to REPLACE it") != std::string::npos) ++asked;
    EXPECT_EQ(asked, 2) << "the third disk's file was not asked about";
    // The drive holds the third disk, with the copy; the second left as it was.
    ExpectCopyOf(dos, source.at("REPORT.TXT"), drive, "REPORT.TXT");
    ExpectOnlyChanged(drive, third3, {"REPORT.TXT"});
    EXPECT_EQ(dostest::Shell("cmp -s '" + disk2Before + "' '" + drive + ".out2'").Status, 0);
}

// Two disks with one serial number (one copied from the other), the file's
// bytes changed in place: only the bytes tell the files apart.
DOS_SCENARIO(SwapAtTheQuestionSameSerialOtherBytesIsAskedAgain) {
    SKIP_WITHOUT_DOSBOX();
    ExpectAskedAgainAfterASwapAtTheQuestion(GetParam(), [](const std::string& image) {
        dostest::OverwriteFileBytes(image, "REPORT.TXT", 0, "ANOTHER");
    });
}

// A byte-for-byte copy of the disk with another serial number (mlabel -N):
// the disk's boot sector tells it from the other. DOSBox-X answers the old
// disk's serial number through IOCTL after a swap; the boot sector read
// through int 25h has the new one. (dosbox 0.74 gives every disk one serial
// number and transfers nothing through int 25h: there two such disks are
// one, see README.)
TEST(DosBoxX, SwapAtTheQuestionSameBytesOtherSerialIsAskedAgain) {
    SKIP_WITHOUT(Dos::DosBoxX);
    ExpectAskedAgainAfterASwapAtTheQuestion(Dos::DosBoxX, [](const std::string& image) {
        ASSERT_EQ(dostest::Shell("mlabel -N 5A5A1234 -i '" + image + "' ::").Status, 0);
    });
}

// A write-protected disk in B: (DOSBox-X's read-only image): nothing is
// written on it. DOSBox-X answers the write probe (int 26h) with 0408h,
// sector not found, not with the write protection a drive reports: the
// program takes it for a disk it cannot use and asks for the target again.
TEST(DosBoxX, WriteProtectedDiskIsNotWritten) {
    SKIP_WITHOUT(Dos::DosBoxX);
    DosBox box(Dos::DosBoxX);
    std::string a = box.Image("a.img"), b = box.Image("b.img");
    box.Put(a, "REPORT.TXT", Content);
    ImageFiles aBefore = dostest::FilesOf(a), bBefore = dostest::FilesOf(b);
    std::string bBytes = dostest::Shell("md5sum < '" + b + "'").Output;
    box.Mount('A', a);
    box.MountReadOnly('B', b);
    box.Run(std::string(" ") + "a:\\report.txt\r" + "b:\r" + "\r" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    EXPECT_EQ(dostest::Shell("md5sum < '" + b + "'").Output, bBytes);
    ExpectOnlyChanged(a, aBefore, {});
    for (const dostest::DosCall& c : box.Calls()) {
        EXPECT_FALSE(c.Function() != 0x3D && c.Function() != 0x3E && c.Function() != 0x68 && c.Function() != 0x0D &&
                     c.Name.rfind("B:", 0) == 0)
            << std::hex << c.Ax << " " << c.Name;
    }
    std::vector<std::string> screens = box.Screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(DosBox::Row(screens.back(), 10), "Enter the file to copy   TO:  [Esc to quit]");
}

// A Y for another disk's file does not hold for the source's own disk put
// back at the room prompt: the same-drive copy, a full second disk with a
// small REPORT.TXT put in (Y: replace it, but even then there is no room),
// and at the room prompt the source's disk again. Its REPORT.TXT, the
// source itself, is asked about; N keeps it, and both disks are as they were.
DOS_SCENARIO(SourceDiskPutBackAtTheRoomPromptIsAskedAbout) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string drive = box.Image("a.img"), disk2 = box.Image("disk2.img");
    std::string report;
    while (report.size() < 4096) report += Content;
    box.Put(drive, "REPORT.TXT", report);
    box.Put(disk2, "REPORT.TXT", "small\r\n", "2022-01-01 10:00:00");
    long room = FreeBytes(disk2);
    box.Put(disk2, "FILLER.DAT", std::string(static_cast<size_t>(room), 'f'));
    ASSERT_EQ(FreeBytes(disk2), 0);
    std::string disk1 = box.Dir() + "/disk1.img", disk2Before = box.Dir() + "/disk2-before.img";
    ASSERT_EQ(dostest::Shell("cp '" + drive + "' '" + disk1 + "' && cp '" + disk2 + "' '" + disk2Before + "'").Status, 0);
    box.Mount('A', drive);
    box.SwapInto(disk2);
    box.SwapInto(disk1);
    box.Run(std::string(" ") + "a:\\report.txt\r" + "\r" + "\xff\r" + "y" + "\xff\r" + "n" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    EXPECT_EQ(box.ExitCode(), 0);
    std::vector<std::string> screens = box.Screens();
    ASSERT_GE(screens.size(), 3u);
    EXPECT_NE(screens[screens.size() - 3].find("Not enough room to copy A:\\REPORT.TXT"), std::string::npos);
    EXPECT_NE(screens[screens.size() - 2].find("Do you wish to REPLACE it"), std::string::npos);
    EXPECT_EQ(dostest::Shell("cmp -s '" + disk1 + "' '" + drive + "'").Status, 0) << "the source's disk changed";
    EXPECT_EQ(dostest::Shell("cmp -s '" + disk2Before + "' '" + drive + ".out2'").Status, 0) << "the second disk changed";
}

// A target below a file (B:\REPORT.TXT is a file, the target
// B:\REPORT.TXT\COPY.TXT). Both emulators take a name below a file for the
// file itself: the target "exists", and after the Y no temporary can be
// made below it (every name is "taken"). The copy is not made, and nothing
// is written on either disk.
DOS_SCENARIO(TargetBelowAFileIsNoCopy) {
    SKIP_WITHOUT_DOSBOX();
    DosBox box(GetParam());
    std::string a = box.Image("a.img"), b = box.Image("b.img");
    box.Put(a, "REPORT.TXT", Content);
    box.Put(b, "REPORT.TXT", "a file, not a folder\r\n");
    ImageFiles aBefore = dostest::FilesOf(a), bBefore = dostest::FilesOf(b);
    box.Mount('A', a);
    box.Mount('B', b);
    box.Run(std::string(" ") + "a:\\report.txt\r" + "b:\\report.txt\\copy.txt\r" + "\r" + "y" + "\r" + "\x1b");
    ASSERT_FALSE(box.TimedOut());
    ExpectOnlyChanged(b, bBefore, {});
    ExpectOnlyChanged(a, aBefore, {});
    std::vector<std::string> screens = box.Screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_NE(screens.back().find("File not copied."), std::string::npos);
    EXPECT_EQ(WhyNotCopied(screens), "No name was free in the folder for the copy while it is written.");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Dos, DosScenario, ::testing::Values(Dos::DosBox074, Dos::DosBoxX), DosTestName);
