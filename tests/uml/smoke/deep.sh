#!/bin/sh
# The rig from a clone that lies deep, in folders named like the project:
# the rig's scripts copied about 120 characters deep under a diskhop-...
# folder, and the smoke batch run from there with its work directory where
# a build tree keeps it. The copy is removed at the end.
#   deep.sh
set -u
uml=$(cd "$(dirname "$0")/.." && pwd)
base=$(mktemp -d "${TMPDIR:-/tmp}/diskhop-deep.XXXXXX") || exit 1
trap 'rm -rf "$base"' EXIT
clone=$base
while [ ${#clone} -lt 110 ]; do clone=$clone/diskhop-clone; done
mkdir -p "$clone/tests/uml" && cp -R "$uml/rig" "$uml/smoke" "$clone/tests/uml/" || exit 1
echo "the clone: $clone (${#clone} characters)"
sh "$clone/tests/uml/smoke/smoke.sh" "$clone/build/sanitize/tests/uml/smoke"
