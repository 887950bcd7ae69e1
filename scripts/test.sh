#!/usr/bin/env bash
# Installs what is missing, checks the layout of the C++ code against .clang-format, then
# builds and runs every test in both configurations: the Release build as shipped and the
# AddressSanitizer + UndefinedBehaviorSanitizer build; runs the application's headless tests
# (app/ and shell/) under ThreadSanitizer; then builds the clang fuzz preset whole, tests
# included, so that a warning only clang gives cannot pass unseen, and runs each fuzz target
# briefly (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The page's npm packages, exactly as locked.
(cd viewer && npm ci --omit=optional --no-audit --no-fund)
echo "== clang-format"
find . \( -path ./build -o -path ./viewer/node_modules -o -path ./.git \) -prune -o \
  \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror
for preset in release asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
echo "== tsan"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
scripts/fuzz.sh 45 4
