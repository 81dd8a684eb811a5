/*
 * Runs a program body inside the test's own process, with a scripted keyboard and a virtual clock
 * in place of real ones. The constructor resets the platform and installs a Host; the script
 * methods queue items in it, and the platform's calls back into it take those items, record
 * screens and waits, and throw when the program ends or the script runs dry. Run catches what is
 * thrown and turns it into a RunResult. Scripting therefore comes before Run, and what the Host
 * recorded is read after it.
 */
#include "harness/Harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "common/CopyState.h"
#include "platform/linux/CodePage.h"
#include "platform/linux/HostControl.h"

namespace harness {

namespace fs = std::filesystem;

// ------------------------------------------------------------ Screen

std::string Trimmed(const std::string& row) {
    // A row of blanks, or an empty one, gives npos and so an empty string. For "ab  " the end is 1
    // and two characters are kept.
    size_t end = row.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : row.substr(0, end + 1);
}

std::string Harness::Screen::Row(int screenRow) const {
    if (screenRow < 1 || screenRow > 25) return "";
    std::string out;
    // A glyph outside ASCII takes two or three bytes in UTF-8, so a byte offset in the result is
    // not a column number. Trailing blanks stay in.
    for (int column = 0; column < 80; ++column) out += host::Utf8Of(host::Cp437Glyph(Chars[screenRow - 1][column]));
    return out;
}

// Window row 2 is screen row 9. A sum outside 1..25, such as 26 for window row 19, gives an empty
// string through Row.
std::string Harness::Screen::WorkRow(int windowRow) const { return Row(windowRow + 7); }

uint8_t Harness::Screen::Char(int column, int row) const {
    // Out of range reads as 0, the same value an unfilled cell has, so 0 alone does not tell the
    // two apart.
    if (column < 1 || column > 80 || row < 1 || row > 25) return 0;
    return Chars[row - 1][column - 1];
}

uint8_t Harness::Screen::Attr(int column, int row) const {
    if (column < 1 || column > 80 || row < 1 || row > 25) return 0;
    return Attrs[row - 1][column - 1];
}

std::string Harness::Screen::Text() const {
    std::string out;
    for (int row = 1; row <= 25; ++row) {
        out += Trimmed(Row(row));
        if (row < 25) out += '\n';
    }
    return out;
}

// Rows are searched one at a time, so a text that wraps onto the next row is not found.
bool Harness::Screen::Shows(const std::string& utf8) const {
    for (int row = 1; row <= 25; ++row)
        if (Row(row).find(utf8) != std::string::npos) return true;
    return false;
}

std::ostream& operator<<(std::ostream& out, const Harness::Screen& screen) {
    out << "\n+" << std::string(80, '-') << "+  cursor " << screen.CursorColumn << "," << screen.CursorRow
        << (screen.CursorVisible ? " visible" : " hidden") << "\n";
    for (int row = 1; row <= 25; ++row) out << "|" << screen.Row(row) << "|" << row << "\n";
    return out << "+" << std::string(80, '-') << "+\n";
}

void PrintTo(const Harness::Screen& screen, std::ostream* out) { *out << screen; }
void PrintTo(const Harness::RunResult& result, std::ostream* out) { *out << result; }

std::ostream& operator<<(std::ostream& out, const Harness::RunResult& result) {
    // Observed's own operator<< prints through Unseen, as the exit code below does, so a failure
    // message never counts as the test having looked at the end.
    out << "{Ended " << result.Ended;
    if (result.Ended.Unseen()) out << ", exit code " << result.ExitCode;
    return out << ", ScriptExhausted " << result.ScriptExhausted << "}";
}

Harness::Screen CaptureScreen() {
    Harness::Screen s;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            // The platform takes column before row and counts from 1; the arrays are indexed row
            // first, from 0.
            hostcontrol::Cell cell = hostcontrol::ScreenCell(column, row);
            s.Chars[row - 1][column - 1] = cell.Char;
            s.Attrs[row - 1][column - 1] = cell.Attr;
        }
    s.CursorColumn = hostcontrol::CursorScreenColumn();
    s.CursorRow = hostcontrol::CursorScreenRow();
    s.CursorVisible = hostcontrol::CursorVisible();
    return s;
}

