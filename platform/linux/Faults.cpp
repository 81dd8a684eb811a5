// Faults made on purpose: a test names an operation, how many calls of it
// still succeed, the error number, and how many calls in a row then fail.
#include "platform/linux/HostControl.h"
#include "platform/linux/HostInternals.h"

namespace hostcontrol {
namespace {

struct Fault {
    bool Armed = false;
    int Skip = 0;
    uint16_t Error = 0;
    int Times = 0; // -1: every call from then on
};

constexpr int OpCount = static_cast<int>(Op::FreeSpace) + 1;
Fault Faults[OpCount];
int64_t ChangedReadBackByte = -1;

}  // namespace

void FailOperation(Op op, int skip, uint16_t error, int times) {
    Fault& fault = Faults[static_cast<int>(op)];
    fault.Armed = times != 0;
    fault.Skip = skip < 0 ? 0 : skip;
    fault.Error = error;
    fault.Times = times;
}

void ClearFaults() {
    for (Fault& fault : Faults) fault = Fault{};
    ChangedReadBackByte = -1;
}

void ChangeReadBackByte(int64_t offset) { ChangedReadBackByte = offset; }

bool FaultDue(Op op, uint16_t& error) {
    Fault& fault = Faults[static_cast<int>(op)];
    if (!fault.Armed) return false;
    if (fault.Skip > 0) {
        --fault.Skip;
        return false;
    }
    error = fault.Error;
    if (fault.Times > 0 && --fault.Times == 0) fault.Armed = false;
    return true;
}

}  // namespace hostcontrol

namespace host {

bool OperationFaulted(hostcontrol::Op op, uint16_t& error) {
    CheckPendingSignal();
    return hostcontrol::FaultDue(op, error);
}

void ChangeReadBackBytes(int64_t fileOffset, unsigned char* data, uint64_t bytes) {
    int64_t at = hostcontrol::ChangedReadBackByte;
    if (at >= fileOffset && static_cast<uint64_t>(at - fileOffset) < bytes) data[at - fileOffset] ^= 0xFF;
}

}  // namespace host
