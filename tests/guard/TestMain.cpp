// The test programs' entry: GoogleTest, with a guard against a test that ends
// the process. Inside a harness run the program's end is caught by the
// harness; anywhere else an exit would stop the test program in the middle of
// a test with whatever code it was given, and a code of 0 would count as a
// pass. So an exit before the tests are done aborts, naming the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

pid_t GuardedProcess = 0;
bool TestsDone = false;

extern "C" void EndedTooEarly() {
    if (TestsDone || getpid() != GuardedProcess) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test != nullptr)
        std::fprintf(stderr, "\nThe process was ended during %s.%s, which did not ask for it.\n",
                     test->test_suite_name(), test->name());
    else
        std::fprintf(stderr, "\nThe process was ended before its tests were done.\n");
    std::fflush(stderr);
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    GuardedProcess = getpid();
    std::atexit(EndedTooEarly);
    int failed = RUN_ALL_TESTS();
    TestsDone = true;
    return failed;
}
