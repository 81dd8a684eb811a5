// The platform's own command-line options, taken off before the program sees
// its command line:
//   diskhop [OPTION]... [SOURCE]
//   --drive L=DIR     drive L is the host directory DIR (a fixed disk)
//   --floppy L=PATH   drive L is a removable drive showing whatever PATH shows
//   --memory SIZE     size of the memory pool (bytes; K, M, G suffixes)
//   --verify          every copy is read back from its disk and compared
//   --drives          print the drive table and exit
//   -h, --help, --version
// "--opt=value" and "--opt value" both work; "--" ends the options, and any
// other argument that begins with "-" before it is a wrong option. Options
// may stand before or after SOURCE.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/linux/HostControl.h"
#include "platform/linux/drives/Drives.h"
#include "platform/linux/process/Process.h"

namespace host {
namespace {

// Handles the command line in two stages: the parser turns it into a HostOptions record, then a
// second function applies that record to the drives, the memory pool and the program's arguments.
// Parsing checks each value where it stands and stops at the first error, so nothing is mapped
// until the whole line is accepted. Applying starts from reset state and maps the drives before it
// checks the source against them. Both report failure the same way: false, with the reason in
// error.
bool Fail(std::string& error, const std::string& reason) {
    error = reason;
    // The result is false in every case, so a caller can store the reason and leave in one return
    // statement.
    return false;
}

// "L=PATH" with a letter A to Z in either case and a non-empty path.
bool ParseDriveValue(const std::string& option, const std::string& value, bool floppy, HostOptions& options,
                     std::string& error) {
    // An empty value gives letter 0, which fails the letter test, so the condition below ends
    // before it looks at value[1].
    char letter = value.empty() ? 0 : value[0];
    bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    // The shortest value accepted has three characters, such as "A=x"; "A=" has only two and is
    // refused as an empty path.
    if (!isLetter || value.size() < 3 || value[1] != '=')
        return Fail(error, option + " wants L=" + (floppy ? "PATH" : "DIR") + " with a drive letter A to Z, not '" +
                               value + "'");
    DriveOption drive;
    // Clearing bit 0x20 turns a lower-case ASCII letter into upper case ('a' 0x61 becomes 'A'
    // 0x41) and leaves upper case alone. This holds only for letters, which the test above
    // ensures. The duplicate check here and the test for 'C' in ApplyHostOptions rely on the
    // upper-case form.
    drive.Letter = static_cast<char>(letter & 0xDF);
    drive.Floppy = floppy;
    // Everything after the first '=' belongs to the path, so a path may contain '=' itself.
    drive.Path = value.substr(2);
    // Fixed and removable drives share one set of letters: "--drive A=x" followed by "--floppy
    // a=y" is refused.
    for (const DriveOption& earlier : options.Drives)
        if (earlier.Letter == drive.Letter) return Fail(error, std::string("drive ") + drive.Letter + ": is mapped twice");
    // Only a fixed drive's path must exist at the start. A floppy path may show nothing yet, which
    // counts as a drive with no disk in it. stat follows symbolic links, so a link to a directory
    // passes.
    if (!floppy) {
        struct stat info;
        if (stat(drive.Path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return Fail(error, std::string("--drive ") + drive.Letter + "=" + drive.Path + ": not a directory");
    }
    // Added only after every check has passed, so a refused value leaves the list as it was.
    options.Drives.push_back(drive);
    return true;
}

// Digits with an optional K, M or G (either case); larger than the largest
// pool means the largest pool.
bool ParseMemoryValue(const std::string& value, HostOptions& options, std::string& error) {
    // Counts the leading digits and also serves as the validity flag: an unknown suffix sets it
    // back to 0 below.
    size_t digits = 0;
    uint64_t number = 0;
    bool huge = false;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
        number = number * 10 + static_cast<uint64_t>(value[digits] - '0');
        // Clamping after each digit keeps number at or below LargestPool, so the next
        // multiplication by 10 stays far inside 64 bits however many digits follow.
        if (number > LargestPool) huge = true, number = LargestPool;
        ++digits;
    }
    // The suffix is all that remains after the digits and must be exactly one known letter or
    // nothing, so "64MB" and "64 M" are refused.
    std::string suffix = value.substr(digits);
    uint64_t unit = 1;
    if (suffix == "K" || suffix == "k")
        unit = uint64_t{1} << 10;
    else if (suffix == "M" || suffix == "m")
        unit = uint64_t{1} << 20;
    else if (suffix == "G" || suffix == "g")
        unit = uint64_t{1} << 30;
    else if (!suffix.empty())
        digits = 0;
    // Catches both a value without leading digits ("", "M", "-5") and one with an unknown suffix.
    if (digits == 0) return Fail(error, "--memory wants a size in bytes (K, M or G may follow), not '" + value + "'");
    // Dividing the limit instead of multiplying first avoids overflow. With M, LargestPool / unit
    // is 2047: "2047M" gives 2146435072 bytes, while "2048M" exceeds the quotient and gives
    // LargestPool.
    uint64_t bytes = huge || number > LargestPool / unit ? LargestPool : number * unit;
    // Keeps an explicit size of 0 apart from no size at all; ApplyHostOptions chooses between the
    // asked and the default size by this flag. When the option is repeated, the last size wins.
    options.MemoryGiven = true;
    options.MemoryBytes = bytes;
    return true;
}

}  // namespace

// Starts at argv[1], as argv[0] is the program's name. After a false return, options may hold what
// was parsed before the error and should not be applied.
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error) {
    // Clears what an earlier call left; otherwise its drives would make the same letters count as
    // mapped twice.
    options = HostOptions{};
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // An empty argument is passed on to the program rather than refused. A lone "-" before
        // "--" is not passed on: it ends as an unknown option.
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            options.ProgramArguments.push_back(argument);
            continue;
        }
        // Only the first "--" is dropped; a later one meets optionsEnded above and becomes a
        // program argument.
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = argument;
        std::string value;
        bool valueGiven = false;
        size_t equals = argument.find('=');
        // The split is at the first '=', so "--drive=A=/mnt/a" gives the name "--drive" and the
        // value "A=/mnt/a". Short options are not split, which leaves "-h=x" unknown.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            valueGiven = true;
        }
        if (name == "-h") name = "--help";
        if (name == "--help" || name == "--version") {
            if (valueGiven) return Fail(error, "option " + name + " takes no value");
            (name == "--help" ? options.Help : options.Version) = true;
            // Scanning goes on after --help or --version, so a wrong option later in the line
            // still makes the call fail.
            continue;
        }
        if (name == "--drives") {
            if (valueGiven) return Fail(error, "option --drives takes no value");
            options.ListDrives = true;
            continue;
        }
        if (name == "--verify") {
            if (valueGiven) return Fail(error, "option --verify takes no value");
            options.Verify = true;
            continue;
        }
        if (name != "--drive" && name != "--floppy" && name != "--memory")
            return Fail(error, "unknown option '" + argument + "' (try --help)");
        // Tests the flag, not whether value is empty: "--memory=" hands an empty value to its
        // parser, which refuses it, instead of taking the next argument.
        if (!valueGiven) {
            if (i + 1 >= argc) return Fail(error, "option " + name + " needs a value");
            // The next argument is taken whatever it looks like, "--" included: "--memory
            // --verify" tries to read "--verify" as a size and fails.
            value = argv[++i];
        }
        bool ok = name == "--memory" ? ParseMemoryValue(value, options, error)
                                     : ParseDriveValue(name, value, name == "--floppy", options, error);
        if (!ok) return false;
    }
    return true;
}

