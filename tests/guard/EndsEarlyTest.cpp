// Tests that end the process in the middle, run only by check_guard.sh: each
// must be counted as failed, whatever exit code it ends with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Platform.h"
#include "target/FieldFunctions.h"

namespace {

TEST(EndsEarly, EndProcessOutsideAHarnessRun) { EndProcess(0); }

// The field functions end the program on a text they cannot take.
TEST(EndsEarly, FieldFunctionGivenTooLongAText) {
    std::string text(254, 'X');
    STRCNTFN(TextRef(reinterpret_cast<const unsigned char*>(text.data()), 254), "\\");
}

// Past the exit handlers: only the file GoogleTest leaves behind tells.
TEST(EndsEarly, ImmediateExit) { std::_Exit(0); }

TEST(EndsEarly, Passes) { SUCCEED(); }

}  // namespace
