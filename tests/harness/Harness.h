// The scripted test harness: runs the program (RunCopies, or one step) in
// this process against the platform's cell screen, with a scripted keyboard,
// a virtual clock and a temporary directory for drives and files.
//
//   using harness::Harness;
//   Harness h;
//   h.Fixed('C', h.Dir("c"));
//   h.Keys("a.txt\r").Extended(72).Then([&] { h.Insert(link, disk2); }).Key(27);
//   Harness::RunResult r = h.Run(RunCopies);
//   EXPECT_TRUE(r.Ended);
//   EXPECT_EQ(Trimmed(h.AtKey()[0].WorkRow(2)), "Enter the file to copy FROM:  [Esc to quit]");
//
// One Harness per test. Its constructor resets the whole platform (console,
// drives, pool, files, faults, exit guards) and the program's CopyState; its
// destructor removes the temporary directory and the test host.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace harness {

// A row without its trailing blanks.
std::string Trimmed(const std::string& row);

// The screen as it stood at one moment: cells, cursor and cursor visibility.
struct Screen {
    uint8_t Chars[25][80] = {};
    uint8_t Attrs[25][80] = {};
    int CursorColumn = 1, CursorRow = 1; // screen coordinates
    bool CursorVisible = true;

    std::string Row(int screenRow) const;      // 80 cells as UTF-8 glyphs ("" outside 1..25)
    std::string WorkRow(int windowRow) const;  // row of the working window: screen row + 7
    uint8_t Char(int column, int row) const;   // screen coordinates, 1-based
    uint8_t Attr(int column, int row) const;
    std::string Text() const;                  // the 25 rows, trimmed, joined by \n
    bool Shows(const std::string& utf8) const; // the text stands somewhere on one row
};

// A run that ended must be looked at: when the last copy of its result goes
// and the test never read Ended or ExitCode, the test fails. So an end the
// test did not ask for (a runtime error in the middle of a step, say) never
// passes unseen.
struct EndWatch {
    bool Ended = false;
    bool Seen = false;
    ~EndWatch();
};

// A value of a run's result whose reading counts as looking at the end.
template <typename T>
class Observed {
  public:
    Observed() = default;
    Observed(T value, std::shared_ptr<EndWatch> watch) : value_(value), watch_(std::move(watch)) {}
    operator T() const {
        if (watch_) watch_->Seen = true;
        return value_;
    }
    T Unseen() const { return value_; } // for reports, which look at nothing
  private:
    T value_{};
    std::shared_ptr<EndWatch> watch_;
};

template <typename T>
std::ostream& operator<<(std::ostream& out, const Observed<T>& value) {
    return out << value.Unseen();
}

struct RunResult {
    Observed<bool> Ended;         // the process would have ended (EndProcess, a runtime error, a signal)
    Observed<int> ExitCode;       // its exit code when Ended
    bool ScriptExhausted = false; // a key was asked for after the last scripted one
};

struct Wait {
    int Milliseconds;
    Screen During;
};

class Harness {
  public:
    // Also reachable as Harness::Screen, Harness::RunResult, Harness::Wait.
    using Screen = harness::Screen;
    using RunResult = harness::RunResult;
    using Wait = harness::Wait;

    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // ---- files and drives
    std::string Temp() const;                                           // the temp directory
    std::string Dir(const std::string& rel);                            // mkdir -p under Temp; absolute path
    std::string File(const std::string& rel, const std::string& bytes); // writes a file under Temp; its path
    std::string Read(const std::string& path) const;                   // the whole file ("" when absent)
    void Fixed(char letter, const std::string& hostDir);   // a fixed disk; the first drive mapped becomes current
    void Floppy(char letter, const std::string& linkPath); // a removable drive on a link path
    void Insert(const std::string& linkPath, const std::string& diskDir); // (re)points the link atomically
    void Eject(const std::string& linkPath);                              // removes the link: no disk
    void Args(const std::vector<std::string>& arguments);                // the program's command line

    // ---- the script, consumed as the program reads keys
    Harness& Keys(const std::string& codes); // each byte one key code ("\r" Enter, "\x1b" Esc)
    Harness& Key(int code);
    // One extended key: 0, then its scan code, which the keyboard holds until
    // the next read (one key request; a flush in between drops the scan code).
    Harness& Extended(int scan);
    Harness& Then(std::function<void()> action); // runs when the program asks for the next key, before it gets it
    // Keys already typed: when the script reaches them, the next flush of the
    // type-ahead takes them (they are lost), or, if a key read comes first,
    // that read gets the first and the rest stay in the type-ahead.
    Harness& Ahead(const std::string& codes);

    // Runs body until it returns or the process ends. A key asked for after
    // the script is used up ends the run with ScriptExhausted set instead of
    // hanging; Then actions still waiting run before that. Such a run fails
    // the test unless ExpectScriptEnd was called for it.
    RunResult Run(const std::function<void()>& body);
    // The next Run is to end by asking for a key beyond the script (a step
    // left waiting at a prompt, a loop that only a key ends): the test fails
    // if it ends any other way.
    Harness& ExpectScriptEnd();

    // ---- what the user saw
    Screen Now() const;
    // The screen at each key request the script answered, in order (index 0 =
    // the first key asked for); taken before the Then actions for that key run.
    const std::vector<Screen>& AtKey() const;
    // Every Delay, with the screen as it stood during it.
    const std::vector<Wait>& Waits() const;
    int Bells() const;
    uint64_t Clock() const; // virtual milliseconds waited
    int Flushes() const;    // type-ahead flushes

    class Host; // the test host behind the keyboard and the clock

  private:
    std::string temp_;
    bool currentSet_ = false;
    void FirstDriveIsCurrent(char letter); // the first drive mapped becomes the current one
    bool scriptEndExpected_ = false;
    std::unique_ptr<Host> host_;
};

// The screen that the platform shows now.
Screen CaptureScreen();

// Printing for gtest failure messages.
std::ostream& operator<<(std::ostream& out, const Screen& screen);
void PrintTo(const Screen& screen, std::ostream* out);
std::ostream& operator<<(std::ostream& out, const RunResult& result);
void PrintTo(const RunResult& result, std::ostream* out);

}  // namespace harness
