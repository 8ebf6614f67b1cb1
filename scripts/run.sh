#!/usr/bin/env bash
# Builds the system and runs a demonstration instance on the embedded database:
# the installation fill writes the control and message databases, the daemon
# (daemoncn) starts the configured processes, the command tools start, query,
# stop and end the instance; on the way two requesters put a message, route it
# and, woken by an event alarm, read, get and delete it, and inuserel frees the
# message of a requester killed while it held it; the administrator zibol adds
# an operator with useradm, who then lists a queue with qpurgeut. The accounts
# are the demonstration's own files (nss_wrapper, pam_wrapper); a message
# changed outside the system is found by the store. Everything lives in a
# temporary folder.
#
#   scripts/run.sh [--db pg]
#
# --db pg: the instance's databases on a private PostgreSQL cluster in that
# folder (socket only, no TCP listener), which the control start process
# starts as the instance's database manager.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZIBOL_BUILD_DIR:-build}
db=sqlite
usage() { echo "usage: scripts/run.sh [--db sqlite|pg]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) echo "usage: scripts/run.sh [--db sqlite|pg]"; sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0"; exit 0 ;;
    --db) [ $# -ge 2 ] || usage; db=$2; shift 2 ;;
    *) usage ;;
  esac
done
case "$db" in sqlite|pg) ;; *) usage ;; esac

step() { printf '\n== %s\n' "$*"; }

step "Machine set-up: Debian packages and the local groups zibolsys and zibollpp"
. scripts/setup.sh
setup_install_packages
setup_groups
setup_check_groups || exit 1

step "Build in $build (the first build takes several minutes)"
if [ ! -f "$build/build.ninja" ]; then
  echo "configuring with cmake ..."
  log=$(mktemp)
  cmake -S . -B "$build" -G Ninja >"$log" 2>&1 || { cat "$log"; rm -f "$log"; exit 1; }
  rm -f "$log"
fi
# Ninja's [done/total] lines, shown at every tenth; compiler messages whole.
cmake --build "$build" -j"$(nproc)" 2>&1 | awk '
  /^\[[0-9]+\/[0-9]+\]/ { split(substr($1, 2), n, "/"); p = int(n[1] * 10 / n[2]);
                          if (p != last) { printf "built %d of %d\n", n[1], n[2]; last = p }; next }
  /^ninja: no work to do/ { print "up to date"; next }
  { print }'
bin="$PWD/$build/bin"

demo=$(mktemp -d /tmp/zibol-demo-XXXXXX)
# The server's programs run without the demonstration's account wrappers.
no_wrap=(env -u LD_PRELOAD -u NSS_WRAPPER_PASSWD -u NSS_WRAPPER_GROUP -u PAM_WRAPPER -u PAM_WRAPPER_SERVICE_DIR)
as_pg=("${no_wrap[@]}")
cleanup() {
  [ -n "${daemon:-}" ] && kill "$daemon" 2>/dev/null || true
  if [ -f "$demo/pg/data/postmaster.pid" ]; then
    "${as_pg[@]}" "$pgbin/pg_ctl" stop -D "$demo/pg/data" -m fast -w -s >/dev/null 2>&1 || true
  fi
  [ -n "${ZIBOL_KEEP_DEMO:-}" ] || rm -rf "$demo"
}
trap cleanup EXIT
chmod 755 "$demo"
inst="ZD$(( $$ % 100000 ))"
export QRX_PATH="$PWD/$build" QRX_OBJ_DIR="$demo/obj" QRX_LOG_DIR="$demo/log"
export RDX_HOME="$demo/rdx" RDXINSTANCE=ZBLDEMO QRXD_IPC_DIR="$inst"
export GXT_DIR="$QRX_PATH/samples/gxt"  # the rule tables of the format process
mkdir -p "$QRX_OBJ_DIR" "$QRX_LOG_DIR" "$RDX_HOME"
umask 022

