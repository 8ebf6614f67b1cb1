#!/usr/bin/env bash
# The demonstration: builds the programs it runs (target "demo", not the
# tests, fuzzers and benchmarks) and runs an instance in a temporary folder
# through the system's main job, step by step, with a second instance (the
# partner bank's) for the host link. Each step says what it shows,
# prints a short result and checks it; a failed step ends the run with one
# line that names it. A summary lists every step with its result and time.
#
#   scripts/run.sh [--db sqlite|pg] [--without swiftsim] [--help]
#
# --db pg            the instance's databases on a private PostgreSQL cluster
#                    in the demonstration's folder (socket only, no TCP
#                    listener)
# --without swiftsim the FIN step runs without the simulated network, so it
#                    fails (for the test of a failing step)
# ZIBOL_BUILD_DIR  the build folder (default build)
# ZIBOL_KEEP_DEMO  set: the demonstration's folder is kept at the end
set -uo pipefail
cd "$(dirname "$0")/.."
build=${ZIBOL_BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
db=sqlite
without=
usage() {
  sed -n '2,/^set -uo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
}
while [ $# -gt 0 ]; do
  case "$1" in
    --db) [ $# -ge 2 ] || { usage >&2; exit 2; }; db=$2; shift 2 ;;
    --without) [ $# -ge 2 ] || { usage >&2; exit 2; }; without=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
case "$db" in sqlite|pg) ;; *) usage >&2; exit 2 ;; esac
case "$without" in ""|swiftsim) ;; *) usage >&2; exit 2 ;; esac

# --- steps: a heading, the work, its check, its time --------------------------
summary=()
run_start=$SECONDS
current=
print_summary() {
  printf '\n== Summary (%s, %d s in all)\n' "$db" $(( SECONDS - run_start ))
  local line; for line in "${summary[@]}"; do printf '  %s\n' "$line"; done
}
# step NAME "what it shows" FUNCTION: runs FUNCTION, which prints its result
# and returns non-zero when its check fails.
step() {
  local name=$1 heading=$2 fn=$3 t0=$SECONDS rc=0
  current=$name
  printf '\n== %s: %s\n' "$name" "$heading"
  "$fn" || rc=$?
  local took=$(( SECONDS - t0 ))
  if [ "$rc" -ne 0 ]; then
    summary+=("$(printf '%-10s FAILED %4d s  %s' "$name" "$took" "$heading")")
    print_summary
    echo "run.sh: step $name failed: $heading" >&2
    exit 1
  fi
  summary+=("$(printf '%-10s passed %4d s  %s' "$name" "$took" "$heading")")
}
fail() { echo "FAILED: $*"; return 1; }
# The value of NAME=... in an answer line of a stand-in.
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1" | head -n 1; }
# Waits up to $1 tenths of a second until the command that follows succeeds.
wait_for() { local n=$1; shift; for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done; "$@"; }

s_setup() {
  . scripts/setup.sh
  setup_install_packages && setup_groups && setup_check_groups || return 1
  echo "packages present; groups zibolsys and zibollpp present"
}

s_build() {
  local log="$build/demo-build.log"
  mkdir -p "$build"; : >"$log"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja >"$log" 2>&1 || { tail -n 20 "$log"; fail "cmake, see $log"; return 1; }
  fi
  # One progress line, rewritten in place; the compiler's messages go to the log.
  cmake --build "$build" -j"$(nproc)" --target demo >>"$log" 2>&1 &
  local builder=$!
  if [ -t 1 ]; then
    while kill -0 "$builder" 2>/dev/null; do
      local p; p=$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -n 1)
      printf '\rbuilding target demo %s ' "${p:-...}"
      sleep 1
    done
    printf '\r'
  else
    echo "building target demo ..."
  fi
  wait "$builder"; local rc=$?
  if [ "$rc" -ne 0 ]; then grep -m 5 -E 'error|FAILED' "$log"; fail "build, see $log"; return 1; fi
  echo "target demo built ($(grep -c ' warning: ' "$log") compiler warnings in $log)"
}

demo_env() {
  bin="$build/bin"; tests="$build/tests"
  demo=$(mktemp -d /tmp/zibol-demo-XXXXXX)
  chmod 755 "$demo"
  inst="ZD$(( $$ % 100000 ))"; binst="${inst}B"
  export QRX_PATH="$build" QRX_OBJ_DIR="$demo/obj" QRX_LOG_DIR="$demo/log"
  export RDX_HOME="$demo/rdx" RDXINSTANCE=ZBLDEMO QRXD_IPC_DIR="$inst"
  export GXT_DIR="$QRX_PATH/samples/gxt"  # the rule tables of the format process
  # The FIN link: the X.25 link table that leads the engine's calls to
  # swiftsim (written when it starts); the pauses of slinkgpa and slinkop
  # after their commands at a tenth of a second, and of the engine between
  # the steps of a call at a twentieth.
  export QRX_X25_LINKS="$demo/x25links" QRX_GPA_SECOND_MS=100 QRX_ENGINE_SECOND_MS=50
  # The stop: the automatic print server's pauses at its end (3 s holding its
  # area, 2 s before it frees it) at a twentieth of a second, and the log
  # server's wait for records on their way at 100 ms.
  export QRX_AUTP_SECOND_MS=50 QRX_LOG_DRAIN_MS=100
  mkdir -p "$QRX_LOG_DIR" "$RDX_HOME"
  # The object folder as scripts/setup.sh makes one: sticky, for the instance's group.
  mkdir "$QRX_OBJ_DIR" && { chgrp zibolsys "$QRX_OBJ_DIR" 2>/dev/null || true; chmod 3770 "$QRX_OBJ_DIR"; }
  umask 022
  # As root, the services run under the service account that setup.sh made.
  svc_user=
  if [ "$(id -u)" -eq 0 ] && getent passwd zibolsvc >/dev/null; then svc_user=zibolsvc; fi
}

# The server's programs run without the demonstration's account wrappers.
no_wrap=(env -u LD_PRELOAD -u NSS_WRAPPER_PASSWD -u NSS_WRAPPER_GROUP -u PAM_WRAPPER -u PAM_WRAPPER_SERVICE_DIR
  -u PRELOAD_EXEC_LIBS)
as_pg=("${no_wrap[@]}")
wrap=()
daemon=
dispatchers=()
cleanup() {
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null
  [ -n "${rdr_pid:-}" ] && kill "$rdr_pid" 2>/dev/null
  # A main menu left by a failed step logs off (it does not end on SIGTERM).
  if [ -n "${menu_pid:-}" ]; then touch "$menu_ended"; for _ in $(seq 100); do kill -0 "$menu_pid" 2>/dev/null || break; sleep 0.1; done; fi
  if [ -n "${attach_pid:-}" ] && kill -0 "$attach_pid" 2>/dev/null; then
    kill -INT "$attach_pid"; for _ in $(seq 100); do kill -0 "$attach_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  [ -n "${qvm_up:-}" ] && "${no_wrap[@]}" "$bin/qvadmin" QMDEMO stop >/dev/null 2>&1
  [ -n "${dispatcher:-}" ] && kill "$dispatcher" 2>/dev/null
  local p; for p in "${dispatchers[@]}"; do kill "$p" 2>/dev/null; done
  if [ -n "${b_daemon:-}" ] && kill -0 "$b_daemon" 2>/dev/null; then
    on_b "$bin/sysstopc" >/dev/null 2>&1; on_b "$bin/daemntrm" >/dev/null 2>&1
    for _ in $(seq 100); do kill -0 "$b_daemon" 2>/dev/null || break; sleep 0.1; done
    kill "$b_daemon" 2>/dev/null
  fi
  if [ -n "$daemon" ] && kill -0 "$daemon" 2>/dev/null; then
    "${wrap[@]}" "$bin/sysstopc" >/dev/null 2>&1; "${wrap[@]}" "$bin/daemntrm" >/dev/null 2>&1
    for _ in $(seq 100); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.1; done
    kill "$daemon" 2>/dev/null
  fi
  if [ -n "${demo:-}" ] && [ -f "$demo/pg/data/postmaster.pid" ]; then
    "${as_pg[@]}" "$pgbin/pg_ctl" stop -D "$demo/pg/data" -m fast -w -s >/dev/null 2>&1
  fi
  if [ -n "${demo:-}" ]; then
    if [ -n "${ZIBOL_KEEP_DEMO:-}" ]; then echo "the demonstration's folder is kept: $demo"; else rm -rf "$demo"; fi
  fi
}
trap cleanup EXIT

# Shows or changes rows of a database (default: the messages') as an outside
# tool does.
outside_sql() {
  local database=${2:-QRXQMSGC}
  if [ "$db" = pg ]; then
    PGPASSFILE="$demo/pg/pgpass" "${no_wrap[@]}" "$pgbin/psql" -X -q -h "$demo/pg" -p 5432 -U zibol -d "$database" -c "$1"
  else
    # The system's processes hold the database's lock for a moment at a time.
    sqlite3 -header -column -cmd ".timeout 10000" "$RDX_HOME/ZBLDEMO/$database.sqlite" "$1"
  fi
}
# The number of messages in each queue: a small table. It is read from the
# message table as an outside tool reads it, since the system's listing for
# operators (qpurgeut -m) takes only the queues of right 402, the user and
# print queues. The instance is the demonstration's, or the one that
# "counted" names (see b_counts).
queue_counts() {
  local q; for q in "$@"; do printf '  %-10s %s messages\n' "$q" "$(count_of "$q")"; done
}
count_of() { message_table "SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGQUEUE = '$1'"; }
# The bare values that the query SQL finds in the message table.
message_table() {
  if [ "${counted:-ZBLDEMO}" = ZBLDEMO ] && [ "$db" = pg ]; then
    PGPASSFILE="$demo/pg/pgpass" "${no_wrap[@]}" "$pgbin/psql" -X -q -t -A -h "$demo/pg" -p 5432 -U zibol -d QRXQMSGC -c "$1"
  else
    sqlite3 -cmd ".timeout 10000" "$RDX_HOME/${counted:-ZBLDEMO}/QRXQMSGC.sqlite" "$1"
  fi
}
# message_file FILE TEXT...: a file of the API samples' format that holds
# each TEXT as one message (a length of four bytes, least significant first,
# the four counted, then the text).
message_file() {
  python3 - "$@" <<'PY'
import struct, sys
with open(sys.argv[1], "wb") as f:
    for text in sys.argv[2:]:
        f.write(struct.pack("<I", len(text) + 4) + text.encode())
PY
}