// The text states rules kept elsewhere, such as the 2G - 1 ceiling (LargestPool) and drive C:
// defaulting to the current directory (ApplyHostOptions), so a change to those must be made here
// too.
std::string HelpText() {
    return "Usage: diskhop [OPTION]... [SOURCE]\n"
           "Copies one file from one disk to another, above all between two disks in\n"
           "the same drive: it reads the whole file, asks for the target disk, writes.\n"
           "SOURCE is the file to copy as a DOS name (a:\\DATA\\REPORT.TXT, b:x.dat,\n"
           "report.txt is on C:). Without it, or with two or more arguments (then none\n"
           "is preset), the source is asked for.\n"
           "\n"
           "Options:\n"
           "  --drive L=DIR     drive L: is the host directory DIR (a fixed disk)\n"
           "  --floppy L=PATH   drive L: is a removable drive whose disk is whatever PATH\n"
           "                    shows at each access: a symbolic link (swap the disk by\n"
           "                    re-pointing it), a mount point, or a block device (its\n"
           "                    disk is where it is mounted); missing or empty: no disk\n"
           "  --memory SIZE     memory for the file being copied, in bytes; K, M or G may\n"
           "                    follow (default: the available memory, at most 2G - 1)\n"
           "  --verify          read every copy back from its disk and compare it with\n"
           "                    the file in memory; a copy that differs is not kept\n"
           "  --drives          print the drives it would use, one line each, and exit\n"
           "  -h, --help        show this help and exit\n"
           "  --version         show the version and exit\n"
           "  --                end of the options\n"
           "\n"
           "Without --drive C=DIR, drive C: is the current directory. C: is the current\n"
           "drive, and every drive starts in its root directory. A copy is written as a\n"
           "temporary ~DHnnnnn.TMP in the target directory and renamed when it is whole.\n"
           "\n"
           "Removable drives: A: (then B:), unless an option maps it, is a removable\n"
           "drive of the machine (/sys/block/*/removable, or a USB or MMC disk), floppy\n"
           "drives first. A drive is its slot (the port), so a stick put in again as\n"
           "another /dev/sdX is still the same drive. A medium that is not mounted is\n"
           "mounted by DiskHop when it is needed (through udisks2 where it runs, else\n"
           "as root in /run/diskhop, 0700, noexec) and unmounted whenever DiskHop\n"
           "waits for a key, so the disk may be pulled at any prompt; at \"Place TARGET\n"
           "disk\" of a same-drive copy a drive that can eject ejects it. A medium\n"
           "that stays mounted (someone else's, or in use) is never to be changed under\n"
           "its mount: the prompt says where it is mounted; unmount it first.\n"
           "\n"
           "Example, two disks in the same drive A: (disk1 and disk2 are directories):\n"
           "  ln -s disk1 slot; diskhop --floppy A=slot a:REPORT.TXT\n"
           "  at \"Place TARGET disk in drive A:\" run  ln -sfn disk2 slot  and press Enter\n"
           "\n"
           "Keys:\n"
           "  file names        type the name, Backspace erases, Enter ends\n"
           "  empty target      Enter copies to the source's own path (same-drive copy)\n"
           "  disk prompt       Enter when the target disk is in\n"
           "  questions         Y or N\n"
           "  after a copy      M another copy, C another file\n"
           "  other messages    any key\n"
           "  everywhere        Esc quits (through the credits screen)\n"
           "\n"
           "Exit status:\n"
           "  0        an ordinary end (Esc at a prompt or after a copy)\n"
           "  1        the run ended after a copy failed (\"File not copied.\",\n"
           "           \"Aborting program now.\")\n"
           "  2        a wrong option, no terminal, a terminal below 80 x 25, or a\n"
           "           terminal type (TERM) that terminfo does not know\n"
           "  N        after \"Runtime error N at ...\": a file or disk operation failed\n"
           "           (N is its DOS error number, 2 to 162)\n"
           "  120      the program file is damaged\n"
           "  121      the program's own failure (\"PROGRAM FAILURE IN MODULE ...\")\n"
           "  128+N    ended by signal N (129 hang-up, 130 interrupt, 143 terminate)\n"
           "\n"
           "See diskhop(1).\n";
}

