#!/usr/bin/env bash
# Applies the root .clang-format to the C and C++ files of the tree.
#   scripts/format.sh           formats the files this change touches: those changed since the merge base
#                               with main (or since HEAD when there is no main), staged, unstaged or new
#   scripts/format.sh --all     formats every tracked file
#   scripts/format.sh --check   changes nothing; lists every tracked file that is not formatted and
#                               fails when there is one (a fresh clone has no base, so the whole tree)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "format.sh: clang-format is not installed (scripts/deps.sh)" >&2; exit 2; }
sources() { grep -E '\.(c|cc|cpp|h|hpp)$' | while read -r f; do [ -f "$f" ] && echo "$f"; done; }

case "${1:-}" in
  --check)
    # Contents already found formatted (same style file, same clang-format) are remembered in the
    # repository's git folder, so a second check only looks at what changed; a fresh clone checks all.
    cache="$(git rev-parse --git-common-dir)/kv-format-checked"
    style=$( { clang-format --version; cat .clang-format; } | git hash-object --stdin)
    files=$(git ls-files | sources)
    todo=$(paste -d' ' <(printf '%s\n' "$files" | git hash-object --stdin-paths) <(printf '%s\n' "$files") |
      awk -v style="$style" -v cache="$cache" '
        BEGIN { while ((getline line < cache) > 0) { split(line, f, " "); if (f[1] == style) seen[f[2]] = 1 } }
        !($1 in seen) { print }')
    # One clang-format per file, spread over the cores: the tree is large.
    bad=$(printf '%s\n' "$todo" | awk 'NF { print $2 }' |
      xargs -r -P "$(nproc)" -n 16 sh -c \
        'for f; do clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "not formatted: $f"; done' _)
    printf '%s\n' "$todo" | awk -v style="$style" -v bad="$bad" '
      BEGIN { n = split(bad, b, "\n"); for (i = 1; i <= n; i++) { sub(/^not formatted: /, "", b[i]); no[b[i]] = 1 } }
      NF && !($2 in no) { print style, $1 }' >>"$cache" 2>/dev/null || true
    if [ -n "$bad" ]; then
      printf '%s\n' "$bad" | sort
      echo "format.sh: run scripts/format.sh (or clang-format -i on the files above)" >&2
      exit 1
    fi
    exit 0
    ;;
  --all)
    git ls-files | sources | xargs -r clang-format -i
    ;;
  "")
    base=HEAD
    if git rev-parse --verify -q main >/dev/null; then
      base=$(git merge-base HEAD main)
    fi
    { git diff --name-only "$base"; git diff --name-only --cached; git ls-files --others --exclude-standard; } |
      sort -u | sources | xargs -r clang-format -i
    ;;
  *)
    sed -n '2,8p' "$0" >&2
    exit 2
    ;;
esac
