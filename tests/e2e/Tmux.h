// End-to-end driver: the built program in a real terminal, a private tmux
// server, as a user would run it from a shell.
//
// Each TmuxSession starts its own server (`tmux -L diskhop-e2e-<pid>-<n>`,
// no configuration file) with one detached session of the size asked for
// (80 x 25 by default). The pane runs a small shell script that goes to the
// working directory, runs the program with the arguments given (its pid goes
// to a file, so tests can signal it), writes the exit code to a file, and then
// becomes an interactive `sh` with the prompt "$ ", so that the last screen
// and the prompt below it can be captured after the program has ended.
//
//   e2e::TmuxSession t;
//   e2e::Launch launch;
//   launch.Arguments = {"--drive", "A=" + t.Dir()};
//   ASSERT_TRUE(t.Start(launch));
//   ASSERT_TRUE(t.WaitForText("Enter the file to copy FROM:"));
//   t.Type("a:x.txt");
//   t.Press("Enter");
//   t.Press("Escape");
//   ASSERT_TRUE(t.WaitForExit());
//   EXPECT_EQ(t.ExitCode(), 0);
//   EXPECT_EQ(t.Row(22).substr(0, 1), "$");
//
// The terminal type is the one tmux gives its panes (tmux-256color); it is
// never forced. The tmux server is started in a UTF-8 locale (C.UTF-8 when
// the caller's locale is not UTF-8), so box lines and accented letters show
// as themselves in the captured text. Waits poll the pane every 20 ms up to a
// timeout; there are no fixed sleeps. The destructor kills the server (which
// hangs up on the program if it still runs), removes the server's socket
// (tmux leaves it behind) and removes the scratch directory. Without tmux on
// the PATH, Start fails with one line that says so.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {

// The program under test (the build's diskhop).
std::string Binary();

// A program run without a terminal: argv[0] is the path, standard input is
// read from stdinPath, standard output and error are collected.
struct ProcessResult {
    int ExitCode = -1; // -1: did not exit normally
    std::string Stdout;
    std::string Stderr;
};
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath = "/dev/null");

// Lines of a text, without the line ends.
std::vector<std::string> Lines(const std::string& text);

// A host file's bytes ("" when it cannot be read), and a host file written
// with exactly these bytes.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// The screen row of a row of the working window, which starts on row 8.
inline int ScreenRow(int windowRow) { return windowRow + 7; }

struct Launch {
    std::vector<std::string> Arguments; // the program's command line, after the binary
    std::string WorkDir;                // the shell's current directory; default: Dir()
    std::string Stdin;                  // when set, standard input is redirected from this file
    int Columns = 80;
    int Rows = 25;
    std::string Program;                // default: Binary()
};

class TmuxSession {
  public:
    TmuxSession();
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // A scratch directory of this session (drives, files); removed at the end.
    std::string Dir() const;

    // Starts the session running the program; a failure (tmux missing or
    // failing) carries its reason.
    testing::AssertionResult Start(const Launch& launch);

    // Keys: Type sends the text literally (send-keys -l); Press sends one
    // tmux key name: Enter, Escape, BSpace, Tab, C-c, Up, Down, Left, Right,
    // Home, End, PPage, NPage, IC, DC, F1 ... F12.
    void Type(const std::string& literal);
    void Press(const std::string& keyName);

    // The pane as text: exactly as many rows as the pane has, trailing blanks
    // removed (capture-pane -p). Row is 1-based; "" outside.
    std::vector<std::string> Rows() const;
    std::string Row(int row) const;
    std::string Screen() const; // rows joined by \n, for failure messages
    std::string Title() const;  // the pane's title, as the program's terminal set it
    // The terminal's cursor, 1-based.
    int CursorColumn() const;
    int CursorRow() const;

    // Polls until the text stands on some row (or, for WaitForGone, on none).
    bool WaitForText(const std::string& text, int timeoutMs = 10000) const;
    bool WaitForGone(const std::string& text, int timeoutMs = 10000) const;
    // Polls until the program has ended and its exit code was written.
    bool WaitForExit(int timeoutMs = 10000) const;
    bool Ended() const;
    int ExitCode() const; // -1 while the program runs

    // The program's process id (0 until it is known) and signals to it.
    int ProgramPid(int timeoutMs = 10000) const;
    bool Signal(int signal) const;

    // Resizes the window (the program sees SIGWINCH).
    void Resize(int columns, int rows);

  private:
    std::string Tmux(const std::vector<std::string>& arguments, int* exitCode = nullptr) const;
    std::string server_;
    std::string socket_; // the server's socket, removed at the end
    std::string dir_;
    bool started_ = false;
};

// A line of the title and help screen, which waits for a key.
extern const char* const HelpLine;

// Starts the program without arguments and waits for the help screen.
void StartAtHelp(TmuxSession& t);

// Waits for the program's end and checks its exit code.
void ExpectEndedWith(TmuxSession& t, int code);

}  // namespace e2e