// Help, Version and ListDrives are not looked at here; acting on them is left to the caller. A
// failure midway leaves the drives mapped so far in place, and the resets at the top clear them on
// the next call.
bool ApplyHostOptions(const HostOptions& options, std::string& error) {
    hostcontrol::ResetDrives();
    hostcontrol::ResetFiles();
    hostcontrol::ResetExitGuards();
    // Set when an option maps C in either form, fixed or floppy; the current directory then does
    // not take the letter.
    bool driveC = false;
    for (const DriveOption& drive : options.Drives) {
        std::string why;
        bool ok = drive.Floppy ? hostcontrol::MapFloppyDrive(drive.Letter, drive.Path, &why)
                               : hostcontrol::MapFixedDrive(drive.Letter, drive.Path, &why);
        if (!ok) return Fail(error, why);
        if (drive.Letter == 'C') driveC = true;
    }
    // Comes after the options' drives, which have first claim on their letters, and before the
    // source check below, which must know the machine's own drives.
    hostcontrol::MapRemovableDrives();
    if (!driveC) {
        char cwd[PATH_MAX];
        // Fails when, for example, the directory has been removed or its path does not fit the
        // buffer. The start is refused, since C: must exist to become the current drive.
        if (getcwd(cwd, sizeof cwd) == nullptr) return Fail(error, "the current directory cannot be read");
        std::string why;
        if (!hostcontrol::MapFixedDrive('C', cwd, &why)) return Fail(error, why);
    }
    hostcontrol::SetCurrentDrive('C');
    // A source named on the command line on a letter that is no drive is
    // said here, with where to look, rather than as "Path not found" on the
    // screen: no option names the letter and no removable drive of the
    // machine took it, so nothing in the run can make it a drive.
    if (options.ProgramArguments.size() == 1) {
        const std::string& source = options.ProgramArguments[0];
        // A source without a drive letter gives -1 and skips the check, as it refers to the
        // current drive, C:, which is mapped by now.
        int drive = source.size() >= 2 && source[1] == ':' ? DriveIndexOf(source[0]) : -1;
        if (drive >= 0 && !DriveMapped(drive)) {
            // Turns the index back into an upper-case letter for the message: 0 gives "A", 2 gives
            // "C".
            std::string letter(1, static_cast<char>('A' + drive));
            return Fail(error, "there is no drive " + letter + ": for " + source + " (no option names " + letter +
                                   ":, and no removable drive of this machine is " + letter +
                                   ":); diskhop --drives shows the drives");
        }
    }
    // A size asked for is kept within what the process's limits leave, as
    // the default is.
    hostcontrol::ResetPool(options.MemoryGiven ? PoolBytesWithinLimits(options.MemoryBytes) : DefaultPoolBytes());
    // Reached only when every drive is mapped and the source's letter has passed, so a failed call
    // hands over no arguments.
    hostcontrol::SetProgramArguments(options.ProgramArguments);
    hostcontrol::SetVerifyWanted(options.Verify);
    return true;
}

}  // namespace host
