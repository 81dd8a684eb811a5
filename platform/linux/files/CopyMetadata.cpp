// The source's exact time and permission bits for its copy, and the
// read-back of what was given to a copy.
//
// The program works with the DOS stamp (local time in two-second units), so
// a copy stamped from it alone would look up to two seconds older than its
// source. The platform keeps the source's own modification time, seconds and
// nanoseconds, from its open for reading; a stamp given that is the source's
// own stamp gives the copy that exact time (FAT keeps of it what it can).
//
// What was set is read back from the file: MetadataNotKept tells the
// program what did not take (a file system that drops times or mode
// changes, such as some FUSE ones), so that it can say so.
#include "platform/linux/files/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"

namespace host {
namespace {

// What was last given to a file, and whether the read-back showed it.
struct GivenStamp {
    bool Held = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Wanted {};
    FileStamp Stamp = 0;
    bool Took = true;
};
struct GivenAttributes {
    bool Held = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    uint16_t Attributes = 0;
    mode_t Mode = 0; // 0: none given
    bool AttributesTook = true;
    bool ModeTook = true;
};
GivenStamp LastStamp;
GivenAttributes LastAttributes;

mode_t ProcessUmask() {
    // Read by setting it; nothing else in the process creates files meanwhile.
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

bool Same(const struct stat& info, dev_t device, ino_t inode) {
    return info.st_dev == device && info.st_ino == inode;
}

int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

void ForgetMetadataGiven() {
    LastStamp = GivenStamp{};
    LastAttributes = GivenAttributes{};
}

mode_t CopyMode(bool readOnly) {
    // cp gives a new file its source's permission bits under the umask; the
    // set-user and set-group bits are not carried over.
    mode_t mode = (ImageSource().Known ? ImageSource().Mode : 0666) & 0777 & ~ProcessUmask();
    if (readOnly) mode &= ~static_cast<mode_t>(0222);
    return mode;
}

bool TimeKept(const struct timespec& got, const struct timespec& wanted, FileStamp stamp) {
    int64_t g = Nanoseconds(got);
    int64_t w = Nanoseconds(wanted);
    // Kept to the disk's precision: never later, and less than the two
    // seconds of the coarsest (FAT) earlier.
    if (g <= w && w - g < 2000000000) return true;
    // A time outside the DOS range, clamped by a FAT disk to its limit.
    FileStamp limit = StampOfTime(wanted.tv_sec);
    bool outside = StampOfTime(wanted.tv_sec - 2) == limit || StampOfTime(wanted.tv_sec + 2) == limit;
    return outside && StampOfTime(got.tv_sec) == stamp;
}

void NoteStampSet(const struct stat& file, const struct timespec& wanted, FileStamp stamp, bool took) {
    LastStamp = GivenStamp{true, file.st_dev, file.st_ino, wanted, stamp, took};
}

void NoteAttributesSet(const struct stat& file, uint16_t attributes, mode_t mode, bool attributesTook,
                       bool modeTook) {
    LastAttributes = GivenAttributes{true, file.st_dev, file.st_ino, attributes, mode, attributesTook, modeTook};
}

}  // namespace host

uint8_t MetadataNotKept(FileVar& file) {
    using namespace host;
    uint8_t lost = 0;
    if (LastStamp.Held && !LastStamp.Took) lost |= MetadataStamp;
    if (LastAttributes.Held && !LastAttributes.AttributesTook) lost |= MetadataAttributes;
    if (LastAttributes.Held && !LastAttributes.ModeTook) lost |= MetadataPermissions;

    // The file as it stands now, after its rename too: what took then may
    // still have been undone since (a file system that stamps at close).
    // Read through a descriptor of the entry itself (a link not followed),
    // so what is looked at is what is read.
    ResolvedName name = ResolveDosName(file.Name);
    if (name.Error != 0 || name.NullDevice || !name.Exists || name.Root) return lost;
    int entry = OpenEntry(name, O_PATH);
    struct stat info;
    if (entry < 0) return lost;
    if (fstat(entry, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(entry);
        return lost;
    }
    if (LastStamp.Held && Same(info, LastStamp.Device, LastStamp.Inode) &&
        !TimeKept(info.st_mtim, LastStamp.Wanted, LastStamp.Stamp))
        lost |= MetadataStamp;
    if (LastAttributes.Held && Same(info, LastAttributes.Device, LastAttributes.Inode)) {
        if (LastAttributes.Mode != 0 && (info.st_mode & 07777) != LastAttributes.Mode) lost |= MetadataPermissions;
        uint16_t now = 0;
        if (ReadHostAttributesQuietly(AtPath(entry), now) != 0 ||
            !AttributesMatch(now, LastAttributes.Attributes, LastAttributes.Mode))
            lost |= MetadataAttributes;
    }
    close(entry);
    return lost;
}
