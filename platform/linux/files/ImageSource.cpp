// The file the image in memory was read from, known by its identity.
#include "platform/linux/files/Files.h"

namespace host {
namespace {

struct SourceIdentity {
    // Still the file at its name: once a copy has replaced it, its inode
    // number may be given to another file, which must not pass for it.
    bool Replaceable = false;
    FileIdentity Id;
};
SourceIdentity ImageSource;

}  // namespace

void RememberImageSource(int fd) {
    ImageSource.Id = IdentityOf(fd);
    ImageSource.Replaceable = ImageSource.Id.Known;
}

bool IsImageSourceFile(int fd) { return SameIdentity(IdentityOf(fd), ImageSource.Id); }

bool IsReplaceableImageSource(int fd) { return ImageSource.Replaceable && IsImageSourceFile(fd); }

void ImageSourceReplaced() { ImageSource.Replaceable = false; }

void ForgetImageSource() { ImageSource = SourceIdentity{}; }

}  // namespace host
