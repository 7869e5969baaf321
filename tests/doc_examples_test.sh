#!/usr/bin/env bash
# The commands that the README and the man page show with their output:
# each line that starts with "$ " inside a README code block or a man page
# literal display is run by sh, in an empty folder, with the lfsqueeze
# under test first on PATH; what it prints (stdout and stderr together)
# must be the lines shown after it, up to the next "$ " line or the end of
# the block. The man page's roff escapes (\e for a backslash) are read as
# man shows them. Prints each command and a diff where one differs.
#
#   tests/doc_examples_test.sh LFSQUEEZE README MANPAGE
set -euo pipefail
(($# == 3)) || { echo "usage: tests/doc_examples_test.sh LFSQUEEZE README MANPAGE" >&2; exit 2; }
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2 manpage=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run"
ln -s "$binary" "$work/bin/lfsqueeze"

# Each example as a file, PREFIX.N: its command on the first line, the
# output after.
examples() {  # FILE KIND PREFIX
    awk -v kind="$2" -v out="$3" '
        function flush() { if (n) close(file); n = 0 }
        kind == "readme" && /^ *```/ { inside = !inside; flush(); next }
        kind == "man" && /^\.Bd -literal/ { inside = 1; next }
        kind == "man" && /^\.Ed/ { inside = 0; flush(); next }
        !inside { next }
        {
            line = $0
            sub(/^  /, "", line)  # a block indented in a list item
            if (kind == "man") gsub(/\\e/, "\\", line)
        }
        line ~ /^\$ / { flush(); file = out "." ++count; n = 1; print substr(line, 3) > file; next }
        n { print line > file }
    ' "$1"
}
examples "$readme" readme "$work/readme"
examples "$manpage" man "$work/man"
readme_count=$(find "$work" -maxdepth 1 -name 'readme.*' | wc -l)
man_count=$(find "$work" -maxdepth 1 -name 'man.*' | wc -l)
((readme_count > 0)) || { echo "no example in $readme" >&2; exit 1; }
((man_count > 0)) || { echo "no example in $manpage" >&2; exit 1; }
status=0
for f in "$work"/readme.* "$work"/man.*; do
    command=$(head -n 1 "$f")
    tail -n +2 "$f" >"$work/expected"
    (cd "$work/run" && PATH="$work/bin:$PATH" LC_ALL=C sh -c "$command" >"$work/got" 2>&1) || true
    if cmp -s "$work/expected" "$work/got"; then
        echo "ok: $command"
    else
        echo "differs: $command (shown, then printed)"
        diff "$work/expected" "$work/got" || true
        status=1
    fi
done
echo "$readme_count examples in $readme, $man_count in $manpage"
exit "$status"
