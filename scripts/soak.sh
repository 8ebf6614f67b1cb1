#!/usr/bin/env bash
# Soak run of the demonstration instance (the sample configuration that the
# installation ships, on the embedded database, in a temporary folder): for a
# while (default 600 s) a random process of the instance, the daemon included,
# is killed with SIGKILL every 5 to 30 s, and the script brings the system up
# again: after the daemon's death, once its processes have ended, a new
# daemoncn and sysstrtc; after another process's death, sysstopc -f and
# sysstrtc. At the end it stops the system, ends the daemon and checks that
# QRX_OBJ_DIR holds no object and no process of the instance is left.
# Run by hand on a build (scripts/test.sh makes one):
#   scripts/soak.sh [seconds]
# Exit status 0 when the instance came up after every kill and ended clean.
set -uo pipefail
cd "$(dirname "$0")/.."
# The build folder may lie anywhere; its path is made absolute and resolved,
# as the kernel shows the programs' paths.
build=${ZIBOL_BUILD_DIR:-build}
build_abs=$(cd "$build" 2>/dev/null && pwd -P) || { echo "no build in $build (run scripts/test.sh first)"; exit 2; }
bin="$build_abs/bin"
duration=${1:-600}
[ -x "$bin/daemoncn" ] || { echo "no build in $build (run scripts/test.sh first)"; exit 2; }
. scripts/setup.sh
setup_check_groups || exit 1

demo=$(mktemp -d /tmp/zibol-soak-XXXXXX)
chmod 755 "$demo"
inst="ZS$(( $$ % 100000 ))"
export QRX_PATH="$build_abs" QRX_OBJ_DIR="$demo/obj" QRX_LOG_DIR="$demo/log"
export RDX_HOME="$demo/rdx" RDXINSTANCE=ZBLSOAK QRXD_IPC_DIR="$inst"
export GXT_DIR="$QRX_PATH/samples/gxt"
mkdir -p "$QRX_OBJ_DIR" "$QRX_LOG_DIR" "$RDX_HOME"
umask 022
cd "$demo"

now_ms() { date +%s%3N; }
say() { printf '%s %s\n' "$(date +%T)" "$*"; }

