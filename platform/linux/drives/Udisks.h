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
// `force`: unmount even while files are open (the end of the program).
bool UdisksUnmount(const std::string& node, bool force = false);
bool UdisksEject(const std::string& node);

}  // namespace host