// ------------------------------------------------------------ the test host

namespace {

// Thrown through the program back to Run.
struct ProcessEnded {
    int Code;
};
struct ScriptExhaustedSignal {
    harness::Screen Asked; // the screen when the key beyond the script was asked for
};

struct KeyItem {
    uint8_t Code;
};
struct ExtendedItem {
    uint8_t Scan;
};
struct ActionItem {
    std::function<void()> Action;
};
struct AheadItem {
    std::string Codes;
};
using ScriptItem = std::variant<KeyItem, ExtendedItem, ActionItem, AheadItem>;

}  // namespace

// NextKey and Ended leave by throwing through the program's own frames, so a noexcept function
// between them and Run would terminate the test process.
class Harness::Host : public hostcontrol::TestHost {
  public:
    std::deque<ScriptItem> Script;
    std::vector<Screen> KeyScreens;
    std::vector<Wait> WaitList;
    int BellCount = 0;
    int FlushCount = 0;
    uint64_t VirtualClock = 0;
    bool InRun = false; // Run is on the stack, to catch what is thrown here
    int ScanCode = -1; // of the extended key whose 0 NextKey returned last

    uint8_t NextKey() override {
        Screen asked = CaptureScreen();
        for (;;) {
            // Tested again after every action, so a script holding nothing but actions runs them
            // all and then ends here. The throw is needed even outside a run, as there is no key
            // to return.
            if (Script.empty()) {
                if (!InRun) ADD_FAILURE() << "a key was asked for after the script ran out, outside a harness run";
                throw ScriptExhaustedSignal{asked};
            }
            // The item leaves the queue before it is used, so an action may itself add to the
            // script; what it adds goes to the end.
            ScriptItem item = std::move(Script.front());
            Script.pop_front();
            if (auto* action = std::get_if<ActionItem>(&item)) {
                action->Action();
                continue;
            }
            // Recorded before the kind of item is known; an empty Ahead item answers no read and
            // takes its screen back below, which keeps one screen for each request answered.
            KeyScreens.push_back(asked);
            if (auto* key = std::get_if<KeyItem>(&item)) return key->Code;
            if (auto* extended = std::get_if<ExtendedItem>(&item)) {
                ScanCode = extended->Scan;
                return 0;
            }
            // Keys typed ahead and read before any flush: the first answers
            // this read, the rest wait in the type-ahead.
            const std::string& codes = std::get<AheadItem>(item).Codes;
            if (codes.empty()) {
                KeyScreens.pop_back();
                continue;
            }
            // Starts at 1 because the first code is returned: Ahead("abc") answers with a and
            // pushes b, then c.
            for (size_t i = 1; i < codes.size(); ++i) hostcontrol::PushTypeAhead(static_cast<uint8_t>(codes[i]));
            return static_cast<uint8_t>(codes[0]);
        }
    }

    // Hands the scan code over once; -1, outside the byte range of real codes, means none is
    // pending.
    int ScanCodeAfterZero() override {
        int scan = ScanCode;
        ScanCode = -1;
        return scan;
    }

    // Runs ahead of the flush, so what is pushed here is there to be discarded. With
    // Ahead("x").Key(27).Ahead("y") one flush takes x and stops at the 27, leaving y in the
    // script.
    void BeforeFlush() override {
        ++FlushCount;
        // Only keys typed ahead that stand next in the script are flushed.
        while (!Script.empty() && std::holds_alternative<AheadItem>(Script.front())) {
            for (char c : std::get<AheadItem>(Script.front()).Codes)
                hostcontrol::PushTypeAhead(static_cast<uint8_t>(c));
            Script.pop_front();
        }
    }

