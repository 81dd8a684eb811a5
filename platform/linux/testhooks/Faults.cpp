// Faults made on purpose: a test names an operation, how many calls of it
// still succeed, the error number, and how many calls in a row then fail.
// Every operation is also counted, whatever its kind, so a test can fail or
// interrupt the n-th one of a whole run. Built into the test programs only
// (with DISKHOP_TEST_HOOKS), never into the program people run.
#include "platform/linux/HostControl.h"
#include "platform/linux/process/Process.h"

#ifndef DISKHOP_TEST_HOOKS
#error "the faults made on purpose belong to the test programs' platform only"
#endif

namespace hostcontrol {
namespace {

struct Fault {
    bool Armed = false;
    int Skip = 0;
    uint16_t Error = 0;
    int Times = 0; // -1: every call from then on
};

constexpr int OpCount = static_cast<int>(Op::Rename) + 1;
Fault Faults[OpCount];
int64_t ChangedReadBackByte = -1;

// Only kinds of the first operations are kept: a long copy must not grow it.
constexpr size_t LogLimit = 100000;
std::vector<Op> Log;
long Counted = 0;
int FailAt = -1;
uint16_t FailAtError = 0;
int ActAt = -1;
std::function<void()> ActAtAction;
Op ActOnOp = Op::Open;
std::function<void()> ActOnOpAction;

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
    ResetOperationLog();
}

const std::vector<Op>& OperationLog() { return Log; }

void ResetOperationLog() {
    Log.clear();
    Counted = 0;
    FailAt = -1;
    ActAt = -1;
    ActAtAction = nullptr;
    ActOnOpAction = nullptr;
}

void FailNthOperation(int n, uint16_t error) {
    FailAt = n;
    FailAtError = error;
}

void AtNthOperation(int n, std::function<void()> action) {
    ActAt = n;
    ActAtAction = std::move(action);
}

void AtOperation(Op op, std::function<void()> action) {
    ActOnOp = op;
    ActOnOpAction = std::move(action);
}

void ChangeReadBackByte(int64_t offset) { ChangedReadBackByte = offset; }

}  // namespace hostcontrol

namespace host {

bool TestFault(hostcontrol::Op op, uint16_t& error) {
    using namespace hostcontrol;
    if (op == ActOnOp && ActOnOpAction) {
        std::function<void()> action = std::move(ActOnOpAction);
        ActOnOpAction = nullptr;
        action();
    }
    long index = Counted++;
    if (Log.size() < LogLimit) Log.push_back(op);
    if (index == ActAt && ActAtAction) {
        std::function<void()> action = ActAtAction;
        action();
    }
    if (index == FailAt) {
        error = FailAtError;
        return true;
    }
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

void TestChangeReadBack(int64_t fileOffset, unsigned char* data, uint64_t bytes) {
    int64_t at = hostcontrol::ChangedReadBackByte;
    if (at >= fileOffset && static_cast<uint64_t>(at - fileOffset) < bytes) data[at - fileOffset] ^= 0xFF;
}

}  // namespace host
