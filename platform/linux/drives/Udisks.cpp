// No D-Bus client is built in yet: udisks2 is never found, and media are
// mounted with mount(2) where DiskHop runs as root.
#include "platform/linux/drives/Udisks.h"

namespace host {

bool UdisksRunning() { return false; }
UdisksOutcome UdisksMount(const std::string&) { return UdisksOutcome{}; }
bool UdisksUnmount(const std::string&, bool) { return false; }
bool UdisksEject(const std::string&) { return false; }

}  // namespace host
