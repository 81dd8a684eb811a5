#!/bin/sh
# The program people run holds no fault injection and no log of operations,
# nor DISKHOP.COM the test build's record of DOS calls: their functions are
# defined in the test programs only. Judged by the symbols each file
# defines, with the test program (and DHTEST.COM) as the proof that the
# names looked for are the hooks' own.
#   no_test_hooks.sh PROGRAM TEST_PROGRAM [DOS_BUILD]
program=$1 tests=$2 dos=$3
status=0
hooks='hostcontrol::(FailOperation|FailNthOperation|ClearFaults|OperationLog|ResetOperationLog|AtNthOperation|AtOperation|ChangeReadBackByte)\(|host::(TestFault|TestChangeReadBack)\('
calls='dos::(RecordCall|UnrecordedDos)\('
command -v nm >/dev/null 2>&1 || { echo "no nm here (binutils)"; exit 77; }

# defined FILE: the names of the functions FILE defines.
defined() { nm -C --defined-only "$1" 2>/dev/null | sed -n 's/^[0-9a-f]* [TtWw] //p'; }

check() { # FILE PROOF PATTERN WHAT: FILE defines none of PATTERN, PROOF some
    names=$(defined "$1")
    [ -n "$names" ] || { echo "$1: no symbols to read"; status=1; return; }
    found=$(printf '%s\n' "$names" | grep -E "$3")
    [ -z "$found" ] || { echo "$1 holds $4:"; echo "$found"; status=1; }
    [ -n "$(defined "$2" | grep -E "$3")" ] || { echo "$2 holds no $4: the names looked for are wrong"; status=1; }
}
check "$program" "$tests" "$hooks" "fault injection"
if [ -n "$dos" ] && [ -f "$dos/DISKHOP.COM.elf" ]; then
    check "$dos/DISKHOP.COM.elf" "$dos/DHTEST.COM.elf" "$calls" "the record of DOS calls"
fi
exit $status