s_pg() {
  pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  # The server refuses to run as root: as root it runs as the user postgres,
  # or as the service account, whose processes check on it.
  local pg_user=${svc_user:-postgres}
  if [ "$(id -u)" -eq 0 ]; then as_pg+=(runuser -u "$pg_user" --); fi
  mkdir -p "$demo/pg"
  if [ "$(id -u)" -eq 0 ]; then chown "$pg_user" "$demo/pg"; fi
  # The database user's password: made here and kept in files readable by
  # their owner (and the instance's group) only, never on a command line.
  (umask 077; head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$demo/pg/password")
  (umask 077; { cat "$demo/pg/password"; echo; } > "$demo/pg/initpw")
  (umask 077; printf '*:*:*:zibol:%s\n' "$(cat "$demo/pg/password")" > "$demo/pg/pgpass")
  if [ "$(id -u)" -eq 0 ]; then chown "$pg_user" "$demo/pg/initpw"; fi
  chmod 640 "$demo/pg/password"
  "${as_pg[@]}" "$pgbin/initdb" -D "$demo/pg/data" -A scram-sha-256 -U zibol --pwfile="$demo/pg/initpw" \
    --no-locale -E SQL_ASCII --no-instructions >"$demo/pg/initdb.log" 2>&1 || { cat "$demo/pg/initdb.log"; return 1; }
  rm -f "$demo/pg/initpw"
  printf "port = 5432\nunix_socket_directories = '%s'\nlisten_addresses = ''\n" "$demo/pg" \
    >> "$demo/pg/data/postgresql.conf"
  mkdir -p "$RDX_HOME/ZBLDEMO"
  cat > "$RDX_HOME/ZBLDEMO/rdx.cfg" <<PGCFG
# The databases of the instance on its own PostgreSQL cluster.
backend = pg
host = $demo/pg
port = 5432
user = zibol
passwordfile = $demo/pg/password
cluster = $demo/pg/data
PGCFG
  chmod 640 "$RDX_HOME/ZBLDEMO/rdx.cfg"
  cat "$RDX_HOME/ZBLDEMO/rdx.cfg"
  "${as_pg[@]}" "$pgbin/pg_ctl" start -D "$demo/pg/data" -l "$demo/pg/data/server.log" -w -s || return 1
  echo "cluster running in $demo/pg/data (socket $demo/pg, port 5432), password in a file of mode 640"
}

s_accounts() {
  # zibol, the installation's administrator, is the account of this process's
  # uid; oper1 is the operator whom zibol adds with useradm.
  # Passwords of at most 8 characters: the main menu's logon takes no more.
  zibol_pw="Zibol-D1"; oper_pw="Oper-pw1"; oper2_pw="Oper-pw2"
  acct="$demo/accounts"; mkdir -p "$acct/pam.d" "$acct/pamwrap"
  printf 'zibol:x:%s:%s:ZIBOL administrator:%s:/bin/sh\noper1:x:%s:%s:Demonstration operator:%s:/bin/sh\n' \
    "$(id -u)" "$(id -g)" "$demo" "$(( $(id -u) + 1 ))" "$(id -g)" "$demo" > "$acct/passwd"
  printf 'zibolsys:x:%s:oper1\nzibollpp:x:%s:\n' "$(getent group zibolsys | cut -d: -f3)" \
    "$(getent group zibollpp | cut -d: -f3)" > "$acct/group"
  # The service account (in the user group for the kernel objects); the
  # instance's data is its.
  if [ -n "$svc_user" ]; then
    printf 'zibolsvc:x:%s:%s:ZIBOL services:%s:/usr/sbin/nologin\n' "$(id -u zibolsvc)" "$(id -g zibolsvc)" \
      "$demo" >> "$acct/passwd"
    sed -i 's/^zibolsys:\(.*\):oper1$/zibolsys:\1:oper1,zibolsvc/' "$acct/group"
    printf 'zibolsvc:x:%s:\n' "$(id -g zibolsvc)" >> "$acct/group"
    export QRX_SERVICE_USER=zibolsvc
  fi
  printf 'zibol:%s:zibol\noper1:%s:zibol\n' "$zibol_pw" "$oper_pw" > "$acct/passdb"
  local matrix=/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so
  printf 'auth required %s passdb=%s\naccount required %s passdb=%s\n' "$matrix" "$acct/passdb" "$matrix" \
    "$acct/passdb" > "$acct/pam.d/zibol"
  export QRX_INITIAL_PASSWORD="$zibol_pw"
  cut -d: -f1,5 "$acct/passwd" | sed 's/^/  /'
}

s_fill() {
  cd "$demo" || return 1
  local d rc=0
  # The demo installation's own storage key of the keys at rest.
  export QRX_ZOV_STORAGE_KEY="${QRX_ZOV_STORAGE_KEY:-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')}"
  for d in QRXCNTRL QRXQMSGC; do
    "${wrap[@]}" "$bin/fillctrl" "$QRX_PATH/samples/install" "$d" "$demo/fill-$d.log" >"$demo/fill-$d.out" 2>&1 || rc=$?
    [ "$rc" -eq 0 ] || { cat "$demo/fill-$d.out"; cd - >/dev/null; fail "fillctrl $d exit status $rc"; return 1; }
    echo "  $d filled (log $demo/fill-$d.log)"
  done
  cd - >/dev/null
}

# instance_config NAME DATABASE LOGDIR ENVDIR: the configuration of an
# instance of the demonstration, on standard output.
instance_config() {
  local name=$1 dbname=$2 logdir=$3 envdir=$4
cat <<CFG
; Demonstration instance: the base processes of the running mode, the format process, the alarm command
; server, queue management, automatic print, the FIN link and the host link. The daemon runs on a tick of 100 ms
; (QRXD_TICK_MS) instead of TIME's second, so that its start and stop lists step as fast as their
; processes answer: the waits for a sign-on or a ready report and SHUTTIME are written in those ticks
; (99 of them, the most FLAGS can hold, are about 10 seconds).
INSTANCE{
  GENERAL(
    ZIBOL["$name"] DBNAME["$dbname"] OWNER["$(id -un)"] IPCD["$name"]
    PathLog["$logdir"] ENVD["$envdir"] NLSPATH["$QRX_PATH/nls"]
    BIND["$bin"] ACCESS["$envdir"] CMDS["$bin"] XPATH["$envdir"]
    USERGROUP["zibolsys"] TIME[1] SHUTTIME[100] LOGLEVEL[2]
  )
  PROCESS( NAME["ctlpstrt"] PATH["ctlpstrt"] DESC["Control start process"] INFO[""] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["tabload"] PATH["tabload"] DESC["Control table holder"] INFO[""] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["logservr"] PATH["logservr"] DESC["Log server"] INFO[""] FLAGS[S,N,S,99,0,N,T,10,K] )
  PROCESS( NAME["ufmprocs"] PATH["$demo/pam/ufmprocs"] DESC["UFM process"] INFO[""] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["alrmsrvr"] PATH["alrmsrvr"] DESC["Alarm command server"] INFO[""] FLAGS[S,N,S,99,0,N,T,10,K] )
  PROCESS( NAME["qserverm"] PATH["qserverm"] DESC["Queue management server"] INFO[""] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["ozwqisrv"] PATH["hlqsrver"] DESC["Host link inbound queue request server"] INFO["OZWASI1"] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["ozwqosrv"] PATH["hlqsrver"] DESC["Host link outbound queue request server"] INFO["OZWSND1"] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["hldmon"] PATH["hldmon"] DESC["Host link daemon"] INFO[""] FLAGS[S,N,S,99,0,N,T,10,K] )
  PROCESS( NAME["fmtprocs"] PATH["fmtprocs"] DESC["Format process"] INFO[""] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["prtservr"] PATH["prtservr"] DESC["Automatic print server"] INFO[""] FLAGS[S,N,S,99,0,N,T,10,K] )
  PROCESS( NAME["gpastopc"] PATH["gpastopc"] DESC["Stop of the FIN link"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["printstp"] PATH["printstp"] DESC["Stop of the automatic print server"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["fmtstopr"] PATH["fmtstopr"] DESC["Stop of the format process"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  PROCESS( NAME["hldstop"] PATH["hldstop"] DESC["Stop of the host link daemon"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["hlqstopi"] PATH["hlqstop"] DESC["Stop of the inbound queue request server"] INFO["OZWASI1"] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["hlqstopo"] PATH["hlqstop"] DESC["Stop of the outbound queue request server"] INFO["OZWSND1"] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["qtermcmd"] PATH["qtermcmd"] DESC["Stop of queue management"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["ufmstop"] PATH["ufmstop"] DESC["Stop of the UFM process"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["alrmstop"] PATH["alrmstop"] DESC["Stop of the alarm command server"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  PROCESS( NAME["useradm"] PATH["useradm"] DESC["User administration"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["menuwndw"] PATH["menuwndw"] DESC["Main menu"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["custexpt"] PATH["custexpt"] DESC["Customization export"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["custimpt"] PATH["custimpt"] DESC["Customization import"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["qpurgeut"] PATH["qpurgeut"] DESC["Queue purge utility"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["qrequest"] PATH["qrequest"] DESC["Request processor of a requester"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["applapi"] PATH["inuserel"] DESC["In-use release tool"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["slinkgpa"] PATH["slinkgpa"] DESC["Message process of the FIN link"] INFO[""] FLAGS[R,N,N,0,0,N,T,10,K] )
  PROCESS( NAME["slengine"] PATH["slengine"] DESC["Engine of the FIN link"] INFO[""] FLAGS[R,N,N,0,0,N,T,10,K] )
  PROCESS( NAME["slinkop"] PATH["slinkop"] DESC["Operating program of the FIN link"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["slotabls"] PATH["slo_tables"] DESC["LT customization of the demonstration"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["hlsend"] PATH["hlsend"] DESC["Host link sender"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["hlalarm"] PATH["hlalarm"] DESC["Host link queue alarm program"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["hltcin"] PATH["hltcin"] DESC["Host link inbound TCP/IP transport"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["qrx4xecu"] PATH["rapitcps"] DESC["Remote API conversation"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  ; The other programs of the main menu's groups, which sign on when an operator starts them.
  PROCESS( NAME["qrxczdsp"] PATH["custgui"] DESC["Customizer (display)"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["msgconsl"] PATH["msgconsl"] DESC["Message console"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["diagview"] PATH["diagview"] DESC["Diagnosis log viewer"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["printopr"] PATH["printopr"] DESC["Print operation"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["hlinkopr"] PATH["hlinkopr"] DESC["Host link operation"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["bkeinmsg"] PATH["bkeinmsg"] DESC["Incoming MT960/MT966"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["lgdusers"] PATH["lgdusers"] DESC["Logged-on users"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["bicmaint"] PATH["bicmaint"] DESC["BIC directory maintenance"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["bkemaint"] PATH["bkemaint"] DESC["Bilateral key maintenance"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["bkbackup"] PATH["bkbackup"] DESC["Key backup"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["bkdumper"] PATH["bkdumper"] DESC["Key record dump tool"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["slsadmin"] PATH["slsadmin"] DESC["SLS administration"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["stkadmin"] PATH["stkadmin"] DESC["Secure transmission key"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["certadmn"] PATH["certadmn"] DESC["Certificate handling"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["rdradmin"] PATH["rdradmin"] DESC["Card reader maintenance"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["rsakeygn"] PATH["rsakeygn"] DESC["RSA key generation"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["iccsetui"] PATH["iccsetui"] DESC["ICC sets"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["iccardui"] PATH["iccardui"] DESC["ICC cards"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["logstopr"] PATH["logstopr"] DESC["Stop of the log server"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  PROCESS( NAME["tablstop"] PATH["tablstop"] DESC["Stop of the control table holder"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  PROCESS( NAME["ctlpstop"] PATH["ctlpstop"] DESC["Stop of the control start process"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  IPCELEMENTS(
    QUEUE["QRXD_CMD_QUEUE,qrxdcmdqueue"]
    QUEUE["QRXD_RPLY_QUEUE,qrxdreplyqueue"]
    SHAREDMEM["ZARU_COUNTER_MEM,zarucountermem"]
    RESSEM["ZARU_COUNTER_SEM,zarucountersem"]
    RESSEM["COM_PORT_SEM1,comportsem1"]
    SHAREDMEM["BASETABLE,basetable"] SHAREDMEM["BASETABLE_SECOND,basetablesecond"]
    QUEUE["LOG_PIPE_FILE,logpipefile"]
    RESSEM["LOG_PIPE_SEM,logpipesem"]
    QUEUE["LOG_RET_QUEUE,logretqueue"]
    QUEUE["FMSGINPUT,fmsginput"] QUEUE["FMSGOUTPUT,fmsgoutput"]
    QUEUE["UMINPUT,uminput"] QUEUE["UMOUTPUT,umoutput"] RESSEM["UFM_RECORD_INUSE_SEMA,ufmrecinusesema"]
    SHAREDMEM["ShrMemDDMclass,shrmemddmclass"] RESSEM["SemaDDMclass,semaddmclass"]
    RESSEM["Q_Sem_Name_Run,qmgtsemnamerun"] RESSEM["Q_Sem_Shared_Tab,qmgtsemsharedtab"]
    EVENTSEM["Q_Sem_Req_Block,qmgtsemreqblock"] SHAREDMEM["Q_Shrseg_Tab,qmgtshrsegtab"]
    QUEUE["Q_Name,qmgtname"] QUEUE["Q_Pipe_Memory,qmgtpipe."] RESSEM["Q_Sem_Pipe,qmgtsempipe"]
    RESSEM["Q_Sem_Attach,qmgtsemattach"] RESSEM["Q_Sem_Detach,qmgtsemdetach"]
    RESSEM["Q_Sem_Pause,qmgtsempause"] RESSEM["Q_Sem_Shutdown,qmgtsemshutdown"]
    SHAREDMEM["QUOR_SM,quorsm"] RESSEM["QUOR_SEM_READ,quorsemread"] RESSEM["QUOR_SEM_WRITE,quorsemwrite"]
    EVENTSEM["ALARM_SEMA,alarmsema."]
    QUEUE["GPA_CMD_PIPE,gpacmdpipe"] QUEUE["GPA_RET_PIPE,gparetpipe"]
    QUEUE["GPA_OSI_CMD_PIPE,gpaosicmdpipe"] QUEUE["GPA_OSI_MSG_PIPE,gpaosimsgpipe"]
    QUEUE["AEVC_OSI_CMD_PIPE,aevcosicmdpipe"] QUEUE["AEVC_OSI_MSG_PIPE,aevcosimsgpipe"]
    RESSEM["QRXGPA_GPA_OSI_C_SEM,qrxgpagpaosicsem"] RESSEM["QRXGPA_GPA_OSI_M_SEM,qrxgpagpaosimsem"]
    RESSEM["QRXGPA_AEVC_OSI_C_SEM,qrxgpaaevcosicsem"] RESSEM["QRXGPA_AEVC_OSI_M_SEM,qrxgpaaevcosimsem"]
    RESSEM["QRXGPA_MSGLOG_SEM,qrxgpamsglogsem"]
    SHAREDMEM["AUTP_SHR_MEMORY,autpshrmemory"] RESSEM["AUTP_SHR_MEM_SEM,autpshrmemsem"]
    EVENTSEM["AUTP_STOP_SEM,autpstopsem"] EVENTSEM["AUTP_ANSWER_SEM,autpanswersem"]
    SHAREDMEM["GPA_SEG_LTT,gpasegltt"] SHAREDMEM["GPA_SEG_MSG,gpasegmsg"] SHAREDMEM["FJKNLNKX,fjknlnkx"]
    SHAREDMEM["OZWACTSHM,ozwactshm"] RESSEM["OZWOR_CNTRLFILE_SEMA,ozworcntrlfilesema."]
    RESSEM["OZWOR_RUN_INV_SEMA,ozworruninvsema."] RESSEM["OZWOR_RUN_SEMA,ozworrunsema."]
    RESSEM["OZWOR_SERVFREE_SEMA,ozworservfreesema"] SHAREDMEM["OZWOR_CONTROL_SEGMENT,ozworcontrolsegment"]
    RESSEM["OZWOR_CONTRLSEG_SEMA,ozworcontrlsegsema"] EVENTSEM["OZWOR_REQUFINIS_SEMA,ozworrequfinissema"]
    EVENTSEM["OZWOR_REQUSTART_SEMA,ozworrequstartsema"] SHAREDMEM["OZWOR_REQUESTOR_SEGMENT,ozworrequestorsegment."]
    RESSEM["OZWOS_SERVFREE_SEMA,ozwosservfreesema"] SHAREDMEM["OZWOS_CONTROL_SEGMENT,ozwoscontrolsegment"]
    RESSEM["OZWOS_CONTRLSEG_SEMA,ozwoscontrlsegsema"] EVENTSEM["OZWOS_REQUFINIS_SEMA,ozwosrequfinissema"]
    EVENTSEM["OZWOS_REQUSTART_SEMA,ozwosrequstartsema"] SHAREDMEM["OZWOS_REQUESTOR_SEGMENT,ozwosrequestorsegment."]
  )
}
CFG
}

s_config() {
  # The programs that check passwords, run through preload_exec.
  mkdir -p "$demo/pam"
  ln -sf "$tests/preload_exec" "$demo/pam/ufmprocs"; ln -sf "$tests/preload_exec" "$demo/pam/rapitcps"
  instance_config "$inst" ZBLDEMO "$QRX_LOG_DIR" "$demo" > "$demo/$inst.cfg"
  # The host link's application user exit that comes with the system, in the
  # instance's user-exit directory (XPATH).
  install -m 644 "$build/lib/libhluxsmpl.so" "$demo/"
  "${wrap[@]}" "$bin/cfgscanr" -c "$demo/$inst.cfg" -s || return 1
}

s_daemon() {
  # The system's programs from here on see the demonstration's accounts; the
  # shell's own tools do not.
  # Only the programs that check passwords (the UFM process, rapitcps) load
  # pam_wrapper, through preload_exec: each process that loads it makes a
  # folder pam.X, which pamclaim keeps in the demonstration's accounts folder
  # (beside pam.d) instead of the machine's /tmp, and keeps two of them from
  # taking the same one.
  local libs=/usr/lib/x86_64-linux-gnu
  wrap=(env LD_PRELOAD="$libs/libnss_wrapper.so" NSS_WRAPPER_PASSWD="$acct/passwd" NSS_WRAPPER_GROUP="$acct/group"
        PAM_WRAPPER=1 PAM_WRAPPER_SERVICE_DIR="$acct/pam.d"
        PRELOAD_EXEC_LIBS="$tests/pamclaim.so:$libs/libpam_wrapper.so:$libs/libnss_wrapper.so")
  if [ -n "${QRX_SERVICE_USER:-}" ]; then
    chown zibolsvc "$demo" "$acct/pamwrap"; chown -R zibolsvc "$QRX_OBJ_DIR" "$QRX_LOG_DIR" "$RDX_HOME"
    [ -f "$demo/pg/password" ] && chown zibolsvc "$demo/pg/password"
  fi
  "${wrap[@]}" QRXD_TICK_MS=100 "$bin/daemoncn" -c "$demo/$inst.cfg" -l "$demo/daemon.log" >"$demo/daemoncn.out" 2>&1 &
  daemon=$!
  local rc=99
  for _ in $(seq 100); do rc=0; "${wrap[@]}" "$bin/dmnstats" >/dev/null 2>&1 || rc=$?; [ "$rc" -ne 99 ] && break; sleep 0.1; done
  [ "$rc" -ne 99 ] || { fail "the daemon does not answer"; return 1; }
  echo "daemoncn runs (process id $daemon), log $demo/daemon.log"
}

# The event alarm QVSND2 on the attachment's send queue QVSND2, imported as an
# administrator imports alarms (custimpt, component 32): the alarm command
# server clears the alarm's event semaphore when a message lands in the queue,
# and the attachment's profile names that semaphore for the queue, so that
# qvattch takes the message at once. An alarm of this component takes an API
# queue only (group 1 of ZIBOL BASE, as QVSND2 is); custexpt shows it back.
s_alarm() {
  local c="$demo/cust" rc=0
  mkdir -p "$c"
  cat > "$c/alarms.ALR" <<'ALR'
Alarms = (
   Alarm_1 = (
      Alarmname = "QVSND2"
      Queue_Name = "QVSND2"
   )
)
ALR
  rc=0; "${wrap[@]}" "$bin/custimpt" -f "$c/alarms" -c 32 -t >"$c/alarms-t.out" 2>"$c/alarms-t.err" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$c/alarms-t.out" "$c/alarms-t.err"; fail "custimpt -c 32 -t exit status $rc"; return 1; }
  echo "custimpt -f $c/alarms -c 32 -t: $(grep -o "QRX6599.*" "$c/alarms-t.err" | head -n 1)"
  rc=0; "${wrap[@]}" "$bin/custimpt" -f "$c/alarms" -c 32 >"$c/alarms.out" 2>"$c/alarms.err" || rc=$?
  grep -q "Imported data successfully written to database" "$c/alarms.out" && [ "$rc" -eq 0 ] ||
    { cat "$c/alarms.out" "$c/alarms.err"; fail "custimpt -c 32 exit status $rc"; return 1; }
  echo "custimpt -f $c/alarms -c 32: Imported data successfully written to database"
  rc=0; "${wrap[@]}" "$bin/custexpt" -f "$c/alarms-now" -c 32 >"$c/alarms-now.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$c/alarms-now.out"; fail "custexpt -c 32 exit status $rc"; return 1; }
  echo "custexpt -f $c/alarms-now -c 32: the alarms in force"
  grep -E '^ *(Alarm_[0-9]+ *=|Alarmname|Queue_Name)' "$c/alarms-now.ALR" | sed 's/^ */  /'
  grep -q 'Alarmname *= *"QVSND2"' "$c/alarms-now.ALR" || { fail "the alarm QVSND2 is not in force"; return 1; }
}

s_start() {
  if [ "$db" = pg ]; then
    # The control start process starts the cluster as the instance's database manager.
    "${as_pg[@]}" "$pgbin/pg_ctl" stop -D "$demo/pg/data" -m fast -w -s || return 1
    echo "cluster stopped: the control start process starts it with the system"
  fi
  local rc=0; "${wrap[@]}" "$bin/sysstrtc" || rc=$?
  [ "$rc" -eq 0 ] || { fail "sysstrtc exit status $rc"; return 1; }
}

s_status() {
  local rc=0; "${wrap[@]}" "$bin/dmnstats" >"$demo/dmnstats.out" || rc=$?
  cat "$demo/dmnstats.out"
  [ "$rc" -eq 101 ] || { fail "dmnstats exit status $rc (101 = system up)"; return 1; }
  local users=0; "${wrap[@]}" "$bin/usercount" >/dev/null 2>&1 || users=$?
  echo "  usercount: $users users logged on"
  # The services' accounts: the daemon and what it started.
  ps -o user,group,pid,comm -p "$daemon" --ppid "$daemon" | sed 's/^/  /'
  if [ -n "${QRX_SERVICE_USER:-}" ] && ps -o user= -p "$daemon" --ppid "$daemon" | grep -qvx zibolsvc; then
    fail "a service runs under another account than zibolsvc"; return 1
  fi
}

# The host link's queues (its send and its receive queue) and the message
# type MT299 added to the names of a routing file on standard input, and the
# routing of those queues: a message that the partner confirmed is routed on
# from ZLSEND to USEROUT; an MT299 of the partner goes from ZLRECV
# on to USERIN and, as the host link's inbound processor needs, a copy into
# the control queue ZLIN (the first queue by name of the purpose group HOST
# INPUT), which the processor deletes once it has confirmed the message.
hostlink_queues() {
  awk '
    function queue(name, group) {
      printf "      Queue  =  (\n           Name = \"%s\"\n           Purpose_Group = \"%s\"\n      )\n;\n", name, group
    }
    function target(n, name, further) {
      printf "           Target_Queue_%d    =  (\n                Queue_Name = \"%s\"\n", n, name
      printf "                Condition1  =  (\n                     Field = \"MSGTYPE\"\n"
      printf "                     Operator = \" = \"\n                     Value = \"MT299\"\n                )\n"
      printf "                Further_Routing = \"%s\"\n           )\n;\n", further
    }
    /^ *Field *= *\(/ && !queues { queue("ZLSEND", "HOST OUTPUT"); queue("ZLRECV", "HOST INPUT"); queues = 1 }
    /^ *Constant *= *\(/ && !constants {
      printf "      Constant  =  (\n           Name = \"MT299\"\n           Actual_Value = \"\"299\"\"\n      )\n;\n"
      constants = 1
    }
    /^ *Messages_from_Queue *= *\(/ && !routes {
      printf "      Messages_from_Queue  =  (\n           Source_Queue = \"ZLSEND\"\n           Default_Queue = \"USEROUT\"\n;\n      )\n;\n"
      printf "      Messages_from_Queue  =  (\n           Source_Queue = \"ZLRECV\"\n           Default_Queue = \"USERIN\"\n;\n"
      target(1, "USERIN", "YES"); target(2, "ZLIN", "NO")
      printf "      )\n;\n"
      routes = 1
    }
    { print }'
}

# host_link LOCAL PARTNER PARTNERPORT ASP PARTNERASP: the host link
# definitions of one bank's instance as the customization import takes them:
# its node, the partner's node on the loopback interface (the account the
# partner's inbound transport admits), and one ASP that sends from ZLSEND and
# receives into ZLRECV.
host_link() {
  cat <<MLI
ZIBOL_Link = (
   Local_Node = (
      Nodename = "$1"
   )
   Partner_Nodes = (
      Partner_Node = (
         Nodename = "$2"
         User_ID = "zibol"
         TCP/IP_Host_Name = "127.0.0.1"
         TCP/IP_Port_Number = "$3"
      )
   )
   Application_Support = (
      ASP = (
         Local_ASP_Name = "$4"
         Partner_ASP_Name = "$5"
         Partner_Node_Name = "$2"
         Normal_Send_Queue = "ZLSEND"
         Receive_Queue = "ZLRECV"
         Autostart = "YES"
         Preferred_Connection = "TCP/IP"
         Transfer_Format = "Line ASCII"
         Description = "Payments with $2"
      )
   )
)
MLI
}

# The customization moved as an administrator moves it: custexpt writes the
# routing (names and conditions) of the running system into a text file; a
# rule is added to it (an MT103 from API_IN goes to the LT's send queue SWIN);
# custimpt tests the changed file, then imports it; the system's next start
# loads the new tables.
s_custom() {
  local c="$demo/cust" rc=0
  mkdir -p "$c"
  "${wrap[@]}" "$bin/custexpt" -f "$c/demo" -c 1 >"$c/custexpt.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] && [ -s "$c/demo.ROU" ] || { cat "$c/custexpt.out"; fail "custexpt exit status $rc"; return 1; }
  echo "custexpt -f $c/demo -c 1: the routing in $c/demo.ROU ($(grep -c "" "$c/demo.ROU") lines)"
  cp "$c/demo.ROU" "$c/demo.ROU.exported"
  # The new rule: the first target of the source queue API_IN.
  awk '
    /Source_Queue = "QVRCVD1"/ { inqv = 1 }
    inqv && /Default_Queue = / { sub(/"USERIN"/, "\"QVSND2\""); inqv = 0 }
    { print }
    /Source_Queue = "API_IN"/ { inapi = 1 }
    inapi && /Default_Queue = / {
      ind = $0; sub(/[^ ].*/, "", ind)
      print ind "Target_Queue_1 = ("
      print ind "   Queue_Name = \"SWIN\""
      print ind "   Condition1 = ("
      print ind "      Field = \"MSGTYPE\""
      print ind "      Operator = \" = \""
      print ind "      Value = \"MT103\""
      print ind "   )"
      print ind "   Further_Routing = \"NO\""
      print ind ")"
      print ind "Target_Queue_2 = ("
      print ind "   Queue_Name = \"ZLSEND\""
      print ind "   Condition1 = ("
      print ind "      Field = \"MSGTYPE\""
      print ind "      Operator = \" = \""
      print ind "      Value = \"MT299\""
      print ind "   )"
      print ind "   Further_Routing = \"NO\""
      print ind ")"
      inapi = 0
    }' "$c/demo.ROU.exported" | hostlink_queues >"$c/demo.ROU"
  echo "the rules added to the source queue API_IN (an MT103 to the LT's send queue SWIN, an MT299 to the host"
  echo "link's send queue ZLSEND), the host link's queues with their routing, and the attachment's receive queue"
  echo "QVRCVD1 routed on to its send queue QVSND2 (the attach step's message goes back to Vexline):"
  diff "$c/demo.ROU.exported" "$c/demo.ROU" | sed -n 's/^> /  /p'
  grep -q '"SWIN"' <(diff "$c/demo.ROU.exported" "$c/demo.ROU") || { fail "API_IN not found in $c/demo.ROU"; return 1; }
  # The host link of this bank (node NODEA) with its partner bank's instance
  # (node NODEB, made in the partner step): each listens on a port of its own.
  hl_port_a=$(free_port); hl_port_b=$(free_port)
  while [ "$hl_port_b" = "$hl_port_a" ]; do hl_port_b=$(free_port); done
  host_link NODEA NODEB "$hl_port_b" ASPA1 ASPB1 > "$c/demo.MLI"
  echo "the host link in $c/demo.MLI: node NODEA, partner NODEB at 127.0.0.1:$hl_port_b, ASP ASPA1 to ASPB1"
  rc=0; "${wrap[@]}" "$bin/custimpt" -f "$c/demo" -c 3 -t >"$c/custimpt-t.out" 2>"$c/custimpt-t.err" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$c/custimpt-t.out" "$c/custimpt-t.err"; fail "custimpt -t exit status $rc"; return 1; }
  echo "custimpt -f $c/demo -c 3 -t: $(grep -o "QRX6599.*" "$c/custimpt-t.err" | head -n 1)"
  rc=0; "${wrap[@]}" "$bin/custimpt" -f "$c/demo" -c 3 >"$c/custimpt.out" 2>"$c/custimpt.err" || rc=$?
  grep -q "Imported data successfully written to database" "$c/custimpt.out" && [ "$rc" -eq 0 ] ||
    { cat "$c/custimpt.out" "$c/custimpt.err"; fail "custimpt exit status $rc"; return 1; }
  echo "custimpt -f $c/demo -c 3: Imported data successfully written to database"
  # No program of the system sets the host link's message access list, and
  # an empty list admits no one: it is set as the customization's table row,
  # the partner's conversation user zibol.
  outside_sql "UPDATE QRXMLL SET MSGACCESS = 'zibol'" QRXCNTRL || { fail "the host link's message access list"; return 1; }
  echo "host link: the message access list admits the partner's conversation user zibol"
  # The routing import makes the automatic print definitions of the print
  # queues anew; QRXP0001 is set as the customizer sets it: the queue ROUTER
  # (where the sample rules route what the network sends) printed into a
  # file, started with the system.
  outside_sql "UPDATE QRXOQEDT SET QUEUENAME = 'ROUTER  ' WHERE ALARMNAME = 'QRXP0001'" QRXCNTRL &&
    outside_sql "UPDATE QRXOADT SET PRGFIELD = '1' WHERE ALARMNAME = 'QRXP0001'" QRXCNTRL ||
    { fail "the print definition QRXP0001"; return 1; }
  echo "automatic print QRXP0001: the queue ROUTER into a print file, started with the system"
  rc=0; "${wrap[@]}" "$bin/sysstopc" >"$c/sysstopc.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$c/sysstopc.out"; fail "sysstopc exit status $rc"; return 1; }
  rc=0; "${wrap[@]}" "$bin/sysstrtc" >"$c/sysstrtc.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$c/sysstrtc.out"; fail "sysstrtc exit status $rc"; return 1; }
  echo "sysstopc, sysstrtc: the system runs on the imported tables"
}

# The program and its title in the main menu's group, as the installation's
# program table offers them.
menu_entry() {
  case "$1" in
    useradm) echo "Administration|User administration" ;;
    bkemaint) echo "Administration|Bilateral key exchange" ;;
    bkbackup) echo "Administration|Key backup and restore" ;;
    stkadmin) echo "Administration|Secure transmission key" ;;
    slsadmin) echo "Administration|SLS administration" ;;
    rdradmin) echo "Administration|Card reader maintenance" ;;
    slinkop) echo "Operation|RERID Avod operation" ;;
    hlinkopr) echo "Operation|Host link operation" ;;
    *) return 1 ;;
  esac
}
# menu_start USER PASSWORD FOLDER PROGRAM [VAR=VALUE...]: USER logs on
# through the main menu of the instance whose settings follow (none: the
# demonstration's) and starts PROGRAM from its group; PROGRAM follows the GUI
# script FOLDER/PROGRAM.script, its transcript in FOLDER/PROGRAM.transcript.
# The menu (process menu_pid) logs off when menu_finish has seen the end of
# the program.
menu_start() {
  local user=$1 pw=$2 f=$3 prog=$4 entry; shift 4
  entry=$(menu_entry "$prog") || { echo "no menu entry for $prog"; return 1; }
  # Right after a start the UFM process may have signed on before it takes
  # requests: the menu starts once usercount reaches it.
  ufm_reachable() { local rc=0; "${wrap[@]}" env "$@" "$bin/usercount" >/dev/null 2>&1 || rc=$?; [ "$rc" -ne 255 ]; }
  wait_for 100 ufm_reachable "$@" || { echo "user and function management does not answer (usercount exit status 255)"; return 1; }
  menu_ended="$f/$prog.ended"
  rm -f "$menu_ended" "$f/$prog.transcript"
cat > "$f/menuwndw.script" <<SCRIPT
expect window 104 within 30000
type 104 3 "$pw"
click 104 1
expect window 101 within 30000
select 101 1 "${entry%%|*}"
select 101 2 "${entry#*|}"
menu task 1001
waitfile "$menu_ended" within 600000
close 101
expect ask 398
answer "Logoff"
expect end
SCRIPT
  # The menu runs as USER: the account of this process's uid in its view.
  { grep "^$user:" "$acct/passwd" | awk -F: -v OFS=: -v u="$(id -u)" '{$3=u; print}'; cat "$acct/passwd"; } \
    > "$acct/passwd-$user"
  QT_QPA_PLATFORM=offscreen QRX_GUI_SCRIPT="$f/%p.script" QRX_GUI_TRANSCRIPT="$f/%p.transcript" \
    HOME="$demo" HELP="$QRX_PATH/help" ZBLLOGO=no XDG_RUNTIME_DIR="$demo/xdg" \
    "${wrap[@]}" NSS_WRAPPER_PASSWD="$acct/passwd-$user" env "$@" "$bin/menuwndw" 2>"$f/menuwndw.err" &
  menu_pid=$!
}
# The process ids of PROGRAM started by the menu.
menu_program_pids() { pgrep -P "$menu_pid" -x "$1"; }
# menu_program_runs FOLDER PROGRAM: true while the menu runs and the program
# it started has not ended (the GUI kit writes "task end" at its end, "script
# FAILED" when its script fails; a program that was killed writes neither).
menu_program_runs() {
  kill -0 "$menu_pid" 2>/dev/null || return 1
  [ -f "$1/$2.transcript" ] || return 0
  ! grep -qE "^(task end|script FAILED)" "$1/$2.transcript" && menu_program_pids "$2" >/dev/null
}
# menu_finish FOLDER PROGRAM: waits for the end of the program, then lets the
# menu log off; fails unless the program's script ran to its end and the
# menu logged off.
menu_finish() {
  local f=$1 prog=$2 rc=0
  while menu_program_runs "$f" "$prog"; do sleep 0.1; done
  touch "$menu_ended"
  wait "$menu_pid" || rc=$?
  menu_pid=
  grep -q "^task end" "$f/$prog.transcript" 2>/dev/null || { [ -f "$f/menuwndw.transcript" ] && tail -n 5 "$f/menuwndw.transcript"; return 1; }
  [ "$rc" -eq 0 ] || { tail -n 5 "$f/menuwndw.transcript"; cat "$f/menuwndw.err"; echo "menuwndw exit status $rc"; return 1; }
}
# menu_run USER PASSWORD FOLDER PROGRAM [VAR=VALUE...]: menu_start and
# menu_finish.
menu_run() { menu_start "$@" && menu_finish "$3" "$4"; }

# add_operator USER DESCRIPTION PASSWORD FOLDER [VAR=VALUE...]: zibol adds
# the operator USER (an account of the demonstration) with useradm in the
# instance whose settings follow (none: the demonstration's), its files in
# FOLDER.
add_operator() {
  local user=$1 desc=$2 pw=$3 f=$4; shift 4
  # Rights 401, 402 and 404 with all their queues (USERIN among them) and
  # 1901 (the FIN link's operation), 1401 to 1404 (the bilateral keys of every
  # relationship, own changes approved alone), 1601 and 1602 (the key
  # backup and its restore), 2001 (the host link's operation, listed under
  # the chip cards' name), 1201 (the secure transmission key), 801 (the SLS
  # administration) and 901 (the card readers), the approval with right 503
  # and the password.
  line() { printf ' %-10.10s  %-24.24s  %-20.20s ' "$user" "$desc" "$1"; }
cat > "$f/useradm.script" <<SCRIPT
expect window 101
select 101 3 "$(line "Not defined")"
menu 101 1001
expect dialog 103
dblclick 103 14 "Messages - Create"
dblclick 103 14 "Messages - Queue access"
dblclick 103 14 "Messages - API target queues"
dblclick 103 14 "RERID Avod - Operation"
dblclick 103 14 "Bilateral keys - Maintain"
dblclick 103 14 "Bilateral keys - Approve pre-agreements"
dblclick 103 14 "Bilateral keys - All relationships"
dblclick 103 14 "Bilateral keys - Approve own changes"
dblclick 103 14 "Key backup - Backup"
dblclick 103 14 "Key backup - Restore"
dblclick 103 14 "Chip cards - Administration"
dblclick 103 14 "Secure transmission key - Administration"
dblclick 103 14 "SLS - Administration"
dblclick 103 14 "Card readers - Maintain"
click 103 1
expect closed 103
select 101 3 "$(line Added) $(printf '%-10.10s' "")"
menu 101 1002
expect dialog 104
click 104 1
expect note "The user $user has no password yet."
select 101 3 "$(line Approved) $(printf '%-10.10s' "")"
menu 101 1008
expect dialog 114
type 114 10 "$pw"
type 114 13 "$pw"
click 114 1
expect note "The password of the user $user is set."
screenshot 101 "$f/list-users.png"
close 101
expect end
SCRIPT
  local rc=0; menu_run zibol "$zibol_pw" "$f" useradm "$@" >"$f/useradm.err" 2>&1 || rc=$?
  grep -E "^note" "$f/useradm.transcript" | sed 's/^/  /'
  [ "$rc" -eq 0 ] && grep -q "password of the user $user is set" "$f/useradm.transcript" ||
    { cat "$f/useradm.transcript" "$f/useradm.err"; fail "useradm, started from zibol's main menu, did not end its script"; return 1; }
  echo "zibol logged on through the main menu (menuwndw) and started useradm from its group Administration"
}

s_useradm() {
  mkdir -p -m 700 "$demo/xdg"
  add_operator oper1 "Demonstration operator" "$oper_pw" "$demo"
}

s_menu() {
  cat > "$demo/menu.script" <<SCRIPT
expect window 104
type 104 3 "$zibol_pw"
click 104 1
expect window 101 within 30000
screenshot 101 "$demo/main-menu.png"
close 101
expect ask 398
answer "Logoff"
expect end
SCRIPT
  local rc=0
  QT_QPA_PLATFORM=offscreen QRX_GUI_SCRIPT="$demo/menu.script" QRX_GUI_TRANSCRIPT="$demo/menu.transcript" \
    HELP="$QRX_PATH/help" ZBLLOGO=no XDG_RUNTIME_DIR="$demo/xdg" "${wrap[@]}" "$bin/menuwndw" 2>"$demo/menuwndw.err" || rc=$?
  grep -E "^(window|dialog)" "$demo/menu.transcript" | head -n 4 | sed 's/^/  /' || true
  [ "$rc" -eq 0 ] || { cat "$demo/menu.transcript" "$demo/menuwndw.err"; fail "menuwndw exit status $rc"; return 1; }
}

s_purge() {
  printf '%s\n' "$oper_pw" > "$demo/oper1.pw"; chmod 600 "$demo/oper1.pw"
  local rc=0; "${wrap[@]}" "$bin/qpurgeut" -m -v -q USERIN -u oper1 -p "$demo/oper1.pw" >"$demo/qpurgeut.out" 2>&1 || rc=$?
  tail -n 5 "$demo/qpurgeut.out"
  [ "$rc" -eq 0 ] || { fail "qpurgeut exit status $rc"; return 1; }
}

# The password of the API user SAMPLE: the samples read it from this setting.
sample_user() { sample_pw="Smpl-Dm1"; export QRX_SAMPLE_PASSWORD="$sample_pw"; }

s_apiuser() {
  sample_user
  printf 'SAMPLE:x:%s:%s:API sample user:%s:/bin/sh\n' "$(( $(id -u) + 2 ))" "$(id -g)" "$demo" >> "$acct/passwd"
  sed -i 's/^\(zibolsys:.*\)$/\1,SAMPLE/' "$acct/group"
  printf 'SAMPLE:%s:zibol\n' "$sample_pw" >> "$acct/passdb"
  local f="$demo/sample"; mkdir -p "$f"
  local sample_line; sample_line=$(printf ' %-10.10s  %-24.24s  %-20.20s ' SAMPLE "API sample user" "Not defined")
cat > "$f/useradm.script" <<SCRIPT
expect window 101
select 101 3 "$sample_line"
menu 101 1001
expect dialog 103
dblclick 103 14 "API - Queue access"
select 103 15 "API - Queue access"
click 103 18
expect dialog 117
click 117 8
select 117 6 "API_IN"
select 117 6 "API_OUT"
select 117 6 "TP2_SND"
select 117 6 "QVSND2"
select 117 6 "QVWAIT1"
select 117 6 "QVRCVD1"
select 117 6 "QVRCVR1"
click 117 1
expect closed 117
click 103 1
expect closed 103
select 101 3 "$(printf ' %-10.10s  %-24.24s  %-20.20s  %-10.10s' SAMPLE "API sample user" Added "")"
menu 101 1002
expect dialog 104
click 104 1
expect note "The user SAMPLE has no password yet."
select 101 3 "$(printf ' %-10.10s  %-24.24s  %-20.20s  %-10.10s' SAMPLE "API sample user" Approved "")"
menu 101 1008
expect dialog 114
type 114 10 "$sample_pw"
type 114 13 "$sample_pw"
click 114 1
expect note "The password of the user SAMPLE is set."
close 101
expect end
SCRIPT
  local rc=0; menu_run zibol "$zibol_pw" "$f" useradm >"$f/useradm.err" 2>&1 || rc=$?
  grep -E "^note" "$f/useradm.transcript" | sed 's/^/  /'
  [ "$rc" -eq 0 ] && grep -q "password of the user SAMPLE is set" "$f/useradm.transcript" ||
    { cat "$f/useradm.transcript" "$f/useradm.err"; fail "useradm, started from zibol's main menu, did not end its script"; return 1; }
}

s_samples() {
  cp "$QRX_PATH/samples/api/demomsg.dat" "$demo/messages.bin"
  local rc=0; "${wrap[@]}" "$bin/demomsg" l "$demo/messages.bin" >"$demo/demomsg-l.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$demo/demomsg-l.out"; fail "demomsg l exit status $rc"; return 1; }
  echo "demomsg l: the three SWIFT messages of the shipped file loaded into API_IN; the imported rule routes"
  echo "the MT103 SAMPLE-1 to the LT's send queue SWIN, the sample rule the MT202 and the MT199 to API_OUT"
  queue_counts API_IN API_OUT SWIN
  [ "$(count_of API_OUT)" = 2 ] && [ "$(count_of SWIN)" = 1 ] ||
    { fail "API_OUT does not hold the two messages and SWIN the MT103"; return 1; }
  rc=0; "${wrap[@]}" "$bin/demomsg" u "$demo/unloaded.bin" >"$demo/demomsg-u.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$demo/demomsg-u.out"; fail "demomsg u exit status $rc"; return 1; }
  # The file's records: a length of four bytes (least significant first, the four counted), then the text.
  local first; first=$(od -An -N4 -tu4 "$demo/messages.bin" | tr -d ' ')
  cmp -s <(tail -c +$(( first + 1 )) "$demo/messages.bin") "$demo/unloaded.bin" ||
    { fail "the unloaded file differs from the loaded one without its MT103"; return 1; }
  echo "demomsg u: API_OUT unloaded into a file equal to the loaded one without its MT103"
  rc=0; "${wrap[@]}" "$bin/demotlx" "$QRX_PATH/samples/api/demotlx.dat" >"$demo/demotlx.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$demo/demotlx.out"; fail "demotlx exit status $rc"; return 1; }
  echo "demotlx: the two telexes of the shipped keyword file added to TP2_SND"
  queue_counts TP2_SND
  [ "$(count_of TP2_SND)" = 2 ] || { fail "TP2_SND does not hold the two telexes"; return 1; }
}

# A message of the API user, whose row is changed outside the system; the
# application that reads it next (demomsg u) is refused, and queue management
# has moved the row into ZBCRCERR.
s_checksum() {
  local rc=0
  message_file "$demo/check.bin" $'{1:F01BANKDEFFAXXX0000000000}{2:I199BANKUS33XXXXN}{4:\r\n:20:CHECK1\r\n:79:A ROW CHANGED OUTSIDE\r\n-}'
  "${wrap[@]}" "$bin/demomsg" l "$demo/check.bin" >"$demo/demomsg-check.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$demo/demomsg-check.out"; fail "demomsg l exit status $rc"; return 1; }
  echo "demomsg l: the MT199 CHECK1 loaded into API_IN, routed on to API_OUT:"
  outside_sql "SELECT substr(PRIM_KEY, 1, 16) AS MRN, MSGQUEUE, CRC_QUEUE, CRC_KEYS, CRC_TEXT FROM QRXQTAB1 WHERE MSGQUEUE = 'API_OUT'"
  echo "-- the row changed outside the system (SPEC_KEY2), then read by the application (demomsg u):"
  outside_sql "UPDATE QRXQTAB1 SET SPEC_KEY2 = 'CHANGED' WHERE MSGQUEUE = 'API_OUT'"
  rc=0; "${wrap[@]}" "$bin/demomsg" u "$demo/check-unloaded.bin" >"$demo/demomsg-check-u.out" 2>&1 || rc=$?
  echo "demomsg u: exit status $rc, \"$(grep -m 1 "^Could not" "$demo/demomsg-check-u.out")\""
  # The move is looked for until the message table shows it.
  moved() { [ "$(count_of ZBCRCERR)" = 1 ] && [ "$(count_of API_OUT)" = 0 ]; }
  [ "$rc" -ne 0 ] && wait_for 50 moved ||
    { cat "$demo/demomsg-check-u.out"; fail "the changed row was not refused and moved to ZBCRCERR"; return 1; }
  outside_sql "SELECT substr(PRIM_KEY, 1, 16) AS MRN, MSGQUEUE, SPEC_KEY2 FROM QRXQTAB1 WHERE MSGQUEUE = 'ZBCRCERR'"
}

s_stop() {
  # The dispatchers of the host link, then the partner's system and daemon.
  local d; for d in "${dispatchers[@]}"; do kill "$d" 2>/dev/null; wait "$d" 2>/dev/null; done; dispatchers=()
  if [ -n "${b_daemon:-}" ]; then
    local brc=0; on_b "$bin/sysstopc" >"$bdir/sysstopc.out" 2>&1 || brc=$?
    [ "$brc" -eq 0 ] || { cat "$bdir/sysstopc.out"; fail "sysstopc of $binst exit status $brc"; return 1; }
    brc=0; on_b "$bin/daemntrm" >/dev/null 2>&1 || brc=$?
    for _ in $(seq 100); do kill -0 "$b_daemon" 2>/dev/null || break; sleep 0.1; done
    wait "$b_daemon" 2>/dev/null; b_daemon=
    [ "$brc" -eq 0 ] || { fail "daemntrm of $binst exit status $brc"; return 1; }
    echo "$binst stopped (sysstopc, daemntrm)"
  fi
  # The FIN link's message process (the daemon's child) and its engine end
  # with the system: gpastopc in the stop list, their FLAGS after it.
  local link="" p
  for p in $(pgrep -P "$daemon" -x slinkgpa); do link="$link $p $(pgrep -P "$p" -x slengine)"; done
  local rc=0; "${wrap[@]}" "$bin/sysstopc" || rc=$?
  [ "$rc" -eq 0 ] || { fail "sysstopc exit status $rc"; return 1; }
  for p in $link; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$p" 2>/dev/null; then fail "the FIN link's process $p ($(ps -o comm= -p "$p")) runs after sysstopc"; return 1; fi
  done
  rc=0; "${wrap[@]}" "$bin/daemntrm" || rc=$?
  for _ in $(seq 100); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.1; done
  wait "$daemon" 2>/dev/null; daemon=
  [ "$rc" -eq 0 ] || { fail "daemntrm exit status $rc"; return 1; }
}

# The bilateral key that BANKDEFF and its correspondent BANKUSNY agreed
# (each half of 16 digits holds every hexadecimal digit once).
bilateral_key=5C09E2B7A1F3D8460123456789ABCDEF

# The relationship of BANKDEFF with BANKUSNY (the receiver of demomsg's
# MT103) made in bkemaint by oper1: a bilateral pre-agreement without key
# exchange, approved (right 1404: his own change), and the agreed key typed
# in as a manual key for sending and receiving.
s_bkey() {
cat > "$demo/bkemaint.script" <<SCRIPT
expect window 101
menu 101 1003
expect dialog 1220
settext 1220 43 "BANKDEFF"
settext 1220 42 "BANKUSNY"
settext 1220 45 "BANKDEFFXXX"
settext 1220 44 "BANKUSNYXXX"
click 1220 18
click 1220 24
click 1220 1
expect ask 3601
answer "Yes"
expect closed 1220
expect list 101 1 count 1
select 101 1 0
menu 101 1009
expect dialog 1220
click 1220 1
expect note 3611
expect closed 1220
expect menu 101 1007 enabled
menu 101 1007
expect dialog 105
click 105 18
expect dialog 108
expect title 108 "BK Manual entry/change - Snd/Rcv"
settext 108 22 "$bilateral_key"
click 108 1
expect closed 108
expect list 105 17 count 1
dump 105 17
click 105 1
expect closed 105
screenshot 101 "$demo/bkemaint.png"
close 101
expect end
SCRIPT
  local rc=0; oper1_gui "$demo" bkemaint || rc=$?
  grep -E "^note" "$demo/bkemaint.transcript" | sed 's/^/  /'
  [ "$rc" -eq 0 ] && grep -q "3611" "$demo/bkemaint.transcript" ||
    { tail -n 20 "$demo/bkemaint.transcript"; cat "$demo/bkemaint.err"; fail "bkemaint, started from the main menu, did not end its script"; return 1; }
  echo "bkemaint (oper1): relationship BANKDEFF - BANKUSNY approved; its manual key for sending and receiving:"
  local line; line=$(sed -n '/^dump 105 17 /,/^[^|]/s/^| //p' "$demo/bkemaint.transcript")
  echo "  $line"
  grep -q "^Snd/Rcv .* Current " <<<"$line" || { fail "the key is not in force for sending and receiving"; return 1; }
}

# swiftsim's commands, one a line on its standard input.
sim_send() { printf '%s\n' "$*" >&6; }
# Waits up to $1 tenths of a second for a line of swiftsim that holds $2;
# fails at once when swiftsim does not run, or the command $3 (true while
# what is to make it come runs) fails.
sim_wait() {
  local n=$1 what=$2 maker=${3:-}
  for _ in $(seq "$n"); do
    grep -qF -- "$what" "$demo/sim.out" && return 0
    { [ -n "${sim_pid:-}" ] && kill -0 "$sim_pid" 2>/dev/null; } || return 1
    [ -z "$maker" ] || "$maker" || return 1
    sleep 0.1
  done
  grep -qF -- "$what" "$demo/sim.out"
}
# The line of swiftsim that begins with $1, without it.
sim_line() { sed -n "s/^$1//p" "$demo/sim.out" | head -n 1; }

# The session keys of the LT's card as the simulated card reader makes them
# (and the network knows them): the first for the login, the second for the
# select.
lt_login_key=5A0C3E91B7D24F6808A1C3E5F7092B4D
lt_select_key=E1D2C3B4A5968778695A4B3C2D1E0F10
# reader_line CODE [OFFSET=TEXT...] [once]: a line of the simulated card
# reader's reply table, its answer to command CODE: the reader 100001, status
# 00 and each TEXT at its OFFSET of the reply.
reader_line() {
  local code=$1 reply once=; shift
  reply=$(printf '100001%s00' "$code")
  local piece at text
  for piece in "$@"; do
    if [ "$piece" = once ]; then once=" once"; continue; fi
    at=${piece%%=*}; text=${piece#*=}
    reply=$(printf '%-*s' "$at" "$reply"); reply="${reply:0:$at}$text${reply:$(( at + ${#text} ))}"
  done
  printf 'cmd=%s text:%s%s\n' "$code" "$(printf '%s' "$reply" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)" "$once"
}

# The LT BANKDEFFA as a bank's operator makes it, oper1 from his main menu,
# with the simulated card reader on the pseudo-terminal of COM1: rdradmin
# adds the card reader CARDRDRA; slsadmin adds the LT served by it (its next
# login and select sequence numbers 0001) and has the reader pregenerate a
# session key for its login and one for its select, which the ZOV tables keep
# enciphered; slinkop's login and select take them from there.
fin_lt() {
  local r="$demo/lt" rc=0
  mkdir -p "$r"
  # The card (of ICC set 01) and its two keys, one generation each.
  { reader_line 11 17=0893201 23=00001 28=0100
    reader_line 20 39=$lt_login_key once
    reader_line 20 39=$lt_select_key once; } >"$r/cardreader.tab"
  mkfifo "$r/cardreader.in"
  "${no_wrap[@]}" "$bin/cardreader" "$r/cardreader.tab" <"$r/cardreader.in" >"$r/cardreader.out" 2>&1 &
  rdr_pid=$!
  exec 5>"$r/cardreader.in"
  wait_for 100 grep -q "^/dev/" "$r/cardreader.out" || { cat "$r/cardreader.out"; fail "cardreader has no port"; return 1; }
  local com1; com1=$(grep -m 1 "^/dev/" "$r/cardreader.out")
  echo "cardreader: the simulated card reader on $com1 (COM1 of the operator programs)"
  local port=(QRX_COM1="$com1" QRX_COM_SECOND_MS=100)
cat > "$r/rdradmin.script" <<SCRIPT
expect window 101
menu 101 1002
expect dialog 105
type 105 5 "CARDRDRA"
settext 105 7 "100001"
click 105 1
expect ask 3065
answer "Yes"
expect note 3070
expect closed 105
expect list 101 1 count 1
close 101
expect end
SCRIPT
  oper1_gui "$r" rdradmin "${port[@]}" || rc=$?
  [ "$rc" -eq 0 ] ||
    { tail -n 20 "$r/rdradmin.transcript"; cat "$r/rdradmin.err"; fail "rdradmin, started from the main menu, did not end its script"; return 1; }
  echo "rdradmin (oper1): the card reader CARDRDRA (ID 100001, SCR) on COM1"
  grep -E "^note" "$r/rdradmin.transcript" | sed 's/^/  /'
cat > "$r/slsadmin.script" <<SCRIPT
expect window 101
menu 101 1003
expect dialog 102
type 102 5 "BANKDEFFA"
select 102 8 "CARDRDRA"
click 102 1
expect note 3266
expect closed 102
expect list 101 1 count 1
select 101 1 0
menu 101 1008
expect dialog 107
settext 107 23 "0001"
settext 107 26 "0001"
click 107 1
expect note 3275
expect note 3277 within 60000
expect text 107 22 "0001"
expect text 107 25 "0001"
click 107 4
expect closed 107
dump 101 1
close 101
expect end
SCRIPT
  rc=0; oper1_gui "$r" slsadmin "${port[@]}" || rc=$?
  exec 5>&-
  wait "$rdr_pid" 2>/dev/null; rdr_pid=
  [ "$rc" -eq 0 ] ||
    { tail -n 20 "$r/slsadmin.transcript"; cat "$r/slsadmin.err"; fail "slsadmin, started from the main menu, did not end its script"; return 1; }
  echo "slsadmin (oper1): the LT BANKDEFFA on CARDRDRA; the reader pregenerated one key for its login and one"
  echo "for its select (LSN 0001, SSN 0001), stored enciphered (the reader answered $(grep -c "^got " "$r/cardreader.out") commands);"
  echo "its list (LT, whitelist flag, kernel version):"
  sed -n '/^dump 101 1 /,/^[^|]/s/^| /  /p' "$r/slsadmin.transcript"
  grep -E "^note" "$r/slsadmin.transcript" | sed 's/^/  /'
}

# The FIN road on the demonstration's instance: swiftsim behind the X.25 link
# table, the LT BANKDEFFA and its session keys made by the operator programs,
# its terminal list in the control tables, slinkop (driven by a script, as the
# operator oper1) starts slinkgpa and slengine, sends INIT, logs the LT in
# and selects FIN with the session keys stored for it, while the script
# answers as the network; then the message that the samples left in the LT's
# send queue goes out and is acknowledged and routed on, and an output
# message comes in.
s_fin() {
  : > "$demo/sim.out"
  if [ "$without" = swiftsim ]; then
    exec 6>/dev/null
    echo "swiftsim is not started: no network answers the engine's call"
  else
    mkfifo "$demo/sim.in"
    "${no_wrap[@]}" "$tests/swiftsim" 0 <"$demo/sim.in" >"$demo/sim.out" 2>&1 &
    sim_pid=$!
    exec 6>"$demo/sim.in"
    sim_wait 100 "LISTEN port=" || { fail "swiftsim does not listen"; return 1; }
    # The network checks the MACs of the input messages under the key that
    # the correspondent agreed (the one oper1 entered in bkemaint).
    sim_send "bilateral $bilateral_key"
    local port; port=$(sim_line "LISTEN port=")
    printf 'QRXX25L 127.0.0.1 %s 0 1024 2 123456789012\n' "$port" > "$QRX_X25_LINKS"
    echo "swiftsim listens on 127.0.0.1:$port; the link table $QRX_X25_LINKS leads the engine's calls there"
  fi
  fin_lt || return 1
  # No program of the system writes the terminal list and its queue lists.
  local tables rc=0
  tables=$("${no_wrap[@]}" "$tests/slo_tables" --lt-queue API_IN --control-only BANKDEFFA) || rc=$?
  [ "$rc" -eq 0 ] && grep -q "^done" <<<"$tables" || { echo "$tables"; fail "the LT's terminal list"; return 1; }
  local login=$lt_login_key select=$lt_select_key before; before=$(count_of USERIN)
  echo "the terminal list: LT BANKDEFFA, its FIN application sending from and receiving into SWIN, the LT's own"
  echo "records by API_IN (routed on to API_OUT); the network data as the installation fill wrote them"
  # slinkop takes the LT's keys from the stored rows, without dialogs; its LT
  # list refreshes every second (the least), so that the script sees the
  # login and the select a second after they are done, not two.
  printf 'DEFAULTS {\n   {SLO:\n      {REFRESH: 1, 5, 5},\n      {LT_DEFS:\n         {BANKDEFFA: 2, 2, 0, 0, 0, 0, 2}\n      }\n   }\n}\n' \
    > "$demo/zblux.def"
  mkdir -p "$demo/fin"
cat > "$demo/fin/slinkop.script" <<SCRIPT
expect window 101 within 60000
select 101 1 0
expect menu 101 1007 enabled within 30000
menu 101 1007
expect list 101 1 contains "logged in" within 60000
menu 101 1010
expect list 101 1 contains "ap open" within 60000
screenshot 101 "$demo/slinkop.png"
close 101
expect ask 8904
answer "Yes"
expect end
SCRIPT
  # oper1 starts slinkop from his main menu.
  menu_start oper1 "$oper_pw" "$demo/fin" slinkop || return 1
  slinkop_runs() { menu_program_runs "$demo/fin" slinkop; }
  # The network's side: the login and the select answered under the LT's
  # session keys, then every input message acknowledged as it arrives.
  local ok=1
  sim_wait 600 "GOT 02 {1:L02BANKDEFFAXXX}" slinkop_runs || ok=0
  if [ "$ok" = 1 ]; then
    sim_send "key $login"; sim_send "mackey $login"; sim_send "send 22 lt=BANKDEFFA"
    sim_wait 600 "GOT 03 {1:A03BANKDEFFA" slinkop_runs || ok=0
  fi
  if [ "$ok" = 1 ]; then
    sim_send "key $select"; sim_send "mackey $select"; sim_send "send 23 lt=BANKDEFFA isn333=000000 osn333=000000"
    sim_send "autoack on"
  else
    local p; for p in $(menu_program_pids slinkop); do kill "$p"; done
  fi
  rc=0; menu_finish "$demo/fin" slinkop >"$demo/fin/menu.out" 2>&1 || rc=$?
  if [ "$ok" != 1 ] || [ "$rc" -ne 0 ]; then
    tail -n 5 "$demo/fin/slinkop.transcript" 2>/dev/null; cat "$demo/fin/menu.out"; tail -n 5 "$demo/sim.out"
    fail "the LT BANKDEFFA was not logged in and selected (slinkop did not end its script): swiftsim did not answer"
    return 1
  fi
  echo "slinkop (oper1): slinkgpa and slengine started, INIT sent; LT BANKDEFFA logged in, FIN selected"
  grep -E "^(GOT|SENT) 0?2[23]? " "$demo/sim.out" | cut -c1-60 | sed 's/^/  swiftsim: /'

  echo "the MT103 SAMPLE-1 that demomsg loaded and the imported rule routed into SWIN goes out"
  sim_wait 300 "INPUT lt=BANKDEFFAXXX" || { tail -n 5 "$demo/sim.out"; fail "swiftsim got no input message"; return 1; }
  local input; input=$(sim_line "INPUT ")
  echo "  swiftsim: INPUT $input   (its MAC under the bilateral key of BANKDEFF - BANKUSNY)"
  if [ "$without" != swiftsim ] && ! grep -q " mac=ok" <<<"$input"; then
    fail "the MT103's MAC is not right under the bilateral key"; return 1
  fi
  sim_wait 100 "SENT 21 " || { fail "swiftsim did not acknowledge"; return 1; }
  echo "  swiftsim: SENT 21 $(sim_line "SENT 21 " | cut -c1-56)"
  holds() { [ "$(count_of "$1")" = "$2" ]; }
  wait_for 300 holds USERIN $(( before + 1 )) || { fail "the acknowledged message was not routed on to USERIN"; return 1; }
  echo "the message was acknowledged and routed on by the sample rule (MT103) to USERIN:"
  queue_counts SWIN USERIN

  sim_send "send 01 ref=DEMOOUT1 text=NETWORK-OUTPUT"
  sim_wait 100 "SENT 01 " || { fail "swiftsim sent no output message"; return 1; }
  sim_wait 300 "GOT 21 " || { tail -n 5 "$demo/sim.out"; fail "the output message was not acknowledged"; return 1; }
  echo "an output message of swiftsim came into the receive queue SWIN and was acknowledged:"
  echo "  swiftsim: SENT 01 $(sim_line "SENT 01 " | cut -c1-70)"
  echo "  swiftsim: GOT 21 $(sim_line "GOT 21 " | cut -c1-56)"
}

# The automatic print server printed the output message of the FIN step,
# which the sample rules routed from the receive queue to ROUTER, into its
# print file in the instance's environment folder.
s_print() {
  printed() { grep -q "DEMOOUT1" "$demo/autoprt.001" 2>/dev/null; }
  wait_for 300 printed || { ls "$demo"; fail "the print file autoprt.001 does not hold the output message"; return 1; }
  echo "print file $demo/autoprt.001 ($(grep -c "" "$demo/autoprt.001") lines), the output message in it:"
  grep -a -B6 -A3 "DEMOOUT1" "$demo/autoprt.001" | tr -d '\r\f' | sed 's/^/  /'
}

# A remote API partner over TCP on the demonstration's instance: the TCP
# dispatcher netstrtr starts rapitcps for each connection on a loopback port
# of the services file of its own; the partner, as the API user SAMPLE, adds a
# SWIFT message to API_OUT and reads it back by its reference number.
s_remote() {
  local r="$demo/rapi"; mkdir -p "$r/etc" "$r/work" "$r/logs"; chmod 700 "$r/logs"
  [ -n "${QRX_SERVICE_USER:-}" ] && chown zibolsvc "$r/logs"
  local port; port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf 'qrxrapi\t%s/tcp\n' "$port" > "$r/etc/services"
  printf 'qrxrapi stream tcp nowait %s %s %s TS=1 TP=%s\n' "${QRX_SERVICE_USER:-root}" "$demo/pam/rapitcps" \
    "$QRXD_IPC_DIR" "$r/logs" \
    > "$r/work/qrxinetd.cfg"
  (cd "$r/work" && exec "${wrap[@]}" QRX_ETC_DIR="$r/etc" QRX_EVENTLOG_FILE="$r/events" "$bin/netstrtr" /c) \
    >"$r/netstrtr.out" 2>&1 &
  dispatcher=$!
  wait_for 100 grep -q "listening to port $port" "$r/netstrtr.out" ||
    { cat "$r/netstrtr.out"; fail "netstrtr does not listen on port $port"; return 1; }
  echo "netstrtr listens on 127.0.0.1:$port and starts rapitcps for each connection"
  printf '%s\n' "$sample_pw" > "$r/sample.pw"; chmod 600 "$r/sample.pw"
  local out rc=0
  out=$("${no_wrap[@]}" "$tests/rapi_partner" "$port" SAMPLE "$r/sample.pw" RDEMO API_OUT \
    $'{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:REMOTE1\r\n:32A:261218EUR10,00\r\n-}') || rc=$?
  sed 's/^/  partner: /' <<<"$out"
  [ "$rc" -eq 0 ] && grep -q "^read rc=0 queue=API_OUT .* same=yes" <<<"$out" ||
    { cat "$r/netstrtr.out"; fail "the remote partner's add and read"; return 1; }
  echo "the partner put a message into API_OUT over TCP through rapitcps and read it back by its reference number"
  kill "$dispatcher" 2>/dev/null; wait "$dispatcher" 2>/dev/null; dispatcher=
}

# An application program that ends while it holds a message: demomsg u
# unloads API_OUT into a pipe that no one reads, so that it waits in its
# write while it holds the first message; it is killed (SIGKILL) there. The
# message's in-use mark is found in the message table; inuserel shows the
# message locked by its requester and frees it, and the next unload takes
# every message of API_OUT, the remote partner's among them.
s_inuserel() {
  local mrn fifo="$demo/unload.fifo"
  mkfifo "$fifo"
  # Held open for reading and full, the pipe takes no more bytes.
  exec 9<>"$fifo"
  python3 - "$fifo" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
for size in (4096, 1):
    try:
        while True:
            os.write(fd, b"." * size)
    except BlockingIOError:
        pass
PY
  "${wrap[@]}" "$bin/demomsg" u "$fifo" >"$demo/demomsg-held.out" 2>&1 &
  local holder=$!
  held() { mrn=$(message_table "SELECT substr(PRIM_KEY, 1, 16) FROM QRXQTAB1 WHERE MSGQUEUE = 'API_OUT' AND INUSE_REQ <> ''"); [ -n "$mrn" ]; }
  if ! wait_for 100 held; then
    kill -9 "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; exec 9>&-
    cat "$demo/demomsg-held.out"; fail "demomsg holds no message"; return 1
  fi
  kill -9 "$holder"; wait "$holder" 2>/dev/null
  exec 9>&-; rm -f "$fifo"
  echo "demomsg u got $mrn from API_OUT, waited in its write to a full pipe and was killed (SIGKILL)"
  freed() { printf 'y\n' | "${wrap[@]}" "$bin/inuserel" "$mrn" >"$demo/inuserel.out" 2>&1 && grep -q "are freed successfully" "$demo/inuserel.out"; }
  wait_for 50 freed || { cat "$demo/inuserel.out"; fail "inuserel did not free the message"; return 1; }
  grep -E "locked by|freed|ERROR" "$demo/inuserel.out" | sed 's/^/  /'
  local rc=0; "${wrap[@]}" "$bin/demomsg" u "$demo/unloaded-remote.bin" >"$demo/demomsg-freed.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] && grep -q "REMOTE1" "$demo/unloaded-remote.bin" ||
    { cat "$demo/demomsg-freed.out"; fail "demomsg u exit status $rc: the freed message was not unloaded"; return 1; }
  echo "demomsg u: $(grep -o "[0-9]* messages unloaded" "$demo/demomsg-freed.out"), $mrn and the remote partner's REMOTE1 among them"
}

# The partner bank's instance, on the same machine: its own IPC directory,
# object, log and environment folders, databases (on SQLite) and storage key
# of the keys at rest; the same programs and accounts. Its programs run with
# these settings in place of the demonstration instance's.
on_b() { "${wrap[@]}" env "${b_env[@]}" "$@"; }
# The queue counts of the partner's instance (see queue_counts).
b_counts() { local counted=ZBLDEMB; queue_counts "$@"; }
b_count_of() { local counted=ZBLDEMB; count_of "$1"; }

# The partner's instance made as the demonstration's was: filled, configured,
# customized with the demonstration's routing file and the host link of node
# NODEB with NODEA, its daemon and system started.
s_partner() {
  bdir="$demo/b"; mkdir -p "$bdir/log" "$bdir/cust"
  mkdir "$bdir/obj" && { chgrp zibolsys "$bdir/obj" 2>/dev/null || true; chmod 3770 "$bdir/obj"; }
  b_env=(QRX_OBJ_DIR="$bdir/obj" QRX_LOG_DIR="$bdir/log" RDXINSTANCE=ZBLDEMB QRXD_IPC_DIR="$binst"
         QRX_ZOV_STORAGE_KEY="$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')")
  local d rc=0
  for d in QRXCNTRL QRXQMSGC; do
    (cd "$bdir" && on_b "$bin/fillctrl" "$QRX_PATH/samples/install" "$d" "$bdir/fill-$d.log") >"$bdir/fill-$d.out" 2>&1 ||
      rc=$?
    [ "$rc" -eq 0 ] || { cat "$bdir/fill-$d.out"; fail "fillctrl $d of the partner's instance exit status $rc"; return 1; }
  done
  echo "instance $binst in $bdir: QRXCNTRL and QRXQMSGC filled (database instance ZBLDEMB, SQLite), a storage key of its own"
  instance_config "$binst" ZBLDEMB "$bdir/log" "$bdir" > "$bdir/$binst.cfg"
  install -m 644 "$build/lib/libhluxsmpl.so" "$bdir/"
  on_b "$bin/cfgscanr" -c "$bdir/$binst.cfg" -s >"$bdir/cfgscanr.out" 2>&1 ||
    { cat "$bdir/cfgscanr.out"; fail "cfgscanr of $bdir/$binst.cfg"; return 1; }
  echo "configuration $bdir/$binst.cfg checked (cfgscanr -s)"
  # As on this bank's instance: the data is the service account's, the configuration root's.
  if [ -n "${QRX_SERVICE_USER:-}" ]; then chown zibolsvc "$bdir"; chown -R zibolsvc "$bdir/obj" "$bdir/log" "$RDX_HOME"; fi
  on_b QRXD_TICK_MS=100 "$bin/daemoncn" -c "$bdir/$binst.cfg" -l "$bdir/daemon.log" >"$bdir/daemoncn.out" 2>&1 &
  b_daemon=$!
  rc=99
  for _ in $(seq 100); do rc=0; on_b "$bin/dmnstats" >/dev/null 2>&1 || rc=$?; [ "$rc" -ne 99 ] && break; sleep 0.1; done
  [ "$rc" -ne 99 ] || { cat "$bdir/daemoncn.out"; fail "the partner's daemon does not answer"; return 1; }
  echo "daemoncn runs (process id $b_daemon), log $bdir/daemon.log"
  # The import, as on this bank's instance, into the running system, which
  # then starts again on the new tables.
  rc=0; on_b "$bin/sysstrtc" >"$bdir/sysstrtc.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$bdir/sysstrtc.out"; fail "sysstrtc of the partner's instance exit status $rc"; return 1; }
  cp "$demo/cust/demo.ROU" "$bdir/cust/demo.ROU"
  host_link NODEB NODEA "$hl_port_a" ASPB1 ASPA1 > "$bdir/cust/demo.MLI"
  rc=0; on_b "$bin/custimpt" -f "$bdir/cust/demo" -c 3 >"$bdir/cust/custimpt.out" 2>"$bdir/cust/custimpt.err" || rc=$?
  grep -q "Imported data successfully written to database" "$bdir/cust/custimpt.out" && [ "$rc" -eq 0 ] ||
    { cat "$bdir/cust/custimpt.out" "$bdir/cust/custimpt.err"; fail "custimpt into the partner's instance exit status $rc"; return 1; }
  echo "custimpt -f $bdir/cust/demo -c 3: the routing and the host link (node NODEB, partner NODEA at" \
    "127.0.0.1:$hl_port_a, ASP ASPB1 to ASPA1)"
  sqlite3 -cmd ".timeout 10000" "$RDX_HOME/ZBLDEMB/QRXCNTRL.sqlite" "UPDATE QRXMLL SET MSGACCESS = 'zibol'" ||
    { fail "the host link's message access list of the partner's instance"; return 1; }
  rc=0; on_b "$bin/sysstopc" >"$bdir/sysstopc.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$bdir/sysstopc.out"; fail "sysstopc of the partner's instance exit status $rc"; return 1; }
  rc=0; on_b "$bin/sysstrtc" >"$bdir/sysstrtc.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$bdir/sysstrtc.out"; fail "sysstrtc of the partner's instance exit status $rc"; return 1; }
  rc=0; on_b "$bin/dmnstats" >"$bdir/dmnstats.out" 2>&1 || rc=$?
  [ "$rc" -eq 101 ] || { cat "$bdir/dmnstats.out"; fail "dmnstats of the partner's instance exit status $rc"; return 1; }
  echo "sysstopc, sysstrtc: the partner's system runs on the imported tables (dmnstats exit status 101)"
  add_operator oper1 "Demonstration operator" "$oper_pw" "$bdir" "${b_env[@]}" || return 1
  # A second operator there, the second person of the secure transmission key.
  printf 'oper2:x:%s:%s:Second operator:%s:/bin/sh\n' "$(( $(id -u) + 3 ))" "$(id -g)" "$demo" >> "$acct/passwd"
  sed -i 's/^\(zibolsys:.*\)$/\1,oper2/' "$acct/group"
  printf 'oper2:%s:zibol\n' "$oper2_pw" >> "$acct/passdb"
  mkdir -p "$bdir/oper2"
  add_operator oper2 "Second operator" "$oper2_pw" "$bdir/oper2" "${b_env[@]}" || return 1
  echo "zibol of $binst added oper1 and oper2 there with the same rights (useradm)"
}

# dispatcher DIR PORT [VAR=VALUE...]: the TCP dispatcher netstrtr of an
# instance (its settings given), listening on PORT, which starts the host
# link's inbound transport hltcin for each connection of the partner ("nosec":
# the partner is on this machine, under the service account).
dispatcher() {
  local dir=$1 port=$2; shift 2
  mkdir -p "$dir/etc" "$dir/work"
  printf 'zlink\t%s/tcp\n' "$port" > "$dir/etc/services"
  local ipc=$QRXD_IPC_DIR v
  for v in "$@"; do case "$v" in QRXD_IPC_DIR=*) ipc=${v#QRXD_IPC_DIR=} ;; esac; done
  printf 'zlink stream tcp nowait %s %s %s nosec\n' "${QRX_SERVICE_USER:-root}" "$bin/hltcin" "$ipc" > "$dir/work/qrxinetd.cfg"
  (cd "$dir/work" && exec "${wrap[@]}" env "$@" QRX_ETC_DIR="$dir/etc" QRX_EVENTLOG_FILE="$dir/events" "$bin/netstrtr" /c) \
    >"$dir/netstrtr.out" 2>&1 &
  dispatchers+=("$!")
  wait_for 100 grep -q "listening to port $port" "$dir/netstrtr.out" ||
    { cat "$dir/netstrtr.out"; fail "netstrtr does not listen on port $port"; return 1; }
}

# The host link between the two banks: each instance's dispatcher listens for
# its partner; an MT299 that demomsg loads into API_IN of this bank is routed
# (by the imported rule) into the send queue of ASPA1, whose alarm has hldmon
# start hlsend; the partner's hltcin puts it into its receive queue (routed on
# to USERIN) and confirms it, and the sender here routes it on to USEROUT.
# node_password FOLDER [VAR=VALUE...]: oper1, in hlinkopr of the instance
# whose settings follow, sets the conversation user and password that its
# host link sends to the partner node (a customization file carries none).
node_password() {
  local f=$1; shift
  cat > "$f/hlinkopr.script" <<SCRIPT
expect window 101
dblclick 101 2 0
expect dialog 102
click 102 50
expect dialog 104
click 104 16
expect dialog 105
settext 105 10 "zibol"
type 105 11 "$zibol_pw"
type 105 12 "$zibol_pw"
click 105 1
expect note 8610
expect closed 105
expect text 104 13 "zibol"
expect text 104 14 "specified"
click 104 1
expect closed 104
click 102 1
expect closed 102
close 101
expect end
SCRIPT
  local rc=0; oper1_gui "$f" hlinkopr "$@" || rc=$?
  [ "$rc" -eq 0 ] || { tail -n 20 "$f/hlinkopr.transcript"; cat "$f/hlinkopr.err"; fail "hlinkopr did not end its script"; return 1; }
}

s_hostlink() {
  node_password "$demo" || return 1
  node_password "$bdir" "${b_env[@]}" || return 1
  echo "hlinkopr (oper1, on both): the partner node's conversation user zibol and his password set"
  dispatcher "$demo/hla" "$hl_port_a" || return 1
  dispatcher "$bdir/hlb" "$hl_port_b" "${b_env[@]}" || return 1
  echo "netstrtr of $inst listens on 127.0.0.1:$hl_port_a, that of $binst on 127.0.0.1:$hl_port_b, each starting hltcin"
  message_file "$demo/hostlink.bin" \
    $'{1:F01BANKDEFFAXXX0000000000}{2:I299BANKUS33XXXXN}{4:\r\n:20:HOSTLINK1\r\n:79:PAYMENT ADVICE TO THE PARTNER BANK\r\n-}'
  local before_a before_b rc=0; before_a=$(count_of USEROUT); before_b=$(b_count_of USERIN)
  "${wrap[@]}" "$bin/demomsg" l "$demo/hostlink.bin" >"$demo/demomsg-hl.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$demo/demomsg-hl.out"; fail "demomsg l exit status $rc"; return 1; }
  echo "demomsg l: the MT299 HOSTLINK1 loaded into API_IN of $inst, routed into ASPA1's send queue ZLSEND"
  received() { [ "$(b_count_of USERIN)" = $(( before_b + 1 )) ]; }
  wait_for 100 received || { "${wrap[@]}" "$bin/hlnctl" asa ASPA1 2>&1 | tail -n 15; fail "the partner did not receive the message"; return 1; }
  echo "$binst received it into ZLRECV, routed on to USERIN:"
  b_counts ZLRECV USERIN
  completed() { [ "$(count_of USEROUT)" = $(( before_a + 1 )) ]; }
  wait_for 100 completed || { "${wrap[@]}" "$bin/hlnctl" asa ASPA1 2>&1 | tail -n 15; fail "the confirmed message was not routed on"; return 1; }
  echo "$binst confirmed it; $inst routed it on from ZLSEND to USEROUT:"
  queue_counts ZLSEND USEROUT
  echo "hlnctl dsa ASPA1 ($inst):"
  "${wrap[@]}" "$bin/hlnctl" dsa ASPA1 2>&1 | grep -v "^ *$" | sed 's/^/  /' | head -n 30
  echo "hlnctl dsa ASPB1 ($binst):"
  on_b "$bin/hlnctl" dsa ASPB1 2>&1 | grep -v "^ *$" | sed 's/^/  /' | head -n 30
}

# oper1_gui FOLDER PROGRAM [VAR=VALUE...]: the operator oper1 logs on
# through the main menu of the instance whose settings follow (none: the
# demonstration's) and starts the GUI program PROGRAM from it, driven by the
# GUI script FOLDER/PROGRAM.script; its transcript in
# FOLDER/PROGRAM.transcript. Fails unless the script ran to its end.
oper1_gui() {
  local f=$1 prog=$2; shift 2
  menu_run oper1 "$oper_pw" "$f" "$prog" "$@" >"$f/$prog.err" 2>&1
}

# The check value of a key part as the system computes it: the exclusive or
# of its even and of its odd bytes, in hexadecimal.
check_value() {
  python3 -c 'import functools, operator, sys
k = bytes.fromhex(sys.argv[1])
print("%02X%02X" % (functools.reduce(operator.xor, k[0::2]), functools.reduce(operator.xor, k[1::2])))' "$1"
}

# enter_stk FOLDER KEYFILE [VAR=VALUE...]: oper1 enters the bank's secure
# transmission key (the parts stk_p1 and stk_p2 with their check values) in
# stkadmin of the instance whose settings follow, oper2 signing as the second
# person. With KEYFILE, the instance holds bilateral keys: stkadmin backs them
# up into KEYFILE first (password stk_pw) and restores them under the new key.
enter_stk() {
  local f=$1 keys=$2; shift 2
  part() {
    local i; for i in 0 1 2 3; do printf 'settext 106 %d "%s"\n' $(( 8 + i )) "${1:$(( 8 * i )):8}"; done
    printf 'settext 106 12 "%s"\n' "$(check_value "$1")"
  }
  password() { printf 'expect dialog 4700\ntype 4700 4 "%s"\n' "$stk_pw"; [ -z "${1:-}" ] || printf 'type 4700 6 "%s"\n' "$stk_pw"; printf 'click 4700 1\n'; }
  { printf 'expect window 101\nmenu 101 1004\n'
    if [ -n "$keys" ]; then
      printf 'expect dialog 107\nclick 107 1\n'; password twice
      printf 'file "%s" "%s"\nexpect window 4000\nexpect text 4000 1 "Backup ended" within 20000\ndump 4000 2\nclick 4000 4\n' \
        "$(dirname "$keys")" "$(basename "$keys")"
    fi
    printf 'expect note 3200\nexpect dialog 106\n'
    part "$stk_p1"; printf 'click 106 1\n'; part "$stk_p2"; printf 'click 106 1\n'
    printf 'expect dialog 111\nsettext 111 6 "oper2"\nsettext 111 8 "%s"\nclick 111 1\n' "$oper2_pw"
    printf 'expect note 3203\nexpect closed 106\nexpect dialog 108\n'
    if [ -n "$keys" ]; then
      printf 'click 108 1\nfile "%s" "%s"\n' "$(dirname "$keys")" "$(basename "$keys")"; password
      printf 'expect ask 6388 within 20000\nanswer "Yes"\nexpect text 4000 1 "Restore ended" within 20000\ndump 4000 2\nclick 4000 4\n'
      printf 'expect closed 4000\n'
    else
      printf 'click 108 2\n'
    fi
    printf 'expect closed 108\nclose 101\nexpect end\n'; } > "$f/stkadmin.script"
  local rc=0; oper1_gui "$f" stkadmin "$@" || rc=$?
  [ "$rc" -eq 0 ] || { tail -n 20 "$f/stkadmin.transcript"; cat "$f/stkadmin.err"; fail "stkadmin did not end its script"; return 1; }
}

# The key backup and its restore into the partner's instance: oper1 backs up
# the bilateral key records of this bank with bkbackup (own-system format,
# protected by a password); there, oper1 and oper2 enter a secure
# transmission key in stkadmin (two persons, two parts), which a restore
# needs; oper1 restores the file (re-enciphered to that instance's storage
# key), and bkemaint there shows the key as bkemaint here showed it.
s_backup() {
  local f="$demo/backup" bf="$bdir/backup" pw="bkdemo" rc=0
  mkdir -p "$f/oper2" "$bf"
  add_operator oper2 "Second operator" "$oper2_pw" "$f/oper2" || return 1
  stk_p1=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
  stk_p2=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
  stk_pw="stkbak"
  enter_stk "$f" "$f/stk.bak" || return 1
  echo "stkadmin (oper1, oper2 the second person): the bilateral keys backed up into $f/stk.bak"
  echo "($(sed -n '/^dump 4000 2/{n;s/^| //p}' "$f/stkadmin.transcript" | head -n 1)), the bank's secure transmission key of two" \
    "parts entered, the keys restored under it"
  cat > "$f/bkbackup.script" <<SCRIPT
expect window 101
menu 101 1001
expect dialog 102
click 102 1
expect dialog 4700
type 4700 4 "$pw"
type 4700 6 "$pw"
click 4700 1
file "$f" "keys.bak"
expect window 4000 within 20000
expect text 4000 1 "Backup ended" within 20000
dump 4000 2
click 4000 4
expect closed 4000
close 101
expect end
SCRIPT
  oper1_gui "$f" bkbackup || rc=$?
  [ "$rc" -eq 0 ] && [ -s "$f/keys.bak" ] ||
    { tail -n 20 "$f/bkbackup.transcript"; cat "$f/bkbackup.err"; fail "bkbackup's backup did not end its script"; return 1; }
  local done; done=$(sed -n '/^dump 4000 2/{n;s/^| //p}' "$f/bkbackup.transcript")
  echo "bkbackup (oper1 of $inst): $done into $f/keys.bak ($(stat -c %s "$f/keys.bak") bytes, protected by its password)"
  [ "$done" = "1 records backed up" ] || { fail "the backup does not hold the one key record of BANKDEFF - BANKUSNY"; return 1; }

  enter_stk "$bf" "" "${b_env[@]}" || return 1
  echo "stkadmin (oper1 of $binst, oper2 the second person): the bank's secure transmission key entered there too"
  cat > "$bf/bkbackup.script" <<SCRIPT
expect window 101
menu 101 1002
file "$f" "keys.bak"
expect dialog 4700
type 4700 4 "$pw"
click 4700 1
expect ask 6388
answer "Yes"
expect text 4000 1 "Restore ended" within 20000
click 4000 4
expect closed 4000
dump 101 1
close 101
expect end
SCRIPT
  rc=0; oper1_gui "$bf" bkbackup "${b_env[@]}" || rc=$?
  [ "$rc" -eq 0 ] || { tail -n 20 "$bf/bkbackup.transcript"; cat "$bf/bkbackup.err"; fail "bkbackup's restore did not end its script"; return 1; }
  local restored; restored=$(grep -o "TPZ6034I: .*" "$bf/bkbackup.transcript" | tail -n 1)
  echo "bkbackup (oper1 of $binst) restored $f/keys.bak: $restored"
  [[ "$restored" == *"1 records added"* ]] || { fail "the restore did not add the key record"; return 1; }
  cat > "$bf/bkemaint.script" <<SCRIPT
expect window 101
expect list 101 1 count 1
dump 101 1
select 101 1 0
menu 101 1007
expect dialog 105
expect list 105 17 count 1
dump 105 17
click 105 2
expect closed 105
close 101
expect end
SCRIPT
  rc=0; oper1_gui "$bf" bkemaint "${b_env[@]}" || rc=$?
  [ "$rc" -eq 0 ] || { tail -n 20 "$bf/bkemaint.transcript"; cat "$bf/bkemaint.err"; fail "bkemaint of $binst did not end its script"; return 1; }
  local here there
  here=$(sed -n '/^dump 105 17 /,/^[^|]/s/^| //p' "$demo/bkemaint.transcript")
  there=$(sed -n '/^dump 105 17 /,/^[^|]/s/^| //p' "$bf/bkemaint.transcript")
  echo "bkemaint (oper1 of $binst): the relationship"
  sed -n '/^dump 101 1 /,/^[^|]/s/^| /  /p' "$bf/bkemaint.transcript"
  echo "its key there, and here in the bkey step:"
  echo "  $there"
  echo "  $here"
  [ -n "$there" ] && [ "$there" = "$here" ] || { fail "the restored key differs from the backed-up one"; return 1; }
}

# A free TCP port on the loopback interface.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The attachment between the instance's queues and the queue manager QMDEMO
# of the Vexline stand-in, which plays the bank's application: a message that
# the application puts into its queue VR1 moves into the local receive queue
# QVRCVD1 (the child of qvattch, woken by the trigger message of VR1); the
# routing that the custom step imported sends it on into the attachment's send
# queue QVSND2, whose alarm QVSND2 wakes the parent of qvattch, which moves it
# into the application's queue VS1; sent, it is routed on to USEROUT.
s_attach() {
  export QVHOME="$demo/qv" QVCLNTAB="$demo/qv/qvclient.tab"
  mkdir -p "$QVHOME/QMDEMO"
  local port rc=0; port=$(free_port)
  printf 'port=%s\n' "$port" > "$QVHOME/QMDEMO/qm.ini"
  printf 'QMDEMO 127.0.0.1 %s default\n' "$port" > "$QVCLNTAB"
  "${no_wrap[@]}" "$bin/strqvm" QMDEMO >"$QVHOME/strqvm.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$QVHOME/strqvm.out"; fail "strqvm QMDEMO exit status $rc"; return 1; }
  qvm_up=1
  local d
  for d in "define local REF" "define local TRIG" "define local TACT" "define local DLQ" "define local VR1" \
           "define local VS1" "dlq DLQ" "trigger VR1 TRIG QVATTCH"; do
    # shellcheck disable=SC2086
    "${no_wrap[@]}" "$bin/qvadmin" QMDEMO $d >>"$QVHOME/qvadmin.out" 2>&1 ||
      { cat "$QVHOME/qvadmin.out"; fail "qvadmin QMDEMO $d"; return 1; }
  done
  echo "Vexline stand-in: queue manager QMDEMO on 127.0.0.1:$port with the application's queues VR1 (triggered) and VS1"
  local profile="$QVHOME/DEMO.ATN"
  cat > "$profile" <<PROFILE
[ZVQATTACHMENT]
QVQMgrName=QMDEMO
QVRefQName=REF
QVTrigQName=TRIG
QVTActQName=TACT
ScanInterval=600
LogLevel=4
ZBLName=ZBLQV
ZVQName=ZVQ
LogDir=$QVHOME
[L1]
ZVSendQName=QVSND2,QVSND2,0,5
ZVRcvQName=QVRCVD1,1
ZVRcvQName=QVRCVR1,2
ZVWaitQName=QVWAIT1
QVSendQName=VS1
QVRcvQName=VR1
RmtUser=DEMOAPPL
ConvExitName=CNV
PROFILE
  rc=0; printf 'SAMPLE\n%s\n%s\n' "$sample_pw" "$sample_pw" | "${wrap[@]}" "$bin/qvpasswd" "$profile" -n \
    >"$QVHOME/qvpasswd.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$QVHOME/qvpasswd.out"; fail "qvpasswd exit status $rc"; return 1; }
  echo "qvpasswd $profile -n: the API user SAMPLE and his password (in its protected form) in the profile"
  "${wrap[@]}" "$bin/qvattch" -F "$profile" >"$QVHOME/qvattch.out" 2>&1 &
  attach_pid=$!
  local log="$QVHOME/DEMO.LOG"
  started() { grep -q "=4222>" "$log" 2>/dev/null && kill -0 "$attach_pid" 2>/dev/null; }
  wait_for 300 started || { cat "$QVHOME/qvattch.out" "$log" 2>/dev/null | tail -n 20; fail "qvattch did not start its child"; return 1; }
  echo "qvattch -F $profile runs (process $attach_pid and its child)"
  local before; before=$(count_of USEROUT)
  "${no_wrap[@]}" "$bin/qvadmin" QMDEMO put VR1 "PAYMENT ORDER 4711 OF THE BANK APPLICATION" >/dev/null ||
    { fail "qvadmin QMDEMO put VR1"; return 1; }
  echo "the application put a message into VR1"
  arrived() { "${no_wrap[@]}" "$bin/qvadmin" QMDEMO depth 2>/dev/null | grep -Eq "^VS1 +1\b"; }
  wait_for 300 arrived || { tail -n 20 "$log"; fail "the message did not come back into VS1"; return 1; }
  sent() { [ "$(count_of USEROUT)" = $(( before + 1 )) ]; }
  wait_for 100 sent || { tail -n 20 "$log"; fail "the sent message was not routed on to USEROUT"; return 1; }
  echo "its way, in the attachment's log $log:"
  grep -E "^ QRX(4940|4941|4905)I" "$log" | cut -c1-120 | sed 's/^ */  /'
  grep -q "^ QRX4941I: Transfer successfully: link L1, Vexline queue VR1, receive queue QVRCVD1" "$log" &&
    grep -q "^ QRX4905I: A datagram is sent on link L1 to VS1" "$log" ||
    { fail "the attachment's log does not show both transfers"; return 1; }
  echo "the message in the application's queue VS1 (qvadmin QMDEMO show VS1):"
  local shown; shown=$("${no_wrap[@]}" "$bin/qvadmin" QMDEMO show VS1)
  grep -E "^ *(OK|MsgId|Format|UserIdentifier|length)" <<<"$shown" | sed 's/^ */  /'
  local body; body=$(sed -n 's/^ *body //p' <<<"$shown" | head -n 1)
  echo "  body: \"$(python3 -c 'import sys; print(bytes.fromhex(sys.argv[1]).decode())' "$body")\""
  echo "and, sent, routed on locally:"
  queue_counts QVRCVD1 QVSND2 USEROUT
  # Ended as an operator ends it at the console: both processes end.
  kill -INT "$attach_pid"
  ended() { ! kill -0 "$attach_pid" 2>/dev/null; }
  wait_for 300 ended || { fail "qvattch does not end on SIGINT"; return 1; }
  rc=0; wait "$attach_pid" || rc=$?; attach_pid=
  [ "$rc" -eq 0 ] || { tail -n 10 "$log"; fail "qvattch exit status $rc after SIGINT"; return 1; }
  echo "qvattch ended on SIGINT: $(grep -o "ZIBOL->Vexline: taken [0-9]*, moved [0-9]*" "$log" | tail -n 1);" \
    "$(grep -o "Vexline->ZIBOL: taken [0-9]*, moved [0-9]*" "$log" | tail -n 1)"
  "${no_wrap[@]}" "$bin/qvadmin" QMDEMO stop >/dev/null 2>&1; qvm_up=
}

step setup    "the Debian packages and the local groups zibolsys and zibollpp" s_setup
step build    "the programs and libraries of the demonstration (log $build/demo-build.log)" s_build
demo_env
echo
echo "The demonstration instance $inst lives in $demo ($db)."
if [ "$db" = pg ]; then
  step pg     "a private PostgreSQL cluster for the instance's databases, running before anything writes" s_pg
fi
step accounts "the demonstration's own accounts (nss_wrapper, pam_wrapper): zibol and oper1" s_accounts
step fill     "the installation fill of the control and message databases (fillctrl)" s_fill
step config   "the instance configuration $inst.cfg, checked with cfgscanr -s" s_config
step daemon   "the daemon daemoncn in the background" s_daemon
step start    "sysstrtc starts the system in running mode" s_start
step status   "dmnstats: the daemon's state and the signed-on processes; usercount" s_status
step alarm    "custimpt -c 32 imports the event alarm QVSND2 on the attachment's send queue QVSND2 (tested, then for real)" s_alarm
step custom   "custexpt writes the routing, rules are added (MT103 from API_IN to SWIN, ...), custimpt tests and imports it with the host link" s_custom
step useradm  "zibol starts useradm from his main menu and adds the operator oper1 (menu and program driven by scripts)" s_useradm
step menu     "zibol logs on through the main menu (menuwndw) with his password and logs off" s_menu
step purge    "qpurgeut -m -v -q USERIN as the operator oper1" s_purge
step apiuser  "zibol gives the API user SAMPLE the API right on API_IN, API_OUT, TP2_SND and the attachment's queues" s_apiuser
step samples  "the API samples: demomsg loads and unloads SWIFT messages, demotlx adds telexes" s_samples
step checksum "the rows of QRXQMSGC with their checksums; a row changed outside is moved to ZBCRCERR" s_checksum
step bkey     "bkemaint: oper1 makes the relationship BANKDEFF - BANKUSNY, approves it and enters its bilateral key" s_bkey
step fin      "FIN: oper1 makes the LT and its session keys (rdradmin, slsadmin); slinkop logs the LT in; an MT103 out through slinkgpa and slengine to swiftsim, acknowledged, routed on; an output message in" s_fin
step print    "the automatic print server prints the output message into its print file" s_print
step remote   "a remote API partner on TCP puts a message through rapitcps and reads it back" s_remote
step inuserel "inuserel frees the message of an application killed while it held it" s_inuserel
step partner  "a second instance $binst, the partner bank's, on this machine: filled, configured, customized, started" s_partner
step hostlink "the host link: an MT299 from $inst to $binst through hlsend and hltcin, confirmed (hlnctl)" s_hostlink
step backup   "bkbackup backs up the bilateral keys; restored into $binst (after its STK is entered), bkemaint there shows the key" s_backup
step attach   "qvattch moves a message from the Vexline stand-in's queue into a local queue and, routed on, back to Vexline" s_attach
step stop     "sysstopc stops the systems, daemntrm ends the daemons" s_stop
print_summary
