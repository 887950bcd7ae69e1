#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target vireoviewer
exec build/default/src/vireoviewer "$@"
