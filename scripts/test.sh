#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in both configurations: the
# Release build as shipped and the AddressSanitizer + UndefinedBehaviorSanitizer build; then
# runs each fuzz target briefly (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The page's npm packages, exactly as locked.
(cd viewer && npm ci --omit=optional --no-audit --no-fund)
for preset in release asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
echo "== fuzz"
scripts/fuzz.sh 45 4
