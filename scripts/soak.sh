#!/usr/bin/env bash
# Soak run of the demonstration instance (the sample configuration that the
# installation ships, on the embedded database, in a temporary folder under
# TMPDIR, /tmp by default) with a stream of messages through it: producers put
# and route new messages, a router passes them on, consumers take and delete
# them (the stream workers of the queue management tests, lasting ones that
# outlive restarts of the system, each writing its own record of what was
# acknowledged). A few seconds after the stream flows, a random process of a
# random kind is killed with SIGKILL: any process of the instance, the daemon
# included, or a stream worker. The script brings the instance back by the
# steps of daemon/README.md: after the daemon's death, once its processes have
# ended, a new daemoncn and sysstrtc; after another process's death,
# sysstopc -f and sysstrtc; a killed worker is started again. At the end it
# stops the system, ends the daemon and checks:
#   - the instance came back after every kill and the stream flowed again;
#   - the message database passes PRAGMA integrity_check;
#   - every acknowledged put is in the database, or was deleted by a consumer;
#   - no message was held by two takers at once (taken by one while another
#     still held it and went on to route or delete it);
#   - no MRN was given to two acknowledged messages;
#   - QRX_OBJ_DIR holds no object and no process of the instance is left.
# Run by hand on a build (scripts/test.sh makes one), pinned to the cores it
# may use, e.g. taskset -c 2-15 scripts/soak.sh:
#   scripts/soak.sh [kills]                 (default 300)
# ZIBOL_BUILD_DIR names the build folder (default build), ZIBOL_SOAK_TICK_MS
# the daemon's tick (default 100 ms, so the start and stop lists step on
# quickly), ZIBOL_KEEP_SOAK=1 keeps the folder. Exit status 0 when every check
# held.
set -uo pipefail
cd "$(dirname "$0")/.."
# The build folder may lie anywhere; its path is made absolute and resolved,
# as the kernel shows the programs' paths.
build=${ZIBOL_BUILD_DIR:-build}
build_abs=$(cd "$build" 2>/dev/null && pwd -P) || { echo "no build in $build (run scripts/test.sh first)"; exit 2; }
bin="$build_abs/bin"
worker_bin="$build_abs/tests/qmgt_stream"
kills_wanted=${1:-300}
[ -x "$bin/daemoncn" ] && [ -x "$worker_bin" ] || { echo "no build in $build (run scripts/test.sh first)"; exit 2; }
. scripts/setup.sh
setup_check_groups || exit 1

demo=$(mktemp -d "${TMPDIR:-/tmp}/zibol-soak-XXXXXX")
chmod 755 "$demo"
inst="ZS$(( $$ % 100000 ))"
export QRX_PATH="$build_abs" QRX_OBJ_DIR="$demo/obj" QRX_LOG_DIR="$demo/log"
export RDX_HOME="$demo/rdx" RDXINSTANCE=ZBLSOAK QRXD_IPC_DIR="$inst"
export GXT_DIR="$QRX_PATH/samples/gxt"
# The run's own storage key, as the tests have theirs: the fill enciphers no key without one.
export QRX_ZOV_STORAGE_KEY="${QRX_ZOV_STORAGE_KEY:-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')}"
records="$demo/records"
# The object folder is the daemon's to make (sticky, of the instance's groups).
mkdir -p "$QRX_LOG_DIR" "$RDX_HOME" "$records"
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
  QRXD_TICK_MS=${ZIBOL_SOAK_TICK_MS:-100} \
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
start_system() { timeout 300 "$bin/sysstrtc" >>"$demo/tools.out" 2>&1; }

