#!/usr/bin/env bash
# Runs one fuzzing session: fuzz/run.sh NAME SECONDS [libFuzzer options...]
# Builds the harness fuzz_NAME with clang and libFuzzer (AddressSanitizer and
# UBSan) in build-fuzz/ (ZIBOL_FUZZ_BUILD_DIR), then fuzzes it for SECONDS
# starting from its seeds and past crash inputs. New inputs go to
# build-fuzz/fuzz/corpus/NAME, failing inputs to build-fuzz/fuzz/artifacts/NAME.
set -euo pipefail
if [ $# -lt 2 ] || [ "$1" = "--help" ]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
name=$1 seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZIBOL_FUZZ_BUILD_DIR:-$root/build-fuzz}
[ -d "$root/fuzz/$name" ] || { echo "no harness fuzz/$name" >&2; exit 2; }
command -v clang++ >/dev/null || { echo "clang is needed: apt-get install clang" >&2; exit 2; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DZIBOL_FUZZ=ON
fi
cmake --build "$build" -j4 --target "fuzz_$name"

corpus=$build/fuzz/corpus/$name
artifacts=$build/fuzz/artifacts/$name
mkdir -p "$corpus" "$artifacts"
export QRX_PATH=$build
# The trap handler's own fault handling would hide a crash from the sanitizer.
export ASAN_OPTIONS=${ASAN_OPTIONS:-handle_segv=1:handle_abort=1:detect_stack_use_after_return=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/support/lsan.supp}
exec "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$@" \
  "$corpus" "$root/fuzz/$name/seeds" "$root/fuzz/$name/crashes"