    // No real time passes. Waits of 500 and 1500 leave the clock at 2000.
    void Waited(uint16_t milliseconds) override {
        WaitList.push_back(Wait{milliseconds, CaptureScreen()});
        VirtualClock += milliseconds;
    }

    void Bell() override { ++BellCount; }

    [[noreturn]] void Ended(int code) override {
        if (!InRun) ADD_FAILURE() << "the process was ended with code " << code << " outside a harness run";
        throw ProcessEnded{code};
    }
};

// ------------------------------------------------------------ Harness

Harness::Harness() : host_(std::make_unique<Host>()) {
    // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated buffer
    // and not the string itself.
    std::string base = fs::temp_directory_path().string() + "/diskhop-test-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary directory";
    temp_ = name.data();

    hostcontrol::ResetConsole();
    hostcontrol::ResetDrives();
    hostcontrol::ResetPool(64ull << 20);
    hostcontrol::ResetFiles();
    hostcontrol::ClearFaults();
    hostcontrol::ResetExitGuards();
    hostcontrol::SetProgramArguments({});
    hostcontrol::SetVerifyWanted(false);
    // The program's state is a global that outlives a test; without this, one test would start
    // from what another left.
    State = CopyState{};
    hostcontrol::InstallTestHost(host_.get());
}

