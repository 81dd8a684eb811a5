// The copy roads as their users meet them: as root, and as an ordinary user.
// As root the ordinary user is the test user (uid and gid 65534, with no
// supplementary groups), to whom a test gives the folders it works in; run
// by an ordinary user, the tests are that user already. A case that needs
// root for its ground (files owned by someone else, a mount) skips without
// it and says why.
//
//   class RoadTest : public ::testing::TestWithParam<asuser::Who> {};
//   TEST_P(RoadTest, ...) {
//       ASUSER_SKIP_UNLESS_POSSIBLE(GetParam());
//       Harness h;                        // prepared here, as the test runs
//       asuser::GiveToUser(h.Temp());     // the user's own folders
//       asuser::RunAs(GetParam(), [&] { RunResult r = h.Run(RunCopies); ... });
//   }
//   INSTANTIATE_TEST_SUITE_P(Users, RoadTest, asuser::BothUsers, asuser::NameOf);
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <functional>
#include <string>

namespace asuser {

enum class Who { Root, User };

// The ordinary user a test run as root works as.
constexpr uid_t TestUid = 65534;
constexpr gid_t TestGid = 65534;

inline const ::testing::internal::ParamGenerator<Who> BothUsers = ::testing::Values(Who::Root, Who::User);

inline void PrintTo(Who who, std::ostream* out) { *out << (who == Who::Root ? "root" : "an ordinary user"); }

inline std::string NameOf(const ::testing::TestParamInfo<Who>& info) {
    return info.param == Who::Root ? "AsRoot" : "AsAnOrdinaryUser";
}

inline bool IsRoot() { return geteuid() == 0; }

// The uid and gid the ordinary user has: the test user under root, else
// whoever runs the tests.
inline uid_t UserUid() { return IsRoot() ? TestUid : geteuid(); }
inline gid_t UserGid() { return IsRoot() ? TestGid : getegid(); }

// Empty when the case can run as `who` here; else why not.
inline std::string SkipReason(Who who) {
    if (who == Who::Root && !IsRoot()) return "runs as root only; the tests run as an ordinary user here";
    return "";
}

#define ASUSER_SKIP_UNLESS_POSSIBLE(who)                                          \
    do {                                                                          \
        std::string asuserWhy = ::asuser::SkipReason(who);                        \
        if (!asuserWhy.empty()) GTEST_SKIP() << asuserWhy;                        \
    } while (0)

// Gives path and everything beneath it to the ordinary user, as a folder of
// their own would be; nothing to do when the tests run as that user.
inline void GiveToUser(const std::string& path) {
    if (!IsRoot()) return;
    static uid_t uid;
    static gid_t gid;
    uid = TestUid;
    gid = TestGid;
    nftw(path.c_str(),
         [](const char* p, const struct stat*, int, FTW*) {
             (void)lchown(p, uid, gid);
             return 0;
         },
         16, FTW_PHYS | FTW_MOUNT);
    // The way down to it must be open to the user too (a scratch folder is 0700).
    std::string up = path;
    while (true) {
        size_t cut = up.rfind('/');
        if (cut == std::string::npos || cut == 0) break;
        up = up.substr(0, cut);
        struct stat info;
        if (stat(up.c_str(), &info) == 0 && info.st_uid == 0 && (info.st_mode & 0001) == 0 &&
            up.rfind("/tmp/", 0) == 0)
            chmod(up.c_str(), (info.st_mode & 07777) | 0711);
    }
}

// A file or folder that belongs to someone else than the ordinary user:
// root's. False when that cannot be made here (the tests run as an ordinary
// user, who cannot give a file away).
inline bool GiveToSomeoneElse(const std::string& path) {
    if (!IsRoot()) return false;
    return lchown(path.c_str(), 0, 0) == 0;
}

// Runs body as `who`: as root in this process; as the ordinary user in a
// child process that takes the test user's ids first (when the tests run as
// root). What body finds wrong is printed by GoogleTest in the child and
// fails the test here.
inline void RunAs(Who who, const std::function<void()>& body) {
    if (who == Who::Root) {
        body();
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    ASSERT_GE(child, 0) << "cannot start a process for the ordinary user";
    if (child == 0) {
        if (IsRoot() && (setgroups(0, nullptr) != 0 || setresgid(TestGid, TestGid, TestGid) != 0 ||
                         setresuid(TestUid, TestUid, TestUid) != 0)) {
            std::fprintf(stderr, "cannot become the test user %u\n", static_cast<unsigned>(TestUid));
            _exit(3);
        }
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the run as the ordinary user (uid " << UserUid() << ") failed: its failures are printed above "
        << "(wait status " << status << ")";
}

}  // namespace asuser
