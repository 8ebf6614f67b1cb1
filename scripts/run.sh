#!/usr/bin/env bash
# The demonstration: builds the programs it runs (target "demo", not the
# tests, fuzzers and benchmarks) and runs an instance in a temporary folder
# through the system's main job, step by step. Each step says what it shows,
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
# The value of NAME=... in a probe's answer line.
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
  # The requesters: the queue management test probe, one command per line
  # (it needs none of the account wrappers).
  probe=("${no_wrap[@]}" "$tests/qmgt_probe")
  demo=$(mktemp -d /tmp/zibol-demo-XXXXXX)
  chmod 755 "$demo"
  inst="ZD$(( $$ % 100000 ))"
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
cleanup() {
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null
  [ -n "${dispatcher:-}" ] && kill "$dispatcher" 2>/dev/null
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
# The probe's requester R shows the count of each queue: a small table.
queue_counts() {
  local r=$1; shift
  { printf 'open\nsignon qmgtprob\nattach %s\n' "$r"; for q in "$@"; do printf 'status %s %s\n' "$r" "$q"; done
    printf 'detach %s\nquit\n' "$r"; } | "${probe[@]}" | grep "^status " | paste - <(printf '%s\n' "$@") |
    while read -r line; do printf '  %-10s %s messages\n' "${line##*$'\t'}" "$(field "$line" count)"; done
}
count_of() { queue_counts T9 "$1" | awk '{print $2}'; }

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
  zibol_pw="Zibol-D1"; oper_pw="Oper-pw1"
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

s_config() {
  # The programs that check passwords, run through preload_exec.
  mkdir -p "$demo/pam"
  ln -sf "$tests/preload_exec" "$demo/pam/ufmprocs"; ln -sf "$tests/preload_exec" "$demo/pam/rapitcps"
cat > "$demo/$inst.cfg" <<CFG
; Demonstration instance: the base processes of the running mode, the format process, the alarm command
; server, queue management, automatic print and the FIN link. The daemon runs on a tick of 100 ms
; (QRXD_TICK_MS) instead of TIME's second, so that its start and stop lists step as fast as their
; processes answer: the waits for a sign-on or a ready report and SHUTTIME are written in those ticks
; (99 of them, the most FLAGS can hold, are about 10 seconds).
INSTANCE{
  GENERAL(
    ZIBOL["$inst"] DBNAME["ZBLDEMO"] OWNER["$(id -un)"] IPCD["$inst"]
    PathLog["$QRX_LOG_DIR"] ENVD["$demo"] NLSPATH["$QRX_PATH/nls"]
    BIND["$bin"] ACCESS["$demo"] CMDS["$bin"] XPATH["$demo"]
    USERGROUP["zibolsys"] TIME[1] SHUTTIME[100] LOGLEVEL[2]
  )
  PROCESS( NAME["ctlpstrt"] PATH["ctlpstrt"] DESC["Control start process"] INFO[""] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["tabload"] PATH["tabload"] DESC["Control table holder"] INFO[""] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["logservr"] PATH["logservr"] DESC["Log server"] INFO[""] FLAGS[S,N,S,99,0,N,T,10,K] )
  PROCESS( NAME["ufmprocs"] PATH["$demo/pam/ufmprocs"] DESC["UFM process"] INFO[""] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["alrmsrvr"] PATH["alrmsrvr"] DESC["Alarm command server"] INFO[""] FLAGS[S,N,S,99,0,N,T,10,K] )
  PROCESS( NAME["qserverm"] PATH["qserverm"] DESC["Queue management server"] INFO[""] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["fmtprocs"] PATH["fmtprocs"] DESC["Format process"] INFO[""] FLAGS[S,N,R,99,0,N,T,10,K] )
  PROCESS( NAME["prtservr"] PATH["prtservr"] DESC["Automatic print server"] INFO[""] FLAGS[S,N,S,99,0,N,T,10,K] )
  PROCESS( NAME["gpastopc"] PATH["gpastopc"] DESC["Stop of the FIN link"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["printstp"] PATH["printstp"] DESC["Stop of the automatic print server"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["fmtstopr"] PATH["fmtstopr"] DESC["Stop of the format process"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  PROCESS( NAME["qtermcmd"] PATH["qtermcmd"] DESC["Stop of queue management"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["ufmstop"] PATH["ufmstop"] DESC["Stop of the UFM process"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["alrmstop"] PATH["alrmstop"] DESC["Stop of the alarm command server"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  PROCESS( NAME["useradm"] PATH["useradm"] DESC["User administration"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["menuwndw"] PATH["menuwndw"] DESC["Main menu"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["custexpt"] PATH["custexpt"] DESC["Customization export"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["custimpt"] PATH["custimpt"] DESC["Customization import"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["qpurgeut"] PATH["qpurgeut"] DESC["Queue purge utility"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["qmgtprob"] PATH["qmgtprob"] DESC["Requester of the demonstration"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["qrequest"] PATH["qrequest"] DESC["Request processor of a requester"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["applapi"] PATH["inuserel"] DESC["In-use release tool"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["slinkgpa"] PATH["slinkgpa"] DESC["Message process of the FIN link"] INFO[""] FLAGS[R,N,N,0,0,N,T,10,K] )
  PROCESS( NAME["slengine"] PATH["slengine"] DESC["Engine of the FIN link"] INFO[""] FLAGS[R,N,N,0,0,N,T,10,K] )
  PROCESS( NAME["slinkop"] PATH["slinkop"] DESC["Operating program of the FIN link"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["slotabls"] PATH["slo_tables"] DESC["LT customization of the demonstration"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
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
  )
}
CFG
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

s_alarm() {
  # SWINALRM's event on SWIN is the FIN link's wake-up: slinkgpa waits on it
  # and takes a message put into SWIN at once, instead of at its next look.
  local out; out=$(printf 'open\nalarm USERALRM USERIN\nalarm SWINALRM SWIN\nquit\n' | "${probe[@]}")
  [ "$(grep -c "^alarm rc=0" <<<"$out")" = 2 ] || { echo "$out"; fail "the alarm rows were not written"; return 1; }
  echo "alarm USERALRM on USERIN and SWINALRM on SWIN written"
  if [ "$db" = pg ]; then
    # The control start process starts the cluster as the instance's database manager.
    "${as_pg[@]}" "$pgbin/pg_ctl" stop -D "$demo/pg/data" -m fast -w -s || return 1
    echo "cluster stopped: the control start process starts it with the system"
  fi
}

s_start() {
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
      inapi = 0
    }' "$c/demo.ROU.exported" >"$c/demo.ROU"
  echo "the rule added to the source queue API_IN:"
  diff "$c/demo.ROU.exported" "$c/demo.ROU" | sed -n 's/^> /  /p'
  grep -q '"SWIN"' <(diff "$c/demo.ROU.exported" "$c/demo.ROU") || { fail "API_IN not found in $c/demo.ROU"; return 1; }
  rc=0; "${wrap[@]}" "$bin/custimpt" -f "$c/demo" -c 1 -t >"$c/custimpt-t.out" 2>"$c/custimpt-t.err" || rc=$?
  [ "$rc" -eq 0 ] || { cat "$c/custimpt-t.out" "$c/custimpt-t.err"; fail "custimpt -t exit status $rc"; return 1; }
  echo "custimpt -f $c/demo -c 1 -t: $(grep -o "QRX6599.*" "$c/custimpt-t.err" | head -n 1)"
  rc=0; "${wrap[@]}" "$bin/custimpt" -f "$c/demo" -c 1 >"$c/custimpt.out" 2>"$c/custimpt.err" || rc=$?
  grep -q "Imported data successfully written to database" "$c/custimpt.out" && [ "$rc" -eq 0 ] ||
    { cat "$c/custimpt.out" "$c/custimpt.err"; fail "custimpt exit status $rc"; return 1; }
  echo "custimpt -f $c/demo -c 1: Imported data successfully written to database"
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

s_route() {
  mkfifo "$demo/t2.in"
  "${probe[@]}" <"$demo/t2.in" >"$demo/t2.out" 2>&1 &
  waiter=$!
  exec 7>"$demo/t2.in"
  printf 'open\nsignon qmgtprob\nattach T2\nalarm-event USERIN\nwait-event 60000\n' >&7
  wait_for 100 grep -q "^alarm-event rc=0" "$demo/t2.out" || { cat "$demo/t2.out"; fail "T2 has no alarm event"; return 1; }
  echo "T2 waits on the alarm's event semaphore"
  local out
  out=$("${probe[@]}" <<'REQ'
open
signon qmgtprob
attach T1
put T1 SWIN {1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\n:20:REF1\n:32A:261217EUR500,00\n-}
route T1 SWIN
detach T1
quit
REQ
)
  local put route; put=$(grep "^put " <<<"$out"); route=$(grep "^route " <<<"$out")
  echo "T1 put MT103 REF1 into SWIN: mrn $(field "$put" mrn), rc $(field "$put" rc)"
  echo "T1 routed it: rc $(field "$route" rc), now in $(field "$route" queue)"
  [ "$(field "$put" rc)" = 0 ] && [ "$(field "$route" rc)" = 0 ] || { echo "$out"; fail "put or route"; return 1; }
  printf 'getnext T2 USERIN\nremove T2\nstatus T2 USERIN\ndetach T2\nquit\n' >&7
  exec 7>&-
  wait_for 300 grep -q "^status " "$demo/t2.out"
  wait "$waiter" 2>/dev/null
  local woke got left
  woke=$(grep "^wait-event " "$demo/t2.out"); got=$(grep "^getnext " "$demo/t2.out"); left=$(grep "^status " "$demo/t2.out")
  echo "T2 woken by the alarm server ($woke), got $(field "$got" mrn) from USERIN and deleted it;" \
    "USERIN holds $(field "$left" count)"
  [ "$(field "$woke" rc)" = 0 ] && [ "$(field "$got" rc)" = 0 ] && [ "$(field "$left" count)" = 0 ] ||
    { cat "$demo/t2.out"; fail "T2 was not woken or did not get the message"; return 1; }
}

s_inuserel() {
  mkfifo "$demo/t3.in"
  "${probe[@]}" <"$demo/t3.in" >"$demo/t3.out" 2>&1 &
  local holder=$!
  exec 8>"$demo/t3.in"
  printf 'open\nsignon qmgtprob\nattach T3\nput T3 USERIN {1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\n:20:REF3\\n-}\ngetnext T3 USERIN\n' >&8
  wait_for 100 grep -q "^getnext " "$demo/t3.out"
  local held; held=$(field "$(grep "^getnext " "$demo/t3.out")" mrn)
  [ -n "$held" ] || { cat "$demo/t3.out"; fail "T3 holds no message"; return 1; }
  kill -9 "$holder"; wait "$holder" 2>/dev/null
  exec 8>&-
  echo "T3 got $held from USERIN and was killed (SIGKILL) while holding it"
  local rc=0; printf 'y\n' | "${wrap[@]}" "$bin/inuserel" "$held" >"$demo/inuserel.out" || rc=$?
  grep -E "locked by|freed|ERROR" "$demo/inuserel.out" | sed 's/^/  /'
  [ "$rc" -eq 0 ] && grep -q "are freed successfully" "$demo/inuserel.out" ||
    { cat "$demo/inuserel.out"; fail "inuserel exit status $rc"; return 1; }
}

s_useradm() {
  mkfifo "$demo/session.in"
  "${wrap[@]}" "$tests/ufm_pipe_probe" <"$demo/session.in" >"$demo/session.out" 2>&1 &
  local session=$!
  exec 8>"$demo/session.in"
  printf 'user zibol\nlogon %s 3\n' "$zibol_pw" >&8
  wait_for 100 grep -q "^logon rc=" "$demo/session.out"
  echo "zibol: $(grep "^logon rc=" "$demo/session.out")"
  mkdir -p -m 700 "$demo/xdg"
  # Rights 401, 402 and 404 with all their queues (USERIN among them) and
  # 1901 (the FIN link's operation), 1401 to 1404 (the bilateral keys of every
  # relationship, own changes approved alone), the approval with right 503
  # and the password.
cat > "$demo/useradm.script" <<SCRIPT
expect window 101
expect list 101 3 line 0 " oper1       Demonstration operator    Not defined          "
select 101 3 0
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
click 103 1
expect closed 103
select 101 3 0
menu 101 1002
expect dialog 104
click 104 1
expect note "The user oper1 has no password yet."
select 101 3 0
menu 101 1008
expect dialog 114
type 114 10 "$oper_pw"
type 114 13 "$oper_pw"
click 114 1
expect note "The password of the user oper1 is set."
screenshot 101 "$demo/list-users.png"
close 101
expect end
SCRIPT
  local rc=0
  QT_QPA_PLATFORM=offscreen QRX_GUI_SCRIPT="$demo/useradm.script" QRX_GUI_TRANSCRIPT="$demo/useradm.transcript" \
    ZBLPPID="$session" HELP="$QRX_PATH/help" XDG_RUNTIME_DIR="$demo/xdg" "${wrap[@]}" "$bin/useradm" 2>"$demo/useradm.err" || rc=$?
  exec 8>&-
  wait "$session" 2>/dev/null
  grep -E "^note" "$demo/useradm.transcript" | sed 's/^/  /'
  [ "$rc" -eq 0 ] && grep -q "password of the user oper1 is set" "$demo/useradm.transcript" ||
    { cat "$demo/useradm.transcript" "$demo/useradm.err"; fail "useradm exit status $rc"; return 1; }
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

s_checksum() {
  local out; out=$("${probe[@]}" <<'REQ'
open
signon qmgtprob
attach T3
put T3 SWIN {1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\n:20:REF2\n:32A:261217EUR75,00\n-}
detach T3
quit
REQ
)
  grep -q "^put rc=0" <<<"$out" || { echo "$out"; fail "put"; return 1; }
  outside_sql "SELECT substr(PRIM_KEY, 1, 16) AS MRN, MSGQUEUE, CRC_QUEUE, CRC_KEYS, CRC_TEXT FROM QRXQTAB1 WHERE MSGQUEUE = 'SWIN'"
  echo "-- the row changed outside the system (SPEC_KEY2), then read through queue management:"
  outside_sql "UPDATE QRXQTAB1 SET SPEC_KEY2 = 'CHANGED' WHERE MSGQUEUE = 'SWIN'"
  out=$(printf 'open\nsignon qmgtprob\nattach T3\ngetnext T3 SWIN\nstatus T3 ZBCRCERR\ndetach T3\nquit\n' | "${probe[@]}")
  local got st; got=$(grep "^getnext " <<<"$out"); st=$(grep "^status " <<<"$out")
  echo "getnext: rc $(field "$got" rc) reason $(field "$got" reason) (8/215: a checksum does not match);" \
    "ZBCRCERR holds $(field "$st" count)"
  [ "$(field "$got" rc)" = 8 ] && [ "$(field "$got" reason)" = 215 ] && [ "$(field "$st" count)" = 1 ] ||
    { echo "$out"; fail "the changed row was not found"; return 1; }
}

# The password of the API user SAMPLE: the samples read it from this setting.
sample_user() { sample_pw="Smpl-Dm1"; export QRX_SAMPLE_PASSWORD="$sample_pw"; }

s_apiuser() {
  sample_user
  printf 'SAMPLE:x:%s:%s:API sample user:%s:/bin/sh\n' "$(( $(id -u) + 2 ))" "$(id -g)" "$demo" >> "$acct/passwd"
  sed -i 's/^\(zibolsys:.*\)$/\1,SAMPLE/' "$acct/group"
  printf 'SAMPLE:%s:zibol\n' "$sample_pw" >> "$acct/passdb"
  mkfifo "$demo/session2.in"
  "${wrap[@]}" "$tests/ufm_pipe_probe" <"$demo/session2.in" >"$demo/session2.out" 2>&1 &
  local session=$!
  exec 8>"$demo/session2.in"
  printf 'user zibol\nlogon %s 3\n' "$zibol_pw" >&8
  wait_for 100 grep -q "^logon rc=" "$demo/session2.out"
  local sample_line; sample_line=$(printf ' %-10.10s  %-24.24s  %-20.20s ' SAMPLE "API sample user" "Not defined")
cat > "$demo/useradm-sample.script" <<SCRIPT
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
  local rc=0
  QT_QPA_PLATFORM=offscreen QRX_GUI_SCRIPT="$demo/useradm-sample.script" QRX_GUI_TRANSCRIPT="$demo/useradm-sample.transcript" \
    ZBLPPID="$session" HELP="$QRX_PATH/help" XDG_RUNTIME_DIR="$demo/xdg" "${wrap[@]}" "$bin/useradm" 2>"$demo/useradm2.err" || rc=$?
  exec 8>&-
  wait "$session" 2>/dev/null
  grep -E "^note" "$demo/useradm-sample.transcript" | sed 's/^/  /'
  [ "$rc" -eq 0 ] && grep -q "password of the user SAMPLE is set" "$demo/useradm-sample.transcript" ||
    { cat "$demo/useradm-sample.transcript" "$demo/useradm2.err"; fail "useradm exit status $rc"; return 1; }
}

s_samples() {
  cp "$QRX_PATH/samples/api/demomsg.dat" "$demo/messages.bin"
  local rc=0; "${wrap[@]}" "$bin/demomsg" l "$demo/messages.bin" >"$demo/demomsg-l.out" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || { cat "$demo/demomsg-l.out"; fail "demomsg l exit status $rc"; return 1; }
  echo "demomsg l: the three SWIFT messages of the shipped file loaded into API_IN; the imported rule routes"
  echo "the MT103 SAMPLE-1 to the LT's send queue SWIN, the sample rule the MT202 and the MT199 to API_OUT"
  queue_counts T5 API_IN API_OUT SWIN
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
  queue_counts T5 TP2_SND
  [ "$(count_of TP2_SND)" = 2 ] || { fail "TP2_SND does not hold the two telexes"; return 1; }
}

s_stop() {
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
  mkfifo "$demo/session4.in"
  "${wrap[@]}" "$tests/ufm_pipe_probe" <"$demo/session4.in" >"$demo/session4.out" 2>&1 &
  local session=$!
  exec 8>"$demo/session4.in"
  printf 'user oper1\nlogon %s 3\n' "$oper_pw" >&8
  wait_for 100 grep -q "^logon rc=" "$demo/session4.out"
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
  { grep "^oper1:" "$acct/passwd" | awk -F: -v OFS=: -v u="$(id -u)" '{$3=u; print}'; cat "$acct/passwd"; } \
    > "$acct/passwd-oper1"
  local rc=0
  QT_QPA_PLATFORM=offscreen QRX_GUI_SCRIPT="$demo/bkemaint.script" QRX_GUI_TRANSCRIPT="$demo/bkemaint.transcript" \
    ZBLPPID="$session" HOME="$demo" HELP="$QRX_PATH/help" XDG_RUNTIME_DIR="$demo/xdg" \
    "${wrap[@]}" NSS_WRAPPER_PASSWD="$acct/passwd-oper1" "$bin/bkemaint" 2>"$demo/bkemaint.err" || rc=$?
  exec 8>&-
  wait "$session" 2>/dev/null
  grep -E "^note" "$demo/bkemaint.transcript" | sed 's/^/  /'
  [ "$rc" -eq 0 ] && grep -q "3611" "$demo/bkemaint.transcript" ||
    { tail -n 20 "$demo/bkemaint.transcript"; cat "$demo/bkemaint.err"; fail "bkemaint exit status $rc"; return 1; }
  echo "bkemaint (oper1): relationship BANKDEFF - BANKUSNY approved; its manual key for sending and receiving:"
  local line; line=$(sed -n '/^dump 105 17 /,/^[^|]/s/^| //p' "$demo/bkemaint.transcript")
  echo "  $line"
  grep -q "^Snd/Rcv .* Current " <<<"$line" || { fail "the key is not in force for sending and receiving"; return 1; }
}

# swiftsim's commands, one a line on its standard input.
sim_send() { printf '%s\n' "$*" >&6; }
# Waits up to $1 tenths of a second for a line of swiftsim that holds $2;
# fails at once when swiftsim, or the process $3 that is to make it come,
# does not run.
sim_wait() {
  local n=$1 what=$2 maker=${3:-}
  for _ in $(seq "$n"); do
    grep -qF -- "$what" "$demo/sim.out" && return 0
    { [ -n "${sim_pid:-}" ] && kill -0 "$sim_pid" 2>/dev/null; } || return 1
    [ -z "$maker" ] || kill -0 "$maker" 2>/dev/null || return 1
    sleep 0.1
  done
  grep -qF -- "$what" "$demo/sim.out"
}
# The line of swiftsim that begins with $1, without it.
sim_line() { sed -n "s/^$1//p" "$demo/sim.out" | head -n 1; }

# The FIN road on the demonstration's instance: swiftsim behind the X.25 link
# table, the LT BANKDEFFA customized, slinkop (driven by a script, as the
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
    printf 'QRXX25L 127.0.0.1 %s 0 1024 2 123456789012\nABCDEFGH 127.0.0.1 %s 0 1024 2 123456789012\n' \
      "$port" "$port" > "$QRX_X25_LINKS"
    echo "swiftsim listens on 127.0.0.1:$port; the link table $QRX_X25_LINKS leads the engine's calls there"
  fi
  local tables rc=0
  tables=$("${no_wrap[@]}" "$tests/slo_tables" --lt-queue API_IN BANKDEFFA) || rc=$?
  [ "$rc" -eq 0 ] && grep -q "^done" <<<"$tables" || { echo "$tables"; fail "the LT's customization"; return 1; }
  local keys login select before; before=$(count_of USERIN)
  keys=$(grep "^keys BANKDEFFA " <<<"$tables"); login=$(field "$keys" login); select=$(field "$keys" select)
  echo "LT BANKDEFFA: its FIN application sends from and receives into SWIN; the LT's own records go by API_IN"
  echo "(routed on to API_OUT); link LINK1 to ABCDEFGH; session keys stored for its login and select"
  # slinkop takes the LT's keys from the stored rows, without dialogs; its LT
  # list refreshes every second (the least), so that the script sees the
  # login and the select a second after they are done, not two.
  printf 'DEFAULTS {\n   {SLO:\n      {REFRESH: 1, 5, 5},\n      {LT_DEFS:\n         {BANKDEFFA: 2, 2, 0, 0, 0, 0, 2}\n      }\n   }\n}\n' \
    > "$demo/zblux.def"
  mkfifo "$demo/session3.in"
  "${wrap[@]}" "$tests/ufm_pipe_probe" <"$demo/session3.in" >"$demo/session3.out" 2>&1 &
  local session=$!
  exec 8>"$demo/session3.in"
  printf 'user oper1\nlogon %s 3\n' "$oper_pw" >&8
  wait_for 100 grep -q "^logon rc=" "$demo/session3.out"
cat > "$demo/slinkop.script" <<SCRIPT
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
  # slinkop runs as oper1: the account of this process's uid in its view.
  { grep "^oper1:" "$acct/passwd" | awk -F: -v OFS=: -v u="$(id -u)" '{$3=u; print}'; cat "$acct/passwd"; } \
    > "$acct/passwd-oper1"
  QT_QPA_PLATFORM=offscreen QRX_GUI_SCRIPT="$demo/slinkop.script" QRX_GUI_TRANSCRIPT="$demo/slinkop.transcript" \
    ZBLPPID="$session" HOME="$demo" HELP="$QRX_PATH/help" XDG_RUNTIME_DIR="$demo/xdg" \
    "${wrap[@]}" NSS_WRAPPER_PASSWD="$acct/passwd-oper1" "$bin/slinkop" 2>"$demo/slinkop.err" &
  local op=$!
  # The network's side: the login and the select answered under the LT's
  # session keys, then every input message acknowledged as it arrives.
  local ok=1
  sim_wait 600 "GOT 02 {1:L02BANKDEFFAXXX}" "$op" || ok=0
  if [ "$ok" = 1 ]; then
    sim_send "key $login"; sim_send "mackey $login"; sim_send "send 22 lt=BANKDEFFA"
    sim_wait 600 "GOT 03 {1:A03BANKDEFFA" "$op" || ok=0
  fi
  if [ "$ok" = 1 ]; then
    sim_send "key $select"; sim_send "mackey $select"; sim_send "send 23 lt=BANKDEFFA isn333=000000 osn333=000000"
    sim_send "autoack on"
  else
    kill "$op" 2>/dev/null
  fi
  rc=0; wait "$op" || rc=$?
  exec 8>&-
  wait "$session" 2>/dev/null
  if [ "$ok" != 1 ] || [ "$rc" -ne 0 ]; then
    tail -n 5 "$demo/slinkop.transcript" 2>/dev/null; tail -n 5 "$demo/sim.out"
    fail "the LT BANKDEFFA was not logged in and selected (slinkop exit status $rc): swiftsim did not answer"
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
  queue_counts T6 SWIN USERIN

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
step alarm    "the event alarms USERALRM on USERIN and SWINALRM on SWIN, written before the start" s_alarm
step start    "sysstrtc starts the system in running mode" s_start
step status   "dmnstats: the daemon's state and the signed-on processes; usercount" s_status
step custom   "custexpt writes the routing, a rule is added (MT103 from API_IN to SWIN), custimpt tests and imports it" s_custom
step route    "T1 puts an MT103 into SWIN and routes it to USERIN; T2, woken by the alarm, gets and deletes it" s_route
step inuserel "inuserel frees the message of a requester killed while it held it" s_inuserel
step useradm  "zibol adds the operator oper1 with useradm (driven by a script)" s_useradm
step menu     "zibol logs on through the main menu (menuwndw) with his password and logs off" s_menu
step purge    "qpurgeut -m -v -q USERIN as the operator oper1" s_purge
step checksum "the rows of QRXQMSGC with their checksums; a row changed outside is moved to ZBCRCERR" s_checksum
step apiuser  "zibol gives the API user SAMPLE the API right on API_IN, API_OUT and TP2_SND" s_apiuser
step samples  "the API samples: demomsg loads and unloads SWIFT messages, demotlx adds telexes" s_samples
step bkey     "bkemaint: oper1 makes the relationship BANKDEFF - BANKUSNY, approves it and enters its bilateral key" s_bkey
step fin      "FIN: slinkop logs the LT in; an MT103 out through slinkgpa and slengine to swiftsim, acknowledged, routed on; an output message in" s_fin
step print    "the automatic print server prints the output message into its print file" s_print
step remote   "a remote API partner on TCP puts a message through rapitcps and reads it back" s_remote
step stop     "sysstopc stops the system, daemntrm ends the daemon" s_stop
print_summary
