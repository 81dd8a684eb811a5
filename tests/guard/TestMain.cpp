// The test programs' entry: GoogleTest, with a guard against a test that ends
// the process. Inside a harness run the program's end is caught by the
// harness; anywhere else an exit would stop the test program in the middle of
// a test with whatever code it was given, and a code of 0 would count as a
// pass. So an exit before the tests are done aborts, naming the test.
//
// It also decides which cases a run takes by what they need: a case whose
// name ends in "OnFat" needs a FAT disk of its own, which only the real
// kernel of tests/uml mounts (the machine's own kernel has no vfat). Where
// DISKHOP_FAT_CASES is set (the rig) only those cases run; elsewhere they
// are left out, as if they were not there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

constexpr const char* FatCases = "*OnFat";

// The filter given (POSITIVE[-NEGATIVE]) with the cases on FAT taken out,
// or, for the rig, with only those left.
std::string FilterByNeeds(const std::string& given, bool fatRun) {
    size_t dash = given.find('-');
    std::string positive = given.substr(0, dash);
    std::string negative = dash == std::string::npos ? "" : given.substr(dash + 1);
    if (fatRun) return std::string(FatCases) + (negative.empty() ? "" : "-" + negative);
    if (positive.empty()) positive = "*";
    return positive + "-" + (negative.empty() ? "" : negative + ":") + FatCases;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(filter, FilterByNeeds(GTEST_FLAG_GET(filter), std::getenv("DISKHOP_FAT_CASES") != nullptr));
    GuardedProcess = getpid();
    std::atexit(EndedTooEarly);
    int failed = RUN_ALL_TESTS();
    TestsDone = true;
    return failed;
}