# The processes of the instance: programs of this build that run with its IPC directory.
instance_pids() {
  local f p exe
  for f in $(grep -lzx "QRXD_IPC_DIR=$inst" /proc/[0-9]*/environ 2>/dev/null); do
    p=${f#/proc/}; p=${p%/environ}
    exe=$(readlink "/proc/$p/exe" 2>/dev/null) || continue
    case "$exe" in "$bin"/*) echo "$p" ;; esac
  done
}
name_of() { basename "$(readlink "/proc/$1/exe" 2>/dev/null)"; }

# Waits (at most $1 s) until no process of the instance runs: 0, or 1.
wait_none_left() {
  local end=$(( $(date +%s) + $1 ))
  while [ -n "$(instance_pids)" ]; do [ "$(date +%s)" -ge "$end" ] && return 1; sleep 0.2; done
  return 0
}

daemon=
start_daemon() {
  "$bin/daemoncn" -c "$demo/$inst.cfg" -l "$demo/daemon.log" >>"$demo/daemoncn.out" 2>&1 &
  daemon=$!
  local rc
  for _ in $(seq 100); do
    rc=0; "$bin/dmnstats" >/dev/null 2>&1 || rc=$?
    [ "$rc" -ne 99 ] && return 0
    kill -0 "$daemon" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
start_system() { "$bin/sysstrtc" >>"$demo/tools.out" 2>&1; }

cleanup() {
  [ -n "$daemon" ] && kill -9 "$daemon" 2>/dev/null
  for p in $(instance_pids); do kill -9 "$p" 2>/dev/null; done
  [ -n "${ZIBOL_KEEP_SOAK:-}" ] && echo "kept: $demo" || rm -rf "$demo"
}
trap cleanup EXIT

"$bin/fillctrl" "$QRX_PATH/samples/install" QRXCNTRL "$demo/fill-cntrl.log" >/dev/null || { echo "fillctrl failed"; exit 1; }
"$bin/fillctrl" "$QRX_PATH/samples/install" QRXQMSGC "$demo/fill-msgc.log" >/dev/null || { echo "fillctrl failed"; exit 1; }
# The sample configuration with this run's directories, database and a tick of 1 s.
edits=(-e 's#TIME\[5\]#TIME[1]#')
set_value() { edits+=(-e "s#$1\\[\"[^\"]*\"\\]#$1[\"$2\"]#"); }
set_value DBNAME "$RDXINSTANCE"; set_value IPCD "$inst"; set_value PathLog "$QRX_LOG_DIR"
set_value NLSPATH "$QRX_PATH/nls"; set_value BIND "$bin"; set_value CMDS "$bin"
for key in ENVD ACCESS XPATH; do set_value "$key" "$demo"; done
sed "${edits[@]}" \
    "$QRX_PATH/samples/instances/ZIBOL1.cfg" >"$demo/$inst.cfg"

start_daemon || { echo "the daemon did not start"; cat "$demo/daemoncn.out"; exit 1; }
start_system || { echo "the first start failed"; tail -n 5 "$demo/tools.out"; exit 1; }
say "instance $inst up: $(for p in $(instance_pids); do name_of "$p"; done | sort | tr '\n' ' ')"

kills=0 daemon_kills=0 restarts=0 failures=0 worst_gone=0
up_times=()
end=$(( $(date +%s) + duration ))
while [ "$(date +%s)" -lt "$end" ]; do
  sleep $(( 5 + RANDOM % 26 ))
  mapfile -t pids < <(instance_pids)
  [ ${#pids[@]} -eq 0 ] && { say "no process of the instance runs"; failures=$((failures + 1)); break; }
  victim=${pids[RANDOM % ${#pids[@]}]}
  name=$(name_of "$victim")
  kill -9 "$victim" 2>/dev/null || continue
  kills=$((kills + 1))
  t0=$(now_ms)
  if [ "$victim" = "$daemon" ]; then
    daemon_kills=$((daemon_kills + 1))
    wait "$daemon" 2>/dev/null; daemon=
    if wait_none_left 10; then
      gone=$(( $(now_ms) - t0 ))
      [ "$gone" -gt "$worst_gone" ] && worst_gone=$gone
    else
      say "processes left 10 s after the daemon's death: $(for p in $(instance_pids); do name_of "$p"; done | tr '\n' ' ')"
      failures=$((failures + 1))
      wait_none_left 20 || for p in $(instance_pids); do kill -9 "$p"; done
    fi
    ok=0; start_daemon && start_system && ok=1
  else
    "$bin/sysstopc" -f >>"$demo/tools.out" 2>&1
    ok=0; start_system && ok=1
  fi
  if [ "$ok" -eq 1 ]; then
    restarts=$((restarts + 1))
    ms=$(( $(now_ms) - t0 ))
    up_times+=("$ms")
    say "kill $kills: $name ($victim), up again after $ms ms"
  else
    failures=$((failures + 1))
    say "kill $kills: $name ($victim), NOT up again: $(tail -n 2 "$demo/tools.out" | tr '\n' ' ')"
    # Start afresh so that the run can go on.
    [ -n "$daemon" ] && { "$bin/sysstopc" -f >/dev/null 2>&1; "$bin/daemntrm" >/dev/null 2>&1; wait "$daemon"; daemon=; }
    wait_none_left 20; start_daemon && start_system
  fi
done

"$bin/sysstopc" >>"$demo/tools.out" 2>&1 || { say "the final stop failed"; failures=$((failures + 1)); }
"$bin/daemntrm" >>"$demo/tools.out" 2>&1 || { say "daemntrm failed"; failures=$((failures + 1)); }
[ -n "$daemon" ] && wait "$daemon" 2>/dev/null; daemon=
wait_none_left 10 || { say "left running: $(for p in $(instance_pids); do name_of "$p"; done | tr '\n' ' ')"; failures=$((failures + 1)); }
# Every object is a file; the namespace's lock file and the mailslot directory are none.
left_objects() { find "$QRX_OBJ_DIR" -mindepth 1 ! -path "$QRX_OBJ_DIR/mailslot" ! -path "$QRX_OBJ_DIR/.lock"; }
objects=$(left_objects | wc -l)
[ "$objects" -eq 0 ] || { say "objects left in QRX_OBJ_DIR:"; left_objects | head; failures=$((failures + 1)); }

min=0 max=0 sum=0
for t in "${up_times[@]}"; do
  [ "$min" -eq 0 ] || [ "$t" -lt "$min" ] && min=$t
  [ "$t" -gt "$max" ] && max=$t
  sum=$((sum + t))
done
avg=$(( ${#up_times[@]} > 0 ? sum / ${#up_times[@]} : 0 ))
echo
echo "soak of $duration s: $kills kills ($daemon_kills of the daemon), $restarts restarts, $failures failures"
echo "time to come up again: min $min ms, mean $avg ms, max $max ms"
echo "slowest end of the instance's processes after a daemon's death: $worst_gone ms"
echo "objects left in QRX_OBJ_DIR: $objects; processes of the instance left: $(instance_pids | wc -l)"
[ "$failures" -eq 0 ]
