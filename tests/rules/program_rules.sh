#!/bin/sh
# The program above platform/ must build later as a freestanding executable:
# no heap, no exceptions, no library beyond <cstdint>/<cstddef>, no direct
# calls into the operating system. Lists every line that breaks the rule.
root="$1"
status=0
# The program's folders as program-folders.txt lists them (the builds read
# the same list), and what the platforms share.
[ -f "$root/program-folders.txt" ] || { echo "no program-folders.txt in $root"; exit 1; }
for dir in $(sed '/^#/d' "$root/program-folders.txt") platform/common; do
    for file in "$root/$dir"/*.h "$root/$dir"/*.cpp; do
        [ -f "$file" ] || continue
        # Comments are left out: only code counts.
        bad=$(sed 's://.*$::' "$file" |
              grep -nE '#include <|\bnew\b|\bdelete\b|\bthrow\b|\btry\b|\bcatch\b|std::|\bmalloc\b|\bfree\(|\bprintf\b' |
              grep -vE '#include <(cstdint|cstddef)>')
        if [ -n "$bad" ]; then
            echo "$file:"
            echo "$bad"
            status=1
        fi
    done
done
exit $status
