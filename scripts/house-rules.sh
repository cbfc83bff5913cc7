#!/usr/bin/env bash
# The rules of CONTRIBUTING.md and the README's layout that a tool can check:
#   - layering: a folder includes headers only from the folders its README
#     allows (the layout table of the top README);
#   - formatting: every C++ file is as clang-format leaves it;
#   - clang-tidy: the checks of .clang-tidy pass on every source file, where
#     clang-tidy and the test build's compile_commands.json are there.
# Prints each breach and exits 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0

# The folders each folder may include from (itself always).
allowed_of() {
  local below_ui="base platform protocol host ui"
  case "$1" in
    base) echo "" ;;
    platform) echo "base" ;;
    protocol) echo "base" ;;
    host) echo "base platform protocol" ;;
    ui) echo "base platform protocol host" ;;
    update | background | side-pages | main) echo "$below_ui" ;;
    server) echo "base" ;;
    app) echo "base platform protocol host ui update background side-pages main" ;;
    fuzz) echo "base platform protocol host update server" ;;
    *) echo "*" ;;
  esac
}

for folder in base platform protocol host ui update background side-pages main server app fuzz; do
  allowed=" $(allowed_of "$folder") $folder "
  while IFS=: read -r file line text; do
    used=${text#*\"}
    used=${used%%/*}
    if [[ $allowed != *" $used "* ]]; then
      echo "house rules: $file:$line: $folder/ may not include $used/ ($text)"
      failed=1
    fi
  done < <(grep -rnE '^#include "[a-z-]+/' --include='*.cpp' --include='*.h' "$folder" || true)
done

# Formatting, with the repository's .clang-format.
if command -v clang-format >/dev/null; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
  if ! clang-format --dry-run -Werror "${sources[@]}" 2>/tmp/house-rules-format.$$; then
    grep -E '^[^ ].*: (error|warning):' /tmp/house-rules-format.$$ | sed 's/^/house rules: /' | head -n 40
    echo "house rules: run clang-format -i on the files above"
    failed=1
  fi
  rm -f /tmp/house-rules-format.$$
else
  echo "house rules: no clang-format, formatting not checked"
fi

# clang-tidy over the sources of the test build (not the tests themselves).
if command -v run-clang-tidy >/dev/null && [ -f build/test/compile_commands.json ]; then
  if ! run-clang-tidy -quiet -p build/test -j "$(nproc)" \
      '^'"$PWD"'/(base|platform|protocol|host|ui|update|background|side-pages|main|server|app)/.*\.cpp$' \
      >/tmp/house-rules-tidy.$$ 2>&1; then
    sed 's/\x1b\[[0-9;]*m//g' /tmp/house-rules-tidy.$$ | grep -E ': (error|warning):' | sort -u \
      | sed 's/^/house rules: /' | head -n 40
    failed=1
  fi
  rm -f /tmp/house-rules-tidy.$$
else
  echo "house rules: no clang-tidy or no build/test, clang-tidy not run"
fi

exit "$failed"
