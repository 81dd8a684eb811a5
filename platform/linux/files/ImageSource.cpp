// The file the image in memory was read from: one record of all that the
// platform keeps of it (its identity, its spelling, its time and mode, its
// attribute value), taken when it was opened for reading.
#include "platform/linux/files/Files.h"

namespace host {
namespace {

ImageSourceRecord Source;

}  // namespace

const ImageSourceRecord& ImageSource() { return Source; }

void RememberImageSource(int fd, const std::string& hostName, const struct stat& info) {
    Source = ImageSourceRecord{};
    Source.Known = true;
    Source.Id = IdentityOf(fd);
    Source.Replaceable = Source.Id.Known;
    Source.Spelling = hostName;
    Source.Modified = info.st_mtim;
    Source.Mode = info.st_mode & 07777;
    Source.ValueHeld = ReadAttributeValue(fd, Source.Value);
}

bool IsImageSourceFile(int fd) { return SameIdentity(IdentityOf(fd), Source.Id); }

bool IsReplaceableImageSource(int fd) { return Source.Replaceable && IsImageSourceFile(fd); }

void ImageSourceReplaced() { Source.Replaceable = false; }

void ForgetImageSource() { Source = ImageSourceRecord{}; }

}  // namespace host