# Shows or changes rows of the message table as an outside tool does.
outside_sql() {
  if [ "$db" = pg ]; then
    PGPASSFILE="$demo/pg/pgpass" "${no_wrap[@]}" "$pgbin/psql" -X -q -h "$demo/pg" -p 5432 -U zibol -d QRXQMSGC -c "$1"
  else
    sqlite3 -header -column "$RDX_HOME/ZBLDEMO/QRXQMSGC.sqlite" "$1"
  fi
}

if [ "$db" = pg ]; then
  step "A private PostgreSQL cluster for the instance's databases ($demo/pg, socket only)"
  pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  # The server refuses to run as root: as root it runs as the user postgres.
  if [ "$(id -u)" -eq 0 ]; then as_pg+=(runuser -u postgres --); fi
  mkdir -p "$demo/pg"
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$demo/pg"; fi
  # The database user's password: made here and kept in files readable by
  # their owner (and the instance's group) only, never on a command line.
  (umask 077; head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$demo/pg/password")
  (umask 077; { cat "$demo/pg/password"; echo; } > "$demo/pg/initpw")
  (umask 077; printf '*:*:*:zibol:%s\n' "$(cat "$demo/pg/password")" > "$demo/pg/pgpass")
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$demo/pg/initpw"; fi
  chmod 640 "$demo/pg/password"
  "${as_pg[@]}" "$pgbin/initdb" -D "$demo/pg/data" -A scram-sha-256 -U zibol --pwfile="$demo/pg/initpw" \
    --no-locale -E SQL_ASCII --no-instructions >"$demo/pg/initdb.log" 2>&1 || { cat "$demo/pg/initdb.log"; exit 1; }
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
  # Running for the installation fill and the alarm row; stopped again before the start, so that
  # the control start process starts it as the database manager.
  "${as_pg[@]}" "$pgbin/pg_ctl" start -D "$demo/pg/data" -l "$demo/pg/data/server.log" -w -s
fi

step "The demonstration's own accounts: passwd, group and PAM service files (nss_wrapper, pam_wrapper)"
# zibol, the installation's administrator, is the account of this process's
# uid; oper1 is the operator whom zibol adds with useradm.
zibol_pw="Zibol-Dm1"; oper_pw="Oper-pw1"
acct="$demo/accounts"; mkdir -p "$acct/pam.d"
printf 'zibol:x:%s:%s:ZIBOL administrator:%s:/bin/sh\noper1:x:%s:%s:Demonstration operator:%s:/bin/sh\n' \
  "$(id -u)" "$(id -g)" "$demo" "$(( $(id -u) + 1 ))" "$(id -g)" "$demo" > "$acct/passwd"
printf 'zibolsys:x:%s:oper1\nzibollpp:x:%s:\n' "$(getent group zibolsys | cut -d: -f3)" \
  "$(getent group zibollpp | cut -d: -f3)" > "$acct/group"
printf 'zibol:%s:zibol\noper1:%s:zibol\n' "$zibol_pw" "$oper_pw" > "$acct/passdb"
matrix=/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so
printf 'auth required %s passdb=%s\naccount required %s passdb=%s\n' "$matrix" "$acct/passdb" "$matrix" \
  "$acct/passdb" > "$acct/pam.d/zibol"
cat "$acct/passwd" "$acct/group"
export QRX_INITIAL_PASSWORD="$zibol_pw"

step "Installation fill of the control and message databases (fillctrl)"
cd "$demo"
"$bin/fillctrl" "$QRX_PATH/samples/install" QRXCNTRL "$demo/fill-cntrl.log" | tail -n 3
"$bin/fillctrl" "$QRX_PATH/samples/install" QRXQMSGC "$demo/fill-msgc.log" | tail -n 3

step "Instance configuration $demo/$inst.cfg (checked with cfgscanr -s)"
cat > "$demo/$inst.cfg" <<CFG
; Demonstration instance: the base processes of the running mode, the format process, the alarm command
; server and queue management.
INSTANCE{
  GENERAL(
    ZIBOL["$inst"] DBNAME["ZBLDEMO"] OWNER["$(id -un)"] IPCD["$inst"]
    PathLog["$QRX_LOG_DIR"] ENVD["$demo"] NLSPATH["$QRX_PATH/nls"]
    BIND["$bin"] ACCESS["$demo"] CMDS["$bin"] XPATH["$demo"]
    USERGROUP["zibolsys"] TIME[1] SHUTTIME[10] LOGLEVEL[2]
  )
  PROCESS( NAME["ctlpstrt"] PATH["ctlpstrt"] DESC["Control start process"] INFO[""] FLAGS[S,N,R,12,0,N,T,10,K] )
  PROCESS( NAME["tabload"] PATH["tabload"] DESC["Control table holder"] INFO[""] FLAGS[S,N,R,24,0,N,T,10,K] )
  PROCESS( NAME["logservr"] PATH["logservr"] DESC["Log server"] INFO[""] FLAGS[S,N,S,12,0,N,T,10,K] )
  PROCESS( NAME["ufmprocs"] PATH["ufmprocs"] DESC["UFM process"] INFO[""] FLAGS[S,N,R,12,0,N,T,10,K] )
  PROCESS( NAME["alrmsrvr"] PATH["alrmsrvr"] DESC["Alarm command server"] INFO[""] FLAGS[S,N,S,12,0,N,T,10,K] )
  PROCESS( NAME["qserverm"] PATH["qserverm"] DESC["Queue management server"] INFO[""] FLAGS[S,N,R,24,0,N,T,10,K] )
  PROCESS( NAME["fmtprocs"] PATH["fmtprocs"] DESC["Format process"] INFO[""] FLAGS[S,N,R,12,0,N,T,10,K] )
  PROCESS( NAME["fmtstopr"] PATH["fmtstopr"] DESC["Stop of the format process"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  PROCESS( NAME["qtermcmd"] PATH["qtermcmd"] DESC["Stop of queue management"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["ufmstop"] PATH["ufmstop"] DESC["Stop of the UFM process"] INFO[""] FLAGS[T,N,N,4,0,N,N,10,N] )
  PROCESS( NAME["alrmstop"] PATH["alrmstop"] DESC["Stop of the alarm command server"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  PROCESS( NAME["useradm"] PATH["useradm"] DESC["User administration"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["qpurgeut"] PATH["qpurgeut"] DESC["Queue purge utility"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["qmgtprob"] PATH["qmgtprob"] DESC["Requester of the demonstration"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["qrequest"] PATH["qrequest"] DESC["Request processor of a requester"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["applapi"] PATH["inuserel"] DESC["In-use release tool"] INFO[""] FLAGS[R,N,N,0,0,N,N,10,N] )
  PROCESS( NAME["logstopr"] PATH["logstopr"] DESC["Stop of the log server"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  PROCESS( NAME["tablstop"] PATH["tablstop"] DESC["Stop of the control table holder"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  PROCESS( NAME["ctlpstop"] PATH["ctlpstop"] DESC["Stop of the control start process"] INFO[""] FLAGS[T,N,N,2,0,N,N,10,N] )
  IPCELEMENTS(
    QUEUE["QRXD_CMD_QUEUE,qrxdcmdqueue"]
    QUEUE["QRXD_RPLY_QUEUE,qrxdreplyqueue"]
    SHAREDMEM["ZARU_COUNTER_MEM,zarucountermem"]
    RESSEM["ZARU_COUNTER_SEM,zarucountersem"]
    RESSEM["COM_PORT_SEM1,comportsem1"]
    SHAREDMEM["BASETABLE,basetable"]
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
  )
}
CFG
"$bin/cfgscanr" -c "$demo/$inst.cfg" -s || true

export LD_PRELOAD="/usr/lib/x86_64-linux-gnu/libpam_wrapper.so:/usr/lib/x86_64-linux-gnu/libnss_wrapper.so"
export NSS_WRAPPER_PASSWD="$acct/passwd"
export NSS_WRAPPER_GROUP="$acct/group" PAM_WRAPPER=1 PAM_WRAPPER_SERVICE_DIR="$acct/pam.d"

step "Daemon (daemoncn) in the background"
"$bin/daemoncn" -c "$demo/$inst.cfg" -l "$demo/daemon.log" >"$demo/daemoncn.out" 2>&1 &
daemon=$!
for _ in $(seq 50); do "$bin/dmnstats" >/dev/null 2>&1 && break; [ $? -ne 99 ] && break; sleep 0.1; done

# The requesters: the queue management test probe, one command per line.
probe="${bin%/bin}/tests/qmgt_probe"

step "An event alarm USERALRM on the queue USERIN, written through alarmdb before the start"
printf 'open\nalarm USERALRM USERIN\nquit\n' | "$probe"

# The alarm row is written while the cluster still runs for the fill.
if [ "$db" = pg ]; then
  "${as_pg[@]}" "$pgbin/pg_ctl" stop -D "$demo/pg/data" -m fast -w -s
  echo "cluster stopped again: the control start process starts it"
fi

step "sysstrtc: start the system in running mode"
rc=0; "$bin/sysstrtc" || rc=$?; echo "(sysstrtc exit status $rc)"

step "dmnstats: the daemon's state and the signed-on processes (alrmsrvr before qserverm)"
rc=0; "$bin/dmnstats" || rc=$?; echo "(dmnstats exit status $rc: 101 = system up)"

step "usercount: the users logged on to the UFM process"
rc=0; "$bin/usercount" || rc=$?; echo "(usercount exit status $rc: the number of logged-on users)"

step "Requester T2 waits on the event semaphore of the alarm on USERIN"
mkfifo "$demo/t2.in"
"$probe" <"$demo/t2.in" >"$demo/t2.out" 2>&1 &
waiter=$!
exec 7>"$demo/t2.in"
printf 'open\nsignon qmgtprob\nattach T2\nalarm-event USERIN\nwait-event 60000\n' >&7
for _ in $(seq 100); do grep -q "^alarm-event " "$demo/t2.out" && break; sleep 0.1; done
cat "$demo/t2.out"
# What T2 does once the alarm woke it: read the message back, get and delete it.
printf 'getnext T2 USERIN\nstatus T2 USERIN\nremove T2\nstatus T2 USERIN\ndetach T2\nquit\n' >&7

step "Requester T1 puts an MT103 into SWIN and routes it by the sample rule to USERIN"
"$probe" <<'REQ'
open
signon qmgtprob
attach T1
status T1 SWIN
status T1 USERIN
put T1 SWIN {1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\n:20:REF1\n:32A:261217EUR500,00\n-}
route T1 SWIN
status T1 SWIN
status T1 USERIN
detach T1
quit
REQ

step "Requester T2, woken by the alarm server, reads the message back, gets and deletes it"
exec 7>&-
for _ in $(seq 300); do kill -0 "$waiter" 2>/dev/null || break; sleep 0.1; done
wait "$waiter" 2>/dev/null || true
tail -n +5 "$demo/t2.out"

step "Requester T3 gets a message from USERIN and is killed while it holds it"
mkfifo "$demo/t3.in"
"$probe" <"$demo/t3.in" >"$demo/t3.out" 2>&1 &
holder=$!
exec 8>"$demo/t3.in"
printf 'open\nsignon qmgtprob\nattach T3\nput T3 USERIN {1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\\n:20:REF3\\n-}\ngetnext T3 USERIN\n' >&8
for _ in $(seq 100); do grep -q "^getnext " "$demo/t3.out" && break; sleep 0.1; done
cat "$demo/t3.out"
held=$(sed -n 's/^getnext .* mrn=\([^ ]*\).*/\1/p' "$demo/t3.out")
{ kill -9 "$holder"; wait "$holder"; } 2>/dev/null || true
exec 8>&-
# Its request processor notices the end at its next read and gives up its entry.
for _ in $(seq 100); do pgrep -f "qrequest .* T3 DEBUG" >/dev/null || break; sleep 0.1; done

step "inuserel $held: lists the holder T3 and its messages and, answered y, frees them"
rc=0; printf 'y\n' | "$bin/inuserel" "$held" || rc=$?; echo "(inuserel exit status $rc)"
printf 'open\nsignon qmgtprob\nattach T4\nstatus T4 USERIN\ndetach T4\nquit\n' | "$probe" | grep "^status "

step "zibol logs on in a session process and adds the operator oper1 with useradm (driven by a script)"
mkfifo "$demo/session.in"
"${bin%/bin}/tests/ufm_pipe_probe" <"$demo/session.in" >"$demo/session.out" 2>&1 &
session=$!
exec 8>"$demo/session.in"
printf 'user zibol\nlogon %s 3\n' "$zibol_pw" >&8
for _ in $(seq 100); do grep -q "^logon rc=" "$demo/session.out" && break; sleep 0.1; done
grep "^logon rc=" "$demo/session.out" || true
mkdir -m 700 "$demo/xdg"
# Rights 401, 402 and 404 with all their queues (USERIN among them), the
# approval with right 503 and the password.
cat > "$demo/useradm.script" <<SCRIPT
expect window 101
expect list 101 3 line 0 " oper1       Demonstration operator    Not defined          "
select 101 3 0
menu 101 1001
expect dialog 103
dblclick 103 14 "Messages - Create"
dblclick 103 14 "Messages - Queue access"
dblclick 103 14 "Messages - API target queues"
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
rc=0
QT_QPA_PLATFORM=offscreen QRX_GUI_SCRIPT="$demo/useradm.script" QRX_GUI_TRANSCRIPT="$demo/useradm.transcript" \
  ZBLPPID="$session" HELP="$QRX_PATH/help" XDG_RUNTIME_DIR="$demo/xdg" "$bin/useradm" || rc=$?
grep -E "^(window|dialog|note|error|list)" "$demo/useradm.transcript" | head -n 20 || true
echo "(useradm exit status $rc)"
exec 8>&-
wait "$session" 2>/dev/null || true

step "qpurgeut -m -v -q USERIN as the operator oper1 (his password from a file of his own)"
printf '%s\n' "$oper_pw" > "$demo/oper1.pw"; chmod 600 "$demo/oper1.pw"
rc=0; "$bin/qpurgeut" -m -v -q USERIN -u oper1 -p "$demo/oper1.pw" || rc=$?; echo "(qpurgeut exit status $rc)"

step "A message as an outside tool sees it: the rows of QRXQMSGC with their checksums ($db)"
"$probe" <<'REQ'
open
signon qmgtprob
attach T3
put T3 SWIN {1:F01BANKDEFFAXXX0000000000}{2:I103BANKDEFFXXXXN}{4:\n:20:REF2\n:32A:261217EUR75,00\n-}
detach T3
quit
REQ
outside_sql "SELECT PRIM_KEY, MSGQUEUE, SPEC_KEY2, CRC_QUEUE, CRC_KEYS, CRC_MSGSTATS, CRC_TRACE, CRC_CONTROL, CRC_TEXT FROM QRXQTAB1"

step "That row changed outside the system: the store reports it (8/215) and moves it to ZBCRCERR"
outside_sql "UPDATE QRXQTAB1 SET SPEC_KEY2 = 'CHANGED' WHERE MSGQUEUE = 'SWIN'"
"$probe" <<'REQ'
open
signon qmgtprob
attach T3
getnext T3 SWIN
status T3 ZBCRCERR
detach T3
quit
REQ
outside_sql "SELECT PRIM_KEY, MSGQUEUE, SPEC_KEY2 FROM QRXQTAB1"

step "zibol gives the API user SAMPLE the API right on API_IN, API_OUT and TP2_SND (useradm driven by a script)"
# SAMPLE is an account of the demonstration's own files; the samples take its
# password from QRX_SAMPLE_PASSWORD.
sample_pw="Smpl-Dm1"; export QRX_SAMPLE_PASSWORD="$sample_pw"
printf 'SAMPLE:x:%s:%s:API sample user:%s:/bin/sh\n' "$(( $(id -u) + 2 ))" "$(id -g)" "$demo" >> "$acct/passwd"
sed -i 's/^\(zibolsys:.*\)$/\1,SAMPLE/' "$acct/group"
printf 'SAMPLE:%s:zibol\n' "$sample_pw" >> "$acct/passdb"
mkfifo "$demo/session2.in"
"${bin%/bin}/tests/ufm_pipe_probe" <"$demo/session2.in" >"$demo/session2.out" 2>&1 &
session=$!
exec 8>"$demo/session2.in"
printf 'user zibol\nlogon %s 3\n' "$zibol_pw" >&8
for _ in $(seq 100); do grep -q "^logon rc=" "$demo/session2.out" && break; sleep 0.1; done
sample_line=$(printf ' %-10.10s  %-24.24s  %-20.20s ' SAMPLE "API sample user" "Not defined")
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
rc=0
QT_QPA_PLATFORM=offscreen QRX_GUI_SCRIPT="$demo/useradm-sample.script" QRX_GUI_TRANSCRIPT="$demo/useradm-sample.transcript" \
  ZBLPPID="$session" HELP="$QRX_PATH/help" XDG_RUNTIME_DIR="$demo/xdg" "$bin/useradm" || rc=$?
grep -E "^(dialog|note|error)" "$demo/useradm-sample.transcript" | head -n 12 || true
echo "(useradm exit status $rc)"
exec 8>&-
wait "$session" 2>/dev/null || true
api_counts() {
  { printf 'open\nsignon qmgtprob\nattach T5\n'; for q in "$@"; do printf 'status T5 %s\n' "$q"; done
    printf 'detach T5\nquit\n'; } | "$probe" | grep "^status "
}

step "demomsg l: the three SWIFT messages of the shipped file, routed from API_IN to API_OUT"
cp "$QRX_PATH/samples/api/demomsg.dat" "$demo/messages.bin"
rc=0; "$bin/demomsg" l "$demo/messages.bin" || rc=$?; echo "(demomsg exit status $rc)"
api_counts API_IN API_OUT

step "demomsg u: API_OUT unloaded into a new file, which cmp finds equal to the loaded one"
rc=0; "$bin/demomsg" u "$demo/unloaded.bin" || rc=$?; echo "(demomsg exit status $rc)"
api_counts API_OUT
cmp "$demo/messages.bin" "$demo/unloaded.bin" && echo "cmp: $demo/unloaded.bin is equal to $demo/messages.bin"

step "demotlx: the two telexes of the shipped keyword file added to TP2_SND"
rc=0; "$bin/demotlx" "$QRX_PATH/samples/api/demotlx.dat" || rc=$?; echo "(demotlx exit status $rc)"
api_counts TP2_SND

step "sysstopc: stop the system"
rc=0; "$bin/sysstopc" || rc=$?; echo "(sysstopc exit status $rc)"

step "daemntrm: end the daemon"
rc=0; "$bin/daemntrm" || rc=$?; echo "(daemntrm exit status $rc)"
for _ in $(seq 50); do kill -0 "$daemon" 2>/dev/null || break; sleep 0.1; done
wait "$daemon" 2>/dev/null || true; daemon=

step "The alarm command server and queue management: started and ended by the daemon"
grep -E "StartProcess (alrmsrvr|qserverm),|: (Alarm command server|Stop of the alarm command server|Queue management server|Stop of queue management) \(" "$demo/daemon.log" || true

step "The format process and the UFM process: their start and end in the base trace"
grep -aE "Program fmtprocs|Program ufmprocs|SHUTDOWN indication|successfully terminated" "$QRX_LOG_DIR/Traces/Base/qrxbase.trc" || true

if [ "$db" = pg ]; then
  step "The database manager: started by the control start process (program trace)"
  grep -arhE "DBM|Trying to start" "$QRX_LOG_DIR/Traces" 2>/dev/null | tail -n 3 || true
fi

step "The daemon log (last lines)"
grep -E "QRX2|state: |Signal " "$demo/daemon.log" | tail -n 12