# The stream: lasting workers, each appending to the record of its requester.
workers=(produce:PROD1 produce:PROD2 route:ROUTER1 consume:CONS1 consume:CONS2 consume:CONS3)
declare -A worker_pid=()
start_worker() {
  local role=${1%%:*} req=${1#*:}
  "$worker_bin" "$role" "$req" 0 "$records/$req.records" >>"$demo/workers.out" 2>&1 &
  worker_pid[$1]=$!
  # Out of the job table: a worker killed on purpose is no news.
  disown "$!"
}
workers_started_again=0
restart_dead_workers() {
  local w
  for w in "${workers[@]}"; do
    if ! kill -0 "${worker_pid[$w]}" 2>/dev/null; then
      workers_started_again=$((workers_started_again + 1))
      start_worker "$w"
    fi
  done
}
stop_workers() {
  local w
  for w in "${workers[@]}"; do kill -9 "${worker_pid[$w]}" 2>/dev/null; done
  worker_pid=()
}
# The size of every consumer's record, and whether a delete was acknowledged
# in any of them past the sizes given.
consumer_sizes() {
  local w
  for w in "${workers[@]}"; do
    [ "${w%%:*}" = consume ] || continue
    stat -c %s "$records/${w#*:}.records" 2>/dev/null || echo 0
  done | paste -sd' '
}
deleted_since() {
  local sizes=($1) i=0 w
  for w in "${workers[@]}"; do
    [ "${w%%:*}" = consume ] || continue
    tail -c +$(( ${sizes[i]:-0} + 1 )) "$records/${w#*:}.records" 2>/dev/null | grep -q '^D ' && return 0
    i=$((i + 1))
  done
  return 1
}
# Waits (at most $2 s) until a consumer acknowledged a delete past the sizes $1.
wait_stream() {
  local end=$(( $(date +%s) + $2 ))
  until deleted_since "$1"; do [ "$(date +%s)" -ge "$end" ] && return 1; sleep 0.1; done
  return 0
}

cleanup() {
  [ ${#worker_pid[@]} -gt 0 ] && stop_workers
  [ -n "$daemon" ] && kill -9 "$daemon" 2>/dev/null
  for p in $(instance_pids); do kill -9 "$p" 2>/dev/null; done
  [ -n "${ZIBOL_KEEP_SOAK:-}" ] && echo "kept: $demo" || rm -rf "$demo"
}
trap cleanup EXIT

"$bin/fillctrl" "$QRX_PATH/samples/install" QRXCNTRL "$demo/fill-cntrl.log" >/dev/null || { echo "fillctrl failed"; exit 1; }
"$bin/fillctrl" "$QRX_PATH/samples/install" QRXQMSGC "$demo/fill-msgc.log" >/dev/null || { echo "fillctrl failed"; exit 1; }
# The sample configuration with this run's directories, database and a TIME of 1 s (the
# daemon runs with a shorter tick still, see start_daemon).
edits=(-e 's#TIME\[5\]#TIME[1]#')
set_value() { edits+=(-e "s#$1\\[\"[^\"]*\"\\]#$1[\"$2\"]#"); }
set_value DBName "$RDXINSTANCE"; set_value IPCD "$inst"; set_value PathLog "$QRX_LOG_DIR"
set_value NLSPath "$QRX_PATH/nls"; set_value BinD "$bin"; set_value CMDS "$bin"
for key in EnvD ACCESS XPath; do set_value "$key" "$demo"; done
# The stream workers sign on as qmgtclnt, a process that only signs on (as qrequest).
edits+=(-e '/NAME\["qrequest"\]/{n;n;a\
  PROCESS(\
    NAME["qmgtclnt"] PATH["qmgt_stream"] DESC["Stream worker of the soak run"] INFO[""]\
    FLAGS[R,N,N,0,0,N,N,10,N]\
  )
}')
# The waits for a sign-on or ready report (FLAGS letter S or R) and SHUTTIME count ticks: they
# are written in short ticks that last as long as the configured ticks of TIME seconds, as the
# test fixture does, so that a loaded machine does not fail a start. FLAGS holds at most 19
# characters: field 8 (which the daemon does not read) then becomes one digit.
tick_factor=$(( 1000 / ${ZIBOL_SOAK_TICK_MS:-100} )); [ "$tick_factor" -ge 1 ] || tick_factor=1
sed "${edits[@]}" "$QRX_PATH/samples/instances/ZIBOL1.cfg" | awk -v by="$tick_factor" '
  function scale(n) { n *= by; return n > 65535 ? 65535 : n }
  match($0, /SHUTTIME\[[0-9]+\]/) {
    n = substr($0, RSTART + 9, RLENGTH - 10)
    $0 = substr($0, 1, RSTART - 1) "SHUTTIME[" scale(n) "]" substr($0, RSTART + RLENGTH)
  }
  match($0, /FLAGS\[[^]]*\]/) {
    k = split(substr($0, RSTART + 6, RLENGTH - 7), f, ",")
    if (k >= 4 && (f[3] == "S" || f[3] == "R")) {
      f[4] = scale(f[4])
      v = f[1]; for (i = 2; i <= k; i++) v = v "," f[i]
      if (length(v) > 19 && k >= 8) { f[8] = 1; v = f[1]; for (i = 2; i <= k; i++) v = v "," f[i] }
      $0 = substr($0, 1, RSTART - 1) "FLAGS[" v "]" substr($0, RSTART + RLENGTH)
    }
  }
  { print }' >"$demo/$inst.cfg"

# Started as root the daemon runs the services under the service account: the run's folders
# and databases are made its own, as an installation's are.
if [ "$(id -u)" -eq 0 ] && getent passwd zibolsvc >/dev/null; then
  chown zibolsvc "$demo" && chown -R zibolsvc "$QRX_LOG_DIR" "$RDX_HOME" || { echo "cannot give the folders to zibolsvc"; exit 1; }
fi
start_daemon || { echo "the daemon did not start"; cat "$demo/daemoncn.out"; exit 1; }
start_system || { echo "the first start failed"; tail -n 5 "$demo/tools.out"; exit 1; }
sizes=$(consumer_sizes)
for w in "${workers[@]}"; do start_worker "$w"; done
wait_stream "$sizes" 60 || { echo "the stream does not flow"; tail -n 5 "$demo/workers.out" "$records"/*; exit 1; }
say "instance $inst up in $demo: $(for p in $(instance_pids); do name_of "$p"; done | sort | tr '\n' ' ')"

kills=0 daemon_kills=0 worker_kills=0 restarts=0 failures=0 worst_gone=0
up_times=() flow_times=()
declare -A killed_kinds=()
while [ "$kills" -lt "$kills_wanted" ]; do
  # A few seconds of stream between kills.
  sleep "$(( RANDOM % 3 )).$(( RANDOM % 10 ))"
  mapfile -t pids < <(instance_pids)
  [ ${#pids[@]} -eq 0 ] && { say "no process of the instance runs"; failures=$((failures + 1)); break; }
  # A kind first, then one of its processes, so that every kind is killed
  # about as often, whatever its number of processes.
  declare -A of_kind=()
  for p in "${pids[@]}"; do n=$(name_of "$p"); [ -n "$n" ] && of_kind[$n]+="$p "; done
  for w in "${workers[@]}"; do of_kind[qmgt_stream]+="${worker_pid[$w]} "; done
  kinds=("${!of_kind[@]}")
  name=${kinds[RANDOM % ${#kinds[@]}]}
  of=(${of_kind[$name]})
  victim=${of[RANDOM % ${#of[@]}]}
  unset of_kind
  kill -9 "$victim" 2>/dev/null || continue
  kills=$((kills + 1))
  killed_kinds[$name]=$(( ${killed_kinds[$name]:-0} + 1 ))
  t0=$(now_ms)
  if [ "$name" = qmgt_stream ]; then
    worker_kills=$((worker_kills + 1))
    restart_dead_workers
    ok=1
  elif [ "$victim" = "$daemon" ]; then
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
    timeout 300 "$bin/sysstopc" -f >>"$demo/tools.out" 2>&1
    ok=0; start_system && ok=1
  fi
  if [ "$ok" -eq 1 ]; then
    ms=$(( $(now_ms) - t0 ))
    [ "$name" = qmgt_stream ] || { restarts=$((restarts + 1)); up_times+=("$ms"); }
    # Every request processor is new: a delete acknowledged from here on went through the new system.
    sizes=$(consumer_sizes)
    restart_dead_workers
    if wait_stream "$sizes" 60; then
      flow=$(( $(now_ms) - t0 ))
      flow_times+=("$flow")
      say "kill $kills: $name ($victim), up again after $ms ms, stream flowing after $flow ms"
    else
      failures=$((failures + 1))
      say "kill $kills: $name ($victim), up again after $ms ms, but NO delete acknowledged within 60 s"
    fi
  else
    failures=$((failures + 1))
    say "kill $kills: $name ($victim), NOT up again: $(tail -n 2 "$demo/tools.out" | tr '\n' ' ')"
    # Start afresh so that the run can go on.
    [ -n "$daemon" ] && { "$bin/sysstopc" -f >/dev/null 2>&1; "$bin/daemntrm" >/dev/null 2>&1; wait "$daemon"; daemon=; }
    wait_none_left 20; start_daemon && start_system
  fi
done

stop_workers
"$bin/sysstopc" >>"$demo/tools.out" 2>&1 || { say "the final stop failed"; failures=$((failures + 1)); }
"$bin/daemntrm" >>"$demo/tools.out" 2>&1 || { say "daemntrm failed"; failures=$((failures + 1)); }
[ -n "$daemon" ] && wait "$daemon" 2>/dev/null; daemon=
wait_none_left 10 || { say "left running: $(for p in $(instance_pids); do name_of "$p"; done | tr '\n' ' ')"; failures=$((failures + 1)); }
# Every object is a file; the namespace's lock file and the mailslot directory are none.
left_objects() { find "$QRX_OBJ_DIR" -mindepth 1 ! -path "$QRX_OBJ_DIR/mailslot" ! -path "$QRX_OBJ_DIR/.lock"; }
objects=$(left_objects | wc -l)
[ "$objects" -eq 0 ] || { say "objects left in QRX_OBJ_DIR:"; left_objects | head; failures=$((failures + 1)); }

# The ledger: the database's stream messages against the workers' records.
db="$RDX_HOME/$RDXINSTANCE/QRXQMSGC.sqlite"
integrity=$(sqlite3 -readonly "$db" "PRAGMA integrity_check" 2>&1 | paste -sd' ')
[ "$integrity" = ok ] || { say "integrity_check: $integrity"; failures=$((failures + 1)); }
sqlite3 -readonly "$db" "SELECT SPEC_KEY2 FROM QRXQTAB1 WHERE SPEC_KEY1 = 'STREAM'" >"$demo/stored" 2>"$demo/stored.err" ||
  { say "cannot read the messages: $(cat "$demo/stored.err")"; failures=$((failures + 1)); }
# Every line of a record ends with the worker's pid and time; A <ref> <mrn>,
# G <ref> <mrn>, d/r <ref> before a delete/route of a held message, D/R <ref>
# when it was acknowledged.
ledger=$(awk '
  FILENAME == stored { rows[$1]++; stored_rows++; next }
  { kind = $1; ref = $2; pid = $(NF - 1); t = $NF }
  kind == "A" { puts++; put[ref] = 1
                if (($3 in mrn) && mrn[$3] != ref) { twice++; example("MRN " $3 " given to " mrn[$3] " and " ref) }
                mrn[$3] = ref }
  kind == "G" { n = ++takes[ref]; taken[ref, n] = t; taker[ref, n] = pid; released[ref, n] = 0; last[pid, ref] = n }
  kind == "d" || kind == "r" { n = last[pid, ref]; if (n) released[ref, n] = t; if (kind == "d") asked[ref] = 1 }
  kind == "D" { deletes++; deleted[ref]++ }
  kind == "F" { failed++ }
  function example(what) { if (examples++ < 10) print "  " what > "/dev/stderr" }
  END {
    for (ref in put) {
      if (!(ref in rows) && !(ref in asked)) { lost++; example("lost: " ref) }
      if ((ref in rows) && (ref in deleted)) { kept++; example("deleted and still stored: " ref) }
      if ((ref in rows) && rows[ref] > 1) { stored_twice++; example("stored twice: " ref) }
    }
    # A hold lasts from the reply of the take to the sending of its route or
    # delete; a take by another process inside it is a second delivery.
    for (ref in takes) {
      if (takes[ref] < 2) continue
      for (i = 1; i <= takes[ref]; i++) {
        if (!released[ref, i]) continue
        for (j = 1; j <= takes[ref]; j++)
          if (taker[ref, j] != taker[ref, i] && taken[ref, j] > taken[ref, i] && taken[ref, j] < released[ref, i]) {
            two++; example("held by " taker[ref, i] " and " taker[ref, j] ": " ref)
          }
      }
    }
    printf "%d %d %d %d %d %d %d %d %d\n", puts, deletes, stored_rows, lost, twice, two, kept, stored_twice, failed
  }' stored="$demo/stored" "$demo/stored" "$records"/*.records)
read -r puts deletes stored lost twice two kept stored_twice failed <<<"$ledger"
[ "$((lost + twice + two + kept + stored_twice))" -eq 0 ] || failures=$((failures + 1))

# min/median/max of a list of milliseconds.
spread() {
  [ $# -eq 0 ] && { echo "none"; return; }
  local sorted
  mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
  echo "min ${sorted[0]} ms, median ${sorted[$(( ${#sorted[@]} / 2 ))]} ms, max ${sorted[$(( ${#sorted[@]} - 1 ))]} ms"
}
echo
echo "soak: $kills kills ($daemon_kills of the daemon, $worker_kills of stream workers), $restarts restarts, $failures failures"
echo "killed: $(for k in "${!killed_kinds[@]}"; do echo "$k ${killed_kinds[$k]}"; done | sort | paste -sd, | sed 's/,/, /g')"
echo "system up again after a kill: $(spread "${up_times[@]}")"
echo "stream flowing again after a kill: $(spread "${flow_times[@]}")"
echo "slowest end of the instance's processes after a daemon's death: $worst_gone ms"
echo "stream workers started again: $workers_started_again ($worker_kills of them killed by the soak, the others ended by a restart)"
echo "stream: $puts puts acknowledged, $deletes deletes acknowledged, $stored messages left, $failed failed requests"
echo "acknowledged and lost: $lost; held by two at once: $two; MRN given twice: $twice; deleted and still stored: $kept; stored twice: $stored_twice"
echo "integrity_check: $integrity"
echo "objects left in QRX_OBJ_DIR: $objects; processes of the instance left: $(instance_pids | wc -l)"
[ "$failures" -eq 0 ]
