#!/usr/bin/env bash
# Builds the system and shows what it does so far: two processes exchange a
# value through named objects of the operating-system layer (shared memory and
# an event), each in its own instance namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZIBOL_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then cmake -S . -B "$build" -G Ninja >/dev/null 2>&1; fi
cmake --build "$build" -j"$(nproc)" >/dev/null 2>&1 || cmake --build "$build"

demo=$(mktemp -d /tmp/zibol-demo-XXXXXX)
trap 'rm -rf "$demo"' EXIT
export QRX_PATH="$PWD/$build" QRX_OBJ_DIR="$demo/obj" QRX_LOG_DIR="$demo/log"
mkdir -p "$QRX_OBJ_DIR" "$QRX_LOG_DIR"

echo "Demo instance: objects in $QRX_OBJ_DIR"
"$build/tests/kobj_demo" writer DEMO_VALUE "value-42" &
writer=$!
sleep 0.3
echo "Objects while the writer holds them: $(ls "$QRX_OBJ_DIR" | grep -v -e '^\.' -e '^mailslot$' | tr '\n' ' ')"
"$build/tests/kobj_demo" reader DEMO_VALUE
wait "$writer"
echo "Objects after both processes ended: $(ls "$QRX_OBJ_DIR" | grep -v -e "^\." -e "^mailslot$" | wc -l) live (stale files are reclaimed on the next create)"
