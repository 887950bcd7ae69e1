#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a bounded time on its seeds and
# regression inputs, a few at a time. An input that crashes, breaks a property, leaks,
# takes more than 10 s or more than 2 GiB is a finding: it is written to
# build/fuzz/findings/<target>/ and the run fails.
#
#   scripts/fuzz.sh                  # as CI runs it: 45 s per target, 4 at a time
#   scripts/fuzz.sh 3600 3           # one hour per target, 3 at a time
#   scripts/fuzz.sh 60 1 url         # only the named targets
#
# Inputs that reach new code collect in build/fuzz/corpus/<target>/. Copy every input
# that ever failed into fuzz/regressions/<target>/, so the normal test run replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
parallel=${2:-4}
targets=("${@:3}")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(sed -n 's/^ *vireo_add_fuzz_target(\([a-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j3 -- "${targets[@]/#/fuzz_}"

run_target() {
  local name=$1 out=build/fuzz
  local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
              -artifact_prefix="$out/findings/$name/" "$out/corpus/$name")
  mkdir -p "$out/corpus/$name" "$out/findings/$name" "$out/logs"
  for dir in "fuzz/corpus/$name" "fuzz/regressions/$name"; do
    if [ -d "$dir" ]; then args+=("$dir"); fi
  done
  if [ -f "fuzz/dict/$name.dict" ]; then args=(-dict="fuzz/dict/$name.dict" "${args[@]}"); fi
  if "$out/fuzz/fuzz_$name" "${args[@]}" >"$out/logs/$name.log" 2>&1; then
    echo "$name: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$out/logs/$name.log")"
  else
    echo "$name: FINDING, see $out/logs/$name.log and $out/findings/$name/"
    return 1
  fi
}
export -f run_target
export seconds
# Targets that write their input to a file (and the code that syncs what it writes) run
# tens of times faster on a memory file system.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export UBSAN_OPTIONS=print_stacktrace=1
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_target "$1"' _ {}
