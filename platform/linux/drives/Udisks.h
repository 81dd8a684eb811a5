// The desktop's way to mount a medium without root: the udisks2 service,
// asked over the system's D-Bus.
#pragma once

#include <string>

namespace host {

struct UdisksOutcome {
    bool Mounted = false;
    std::string Root;
    std::string Trouble; // the service's own reason, when it refused
};

// Whether udisks2 answers on the system bus now.
bool UdisksRunning();
UdisksOutcome UdisksMount(const std::string& node);
// `force`: unmount even while files are open (the end of the program);
// `why`: the service's reason when it refused.
bool UdisksUnmount(const std::string& node, bool force = false, std::string* why = nullptr);
// The object udisks2 keeps for the block device `node` (links followed to
// the kernel's name): /org/freedesktop/UDisks2/block_devices/sdb1.
std::string UdisksObjectOf(const std::string& node);
// udisks2's message without its lead "Error mounting NODE at FOLDER: " or
// "Error unmounting NODE: ", which the line it goes into says already.
std::string UdisksReason(const std::string& message, const std::string& node);
bool UdisksEject(const std::string& node);

}  // namespace host
