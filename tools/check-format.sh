#!/usr/bin/env bash
# Fails when a line of C++ (*.cpp, *.h) changed since .clang-format came into
# the repository is not formatted as .clang-format says, and prints the diff
# that would format it. Lines older than that stay as they were written: the
# tree was never reformatted as a whole. What is compared is the working tree,
# committed or not, against the commit that added .clang-format.
#   tools/check-format.sh
# Formatting a change of your own (clang-format 14, Debian 12's):
#   git clang-format "$(git log --diff-filter=A --format=%H -- .clang-format | tail -n1)"
set -euo pipefail
source "$(dirname "$0")/common.sh"

# The formatter's output changes between versions: 14 is named throughout.
ensure_packages git clang-format clang-format-14
cd "$GROMBLE_ROOT"

# Without the history there is nothing to tell changed lines by: said, and
# not held against the change (a copy of the tree, a shallow clone).
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "check-format: not a git checkout; nothing checked" >&2
    exit 0
fi
if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    echo "check-format: a shallow clone; only the lines changed since its oldest commit are checked" >&2
fi
base=$(git log --diff-filter=A --format=%H -- .clang-format | tail -n1)
if [ -z "$base" ]; then
    echo "check-format: no commit adds .clang-format" >&2
    exit 2
fi

# git-clang-format 14 exits 0 whether or not it has a diff to show; quiet, it
# prints nothing but that diff.
diff=$(git-clang-format-14 --binary clang-format-14 --style file --extensions cpp,h --quiet --diff "$base" --)
if [ -n "$diff" ]; then
    printf '%s\n' "$diff"
    echo "check-format: lines changed since $base (which added .clang-format) are not formatted;" >&2
    echo "check-format: the diff above formats them, as does: git clang-format $base" >&2
    exit 1
fi
echo "check-format: every C++ line changed since $base (which added .clang-format) is formatted"
