#!/usr/bin/env bash
# Installs what is missing, builds the application, registers it as the handler of
# "vireoviewer:" links and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The page's npm packages, exactly as locked.
(cd viewer && npm ci --omit=optional --no-audit --no-fund)
cmake --preset default >/dev/null
cmake --build --preset default --target vireoviewer
scripts/install-desktop-entry.sh build/default/app/vireoviewer
exec build/default/app/vireoviewer "$@"