Harness::~Harness() {
    // Must happen before host_ is freed, which follows this body, because the platform was given
    // only a bare pointer to it.
    hostcontrol::InstallTestHost(nullptr);
    hostcontrol::ResetExitGuards();
    hostcontrol::ResetFiles();
    hostcontrol::ClearFaults();
    hostcontrol::SetVerifyWanted(false);
    hostcontrol::ResetDrives();
    // Errors are collected and ignored, since an exception leaving a destructor would terminate
    // the process. Links are skipped below because setting permissions follows a link and would
    // change its target, perhaps outside the temporary directory.
    std::error_code ignored;
    // Give write permission back to everything a test made read-only, so it can go.
    for (auto it = fs::recursive_directory_iterator(temp_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(temp_, ignored);
}

std::string Harness::Temp() const { return temp_; }

std::string Harness::Dir(const std::string& rel) {
    // The name must be relative: joining an absolute path drops temp_ altogether. A folder that
    // already exists is no error.
    fs::path path = fs::path(temp_) / rel;
    std::error_code error;
    fs::create_directories(path, error);
    if (error) ADD_FAILURE() << "cannot make " << path << ": " << error.message();
    return path.string();
}

std::string Harness::File(const std::string& rel, const std::string& bytes) {
    fs::path path = fs::path(temp_) / rel;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    // A parent folder that could not be made shows up as a stream that fails to open, so the check
    // below reports that too.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
    return path.string();
}

std::string Harness::Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Harness::Fixed(char letter, const std::string& hostDir) {
    std::string why;
    if (!hostcontrol::MapFixedDrive(letter, hostDir, &why))
        ADD_FAILURE() << "cannot map drive " << letter << ": to " << hostDir << ": " << why;
    FirstDriveIsCurrent(letter);
}

void Harness::Floppy(char letter, const std::string& linkPath) {
    std::string why;
    if (!hostcontrol::MapFloppyDrive(letter, linkPath, &why))
        ADD_FAILURE() << "cannot map floppy drive " << letter << ": to " << linkPath << ": " << why;
    FirstDriveIsCurrent(letter);
}

void Harness::FirstDriveIsCurrent(char letter) {
    // Later drives leave the choice alone: Fixed('C') and then Floppy('A') keeps C current.
    if (currentSet_) return;
    hostcontrol::SetCurrentDrive(letter);
    currentSet_ = true;
}

void Harness::Insert(const std::string& linkPath, const std::string& diskDir) {
    // symlink cannot replace an existing path, so the new link is made beside the old one and
    // renamed over it. The program sees either the old disk or the new one, never a missing link.
    std::string staging = linkPath + ".inserting";
    ::unlink(staging.c_str());
    if (::symlink(diskDir.c_str(), staging.c_str()) != 0 || std::rename(staging.c_str(), linkPath.c_str()) != 0)
        ADD_FAILURE() << "cannot point " << linkPath << " at " << diskDir;
}

void Harness::Eject(const std::string& linkPath) { ::unlink(linkPath.c_str()); }

void Harness::Args(const std::vector<std::string>& arguments) { hostcontrol::SetProgramArguments(arguments); }

Harness& Harness::Keys(const std::string& codes) {
    // The cast keeps bytes above 127 as codes 128 to 255 where char is signed.
    for (char c : codes) host_->Script.push_back(KeyItem{static_cast<uint8_t>(c)});
    return *this;
}

Harness& Harness::Key(int code) {
    host_->Script.push_back(KeyItem{static_cast<uint8_t>(code)});
    return *this;
}

Harness& Harness::Extended(int scan) {
    host_->Script.push_back(ExtendedItem{static_cast<uint8_t>(scan)});
    return *this;
}

Harness& Harness::Then(std::function<void()> action) {
    host_->Script.push_back(ActionItem{std::move(action)});
    return *this;
}

Harness& Harness::Ahead(const std::string& codes) {
    host_->Script.push_back(AheadItem{codes});
    return *this;
}

EndWatch::~EndWatch() {
    if (Ended && !Seen) ADD_FAILURE() << "the program ended during a run, and the test never looked at that end";
}

Harness::RunResult Harness::Run(const std::function<void()>& body) {
    RunResult result;
    auto watch = std::make_shared<EndWatch>();
    result.Ended = Observed<bool>(false, watch);
    result.ExitCode = Observed<int>(0, watch);
    // Taken and cleared before the body starts, so the expectation holds for this run alone and
    // not for one nested in it.
    bool expected = scriptEndExpected_;
    scriptEndExpected_ = false;
    // Restored afterwards instead of set to false, so that a Run inside an action does not make
    // the outer run look finished.
    bool outerRun = host_->InRun;
    host_->InRun = true;
    try {
        body();
    } catch (const ProcessEnded& ended) {
        // The watch keeps its own note of the end, because it reports from its destructor, when
        // the result is already going away.
        watch->Ended = true;
        result.Ended = Observed<bool>(true, watch);
        result.ExitCode = Observed<int>(ended.Code, watch);
    } catch (const ScriptExhaustedSignal& exhausted) {
        // Ended stays false here: running out of keys stops the body but is not an end of the
        // program.
        result.ScriptExhausted = true;
        // A key nobody scripted: the program is waiting where the test
        // thought it would not, and checks of what it did next never ran.
        if (!expected)
            ADD_FAILURE() << "a key was asked for after the script ran out, at this screen:" << exhausted.Asked;
    }
    host_->InRun = outerRun;
    // Both a plain return and a process end are wrong when the script's end was expected.
    if (expected && !result.ScriptExhausted)
        ADD_FAILURE() << "the run was to end asking for a key beyond the script, but ended " << result;
    return result;
}

Harness& Harness::ExpectScriptEnd() {
    scriptEndExpected_ = true;
    return *this;
}

Harness::Screen Harness::Now() const { return CaptureScreen(); }
// Screens add up over all runs of one Harness, so a second run's first key is not at index 0. The
// reference is to the live list, and a later run may move its elements.
const std::vector<Harness::Screen>& Harness::AtKey() const { return host_->KeyScreens; }
const std::vector<Harness::Wait>& Harness::Waits() const { return host_->WaitList; }
int Harness::Bells() const { return host_->BellCount; }
uint64_t Harness::Clock() const { return host_->VirtualClock; }
int Harness::Flushes() const { return host_->FlushCount; }

}  // namespace harness
