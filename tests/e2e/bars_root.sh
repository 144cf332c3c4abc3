#!/usr/bin/env bash
# Installs the root of another Debian release's status bars once
# (scripts/lib/bars_root.sh), for the bar tests named after that release,
# which find it made. Skipped, with the reason, where it cannot be made:
# the bar tests of that release then say that the root is missing.
# Usage: bars_root.sh debian-unstable
. "$(dirname "$0")/../../scripts/lib/bars_root.sh"
started=$SECONDS
if ! root=$(bars_root_make "${1:?usage: $0 debian-unstable}"); then
    echo "SKIP: the root of the bars of $1 cannot be made (above)"
    exit 77
fi
printf 'in %s (%s, %d s here), %s:\n' "$root" "$(du -sh "$root" | cut -f 1)" $((SECONDS - started)) "$(cat "$root/made")"
cat "$root/versions"
