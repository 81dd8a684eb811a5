// The host's entry: the platform's start-up, then the program.
#include <cstdio>
#include <string>

#include "control/MainDriver.h"
#include "platform/HostInternals.h"

int main(int argc, char** argv) {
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
        std::fputs(host::VersionText().c_str(), stdout);
        return 0;
    }
    if (!host::ApplyHostOptions(options, error) || !host::TerminalUsable(error)) {
        std::fprintf(stderr, "diskhop: %s\n", error.c_str());
        return 2;
    }
    // Our handlers first, so that curses leaves SIGINT and SIGTERM to them.
    host::InstallSignalHandlers();
    host::StartTerminal();
    host::InitialiseConsole();
    RunCopies();
}
