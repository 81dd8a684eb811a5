// Shared ground for the tests of the program's steps: a harness, the working
// window of the dialogue, and the rows as the user reads them.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "console/IdentityTexts.h"
#include "common/CopyState.h"
#include "control/MainDriver.h"
#include "harness/Harness.h"
#include "platform/linux/HostControl.h"
#include "platform/Platform.h"
#include "TextHelpers.h"

namespace steps {

using harness::Harness;
using harness::RunResult;
using harness::Screen;
using harness::Trimmed;

// Row r of the working window, without trailing blanks.
inline std::string Row(const Screen& screen, int windowRow) { return Trimmed(screen.WorkRow(windowRow)); }

// A text as the centring rule places it: from column 40 - L div 2, where L
// also counts a leading bell, which takes no cell.
inline std::string Centred(const std::string& visible, bool bell = false) {
    int length = static_cast<int>(visible.size()) + (bell ? 1 : 0);
    return Trimmed(std::string(40 - length / 2 - 1, ' ') + visible);
}

// True when window row `row` showed `text` at any wait or key of the run,
// or shows it now.
inline bool Shown(const Harness& h, int row, const std::string& text) {
    for (const auto& wait : h.Waits())
        if (Row(wait.During, row) == text) return true;
    for (const Screen& s : h.AtKey())
        if (Row(s, row) == text) return true;
    return Row(h.Now(), row) == text;
}

// The same for a text anywhere on the screen.
inline bool ShownAnywhere(const Harness& h, const std::string& text) {
    for (const auto& wait : h.Waits())
        if (wait.During.Shows(text)) return true;
    for (const Screen& s : h.AtKey())
        if (s.Shows(text)) return true;
    return h.Now().Shows(text);
}

// The names of the program's temporaries (~DHnnnnn.TMP, either case) in a
// host folder.
inline std::vector<std::string> TemporariesIn(const std::string& dir) {
    std::vector<std::string> found;
    if (DIR* listing = opendir(dir.c_str())) {
        while (dirent* entry = readdir(listing)) {
            std::string name = entry->d_name;
            if (name.size() == 12 && (name.compare(0, 3, "~DH") == 0 || name.compare(0, 3, "~dh") == 0))
                found.push_back(name);
        }
        closedir(listing);
    }
    return found;
}

// A text that starts at the given column.
inline std::string At(int column, const std::string& text) { return std::string(column - 1, ' ') + text; }

using testtext::LocalTime;
using testtext::Plain;
using testtext::Ref;

// The attributes of a DOS name, as the program's platform reads and sets them.
inline uint16_t AttributesOf(const std::string& dosName) {
    FileVar f{};
    BindName(f, Ref(dosName));
    uint16_t attributes = 0;
    (void)GetAttributes(f, attributes);
    return attributes;
}

inline void SetAttributesOf(const std::string& dosName, uint16_t attributes) {
    FileVar f{};
    BindName(f, Ref(dosName));
    (void)SetAttributes(f, attributes);
}

// Runs the program on a prepared harness in a child process that ends at
// once, with exit code 99 and no guard run, when operation k begins: as
// SIGKILL would end it there. The child's wait status; -1 when it could not
// be started or waited for.
inline int StatusOfARunEndedAt(Harness& h, void (*program)(), size_t k) {
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        hostcontrol::AtNthOperation(static_cast<int>(k), [] { _exit(99); });
        h.Run(program);
        _exit(0);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child ? status : -1;
}

class StepTest : public ::testing::Test {
  protected:
    Harness h;
    int scripted = 0; // keys scripted so far

    // Scripts keys and returns the index (in h.AtKey()) of the request that
    // the first of them answers.
    int Type(const std::string& keys) {
        int first = scripted;
        h.Keys(keys);
        scripted += static_cast<int>(keys.size());
        return first;
    }

    // Scripts one extended key (0 and its scan code, one request).
    int PressExtended(int scan) {
        h.Extended(scan);
        return scripted++;
    }

    void SetUp() override { BuildIdentityTexts(); }

    // Runs a step inside the working window (screen rows 8 to 25), where the
    // whole dialogue takes place.
    RunResult Step(void (*step)()) {
        return h.Run([step] {
            SetWindow(1, 8, 80, 25);
            step();
        });
    }
};

// Two fixed disks, A: and B:, on the directories a and b; A: is current.
class TwoDriveTest : public StepTest {
  protected:
    std::string a, b;
    void SetUp() override {
        StepTest::SetUp();
        a = h.Dir("a");
        b = h.Dir("b");
        h.Fixed('A', a);
        h.Fixed('B', b);
    }

    // The whole program: A:\name copied to B:, then Esc at the menu.
    RunResult CopyToB(const std::string& name) {
        Type(" ");
        Type("a:\\" + name + "\r");
        Type("b:\r");
        Type("\x1b");
        return h.Run(RunCopies);
    }
};

}  // namespace steps
