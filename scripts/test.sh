#!/usr/bin/env bash
# Installs what the build needs (when missing), prepares the local groups and a
# non-root test user, builds everything and runs every test with ctest.
set -euo pipefail
case "${1-}" in
  "") ;;
  -h|--help)
    echo "usage: scripts/test.sh"
    echo "Installs what the build needs (when missing), prepares the local groups and the test"
    echo "users, builds into \$ZIBOL_BUILD_DIR (default build), runs every test with ctest, and"
    echo "runs the fuzzing harnesses over their seeds in \$ZIBOL_FUZZ_BUILD_DIR (default build-fuzz)."
    exit 0 ;;
  *) echo "scripts/test.sh: unknown argument \"$1\" (it takes none)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

. scripts/setup.sh
setup_install_packages
setup_groups

# An unprivileged user in both groups for the access-denied cases (root passes
# every permission check), and one in neither.
if can_be_root; then
  getent group zibolts >/dev/null || as_root groupadd zibolts
  if ! getent passwd zibolts >/dev/null; then
    as_root useradd -M -N -g zibolts -G zibolsys,zibollpp -s /usr/sbin/nologin zibolts
  fi
  getent group zibolnone >/dev/null || as_root groupadd zibolnone
  if ! getent passwd zibolnone >/dev/null; then
    as_root useradd -M -N -g zibolnone -s /usr/sbin/nologin zibolnone
  fi
fi

# A clone in another folder still hits the compiler cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# Most tests wait for processes of their own instance rather than compute
# (on 2 cores, 4 at once kept less than one core busy), so ctest runs twice as
# many at once as there are cores, and 4 more (ZIBOL_TEST_JOBS sets another
# number).
jobs=${ZIBOL_TEST_JOBS:-$(( 2 * $(nproc) + 4 ))}

t_start=$SECONDS
build=${ZIBOL_BUILD_DIR:-build}
# The tests need line tables only (the lines of a failing test's backtrace):
# the same machine code as with full debug information, and a third less of
# the libraries' compile time. A warning in product code fails the build
# (ZIBOL_WERROR), so that none comes in unseen. ZIBOL_CMAKE_ARGS comes after
# and can set other flags.
cmake -S . -B "$build" -G Ninja "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DZIBOL_WERROR=ON ${ZIBOL_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"
t_build=$(( SECONDS - t_start ))
# The database suites run twice: on SQLite (label sqlite) and on a private
# PostgreSQL cluster that each test starts and stops (label pg).
# A test that fails is run once more; the ones that passed only then are
# listed at the end, so that a flaky test is seen, not hidden.
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300 --repeat until-pass:2) | tee "$build/ctest.log"
t_tests=$(( SECONDS - t_start - t_build ))

# The fuzzing harnesses once more as libFuzzer programs (clang, AddressSanitizer
# and UBSan), each over its seeds and every input that once crashed it. Only the
# harnesses and the libraries they link are built there.
fuzzbuild=${ZIBOL_FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$fuzzbuild/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$fuzzbuild" -G Ninja -DZIBOL_FUZZ=ON
fi
cmake --build "$fuzzbuild" -j"$(nproc)" --target fuzzers
(cd "$fuzzbuild" && ctest --output-on-failure -j"$(nproc)" --timeout 300 -R '^fuzz[.]')
t_fuzz=$(( SECONDS - t_start - t_build - t_tests ))

echo
echo "Times: build ${t_build} s, tests ${t_tests} s (ctest -j${jobs}), fuzzing ${t_fuzz} s, in all $(( SECONDS - t_start )) s"
retried=$(grep -E '\*\*\*(Failed|Timeout|Exception)' "$build/ctest.log" | sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/' | sort -u || true)
[ -z "$retried" ] || { echo "Passed only when run a second time:"; echo "$retried" | sed 's/^/  /'; }
echo "The 15 slowest tests (seconds):"
awk '/^[0-9]+\/[0-9]+ Testing: /{name=$3} /^Test time =/{print $4, name}' \
    "$build/Testing/Temporary/LastTest.log" | sort -rn | sed -n 1,15p | sed 's/^/  /'
