// The host's entry: the platform's start-up, then the program.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/IdentityTexts.h"
#include "control/MainDriver.h"
#include "platform/linux/drives/Drives.h"
#include "platform/linux/process/Process.h"
#include "platform/linux/terminal/Terminal.h"

namespace {

std::string Plain(TextRef field) {
    Text255 text = UnscrambleText(field);
    return std::string(reinterpret_cast<const char*>(text.Chars), text.Length());
}

// The program's name, version and year come from its identity texts, which
// exist nowhere as whole texts.
std::string VersionLine() {
    BuildIdentityTexts();
    return Plain(Identity.ProgramName) + " " + Plain(Identity.VersionText) + " (" + Plain(Identity.YearText) + ")\n";
}

}  // namespace

int main(int argc, char** argv) {
    // The program file must be the one the build sealed, before anything
    // else runs (see ProgramSeal.h). A file that cannot be read cannot be
    // vouched for either.
    switch (host::CheckProgramFile("/proc/self/exe")) {
    case host::ProgramFileState::Whole: break;
    case host::ProgramFileState::Damaged:
        std::fputs("diskhop: the program file is damaged; reinstall it.\n", stderr);
        return host::DamagedProgramExitCode;
    case host::ProgramFileState::Unreadable:
        std::fputs("diskhop: the program file cannot be read to check it (/proc/self/exe).\n", stderr);
        return host::DamagedProgramExitCode;
    }
    host::HostOptions options;
    std::string error;
    if (!host::ParseHostOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "diskhop: %s\n", error.c_str());
        return 2;
    }
    // --help and --version never touch the screen.
    if (options.Help) {
        std::fputs(host::HelpText().c_str(), stdout);
        return 0;
    }
    if (options.Version) {
        std::fputs(VersionLine().c_str(), stdout);
        return 0;
    }
    // Tests point the removable drives' discovery at a tree of their own.
    const char* sysRoot = std::getenv("DISKHOP_SYS_ROOT");
    const char* devRoot = std::getenv("DISKHOP_DEV_ROOT");
    hostcontrol::SetDeviceRoots(sysRoot != nullptr ? sysRoot : "", devRoot != nullptr ? devRoot : "");
    if (options.ListDrives) {
        if (!host::ApplyHostOptions(options, error)) {
            std::fprintf(stderr, "diskhop: %s\n", error.c_str());
            return 2;
        }
        std::fputs(host::DriveMapText().c_str(), stdout);
        return 0;
    }
    if (!host::ApplyHostOptions(options, error) || !host::TerminalUsable(error)) {
        std::fprintf(stderr, "diskhop: %s\n", error.c_str());
        return 2;
    }
    // Our handlers first, so that curses leaves SIGINT, SIGTERM and SIGWINCH
    // to them.
    host::InstallSignalHandlers();
    host::StartTerminal();
    host::InitialiseConsole();
    RunCopies();
}
