// The two full screens of the program as the user sees them, rows 1 to 25
// with trailing blanks left out: shared by the screen tests and the tests
// in a real terminal.
#pragma once

namespace expected {

// The screen while the help text waits for a key, rows 1 to 25, trailing
// blanks left out. Without the help text, rows 8 to 25 are empty.
inline const char* const ExpectedTitleWithHelp[25] = {
    "┌──────────────────────────────────────────────────────────────────────────────┐",
    "│                                                                              │",
    "│                                DISKHOP  1.0                                  │",
    "│                             Copyright (C) 2026                               │",
    "│                                DiskHop Group                                 │",
    "│                                                                              │",
    "└──────────────────────────────────────────────────────────────────────────────┘",
    "",
    "     DISKHOP was designed to copy a file from one disk to another disk in",
    "     the * SAME DRIVE *. By reading the whole file into RAM, if possible,",
    "     then copying it back out after changing disks, a lot of shuffling is",
    "     avoided. It can also be used as an  ordinary copy program, say  from",
    "     A: to B:, or C: to A:. When you are prompted for the file to copy TO",
    "     pressing [ Enter ] defaults to whatever you typed in as the file you",
    "     are  copying FROM. Use this when  copying a file to the same  drive.",
    "     DISKHOP  can create any # of nested directories.  You are then given",
    "     the option of making another copy of the  same file, copying another",
    "     file, or quitting. Pressing [Esc] at most prompts will quit as well.",
    "",
    "",
    "                 DISKHOP copies all file attributes (A,H,S,R)",
    "         and duplicates the date and time stamp of the original file.",
    "",
    "",
    "",
};

// The whole screen after ShowCredits, rows 1 to 25, trailing blanks left out.
inline const char* const ExpectedCredits[25] = {
    "",
    "                          Thank you for using DISKHOP",
    "   DISKHOP was written in C++ and is given away free to all who can use it.",
    "",
    "Our thanks go to a friend of the project, who has kindly allowed us to use some",
    "of that friend's own code in this program. If you like the program, and find it",
    "of use, please support it: share it, pass it on, and tell us what you think. Do",
    "send us your questions, reports of problems and suggestions for later versions,",
    "we shall always be glad to hear from you. Here is how to reach us:",
    "                         ┌────────────────────────────┐",
    "                         │ Maintainers: DiskHop Group │",
    "                         │                            │",
    "                         │    Post Office Box 1024    │",
    "                         │                            │",
    "                         │  Anytown, Nowhere ZZ 0000  │",
    "                         │                            │",
    "                         │        (000)000-0000       │",
    "                         │                            │",
    "                         │         DISKHOP 1.0        │",
    "                         │                            │",
    "                         │     Copyright (C) 2026     │",
    "                         └────────────────────────────┘",
    "",
    "",
    "",
};

}  // namespace expected
