#!/usr/bin/env bash
# Starts or stops the TURN server used by the communication library's tests: coturn on
# 127.0.0.1:3478, long-term credentials kivo/kivo and kivo2/<KIVO_TURN_SECRET_PASSWORD> (the
# distinctive password the secret checks look for), realm kivo.test, loopback peers allowed.
# KIVO_TURN_IP names another loopback address for a private instance (listening and relay).
# Relay ports lie above the kernel's ephemeral range, so no client socket on loopback holds one.
# usage: coturn_fixture.sh start|stop|check <state-dir> [port min-relay-port max-relay-port]
# (a test that stops coturn runs a private instance on its own ports and state folder).
# Without coturn the start step skips (exit 77), or fails when CI=true.
set -euo pipefail
action=${1:?start|stop|check}
dir=${2:?state directory}
port=${3:-3478}
minport=${4:-61000}
maxport=${5:-61999}
secret=${KIVO_TURN_SECRET_PASSWORD:-Zq7turnSecret4Kivo}
ip=${KIVO_TURN_IP:-127.0.0.1}
pidfile="$dir/turnserver.pid"
lock="/tmp/kivo-turn-$ip-$port.lock"  # machine-wide, whatever TMPDIR says
mkdir -p "$dir"

case "$action" in
  start)
    if ! command -v turnserver >/dev/null 2>&1; then
      echo "turnserver (coturn) is not installed"
      if [ "${CI:-}" = "true" ]; then exit 1; fi
      exit 77
    fi
    if [ -s "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
      kill "$(cat "$pidfile")" || true
      sleep 0.2
    fi
    rm -f "$pidfile"
    # One server to an address and port on this machine: coturn's listeners
    # share their port (SO_REUSEPORT), so a second instance started there (by
    # another build tree's tests) would silently take over part of the first
    # one's clients and their media would stop. The daemon holds this lock
    # for its lifetime; a start waits a while for another instance to end.
    exec {lockfd}>>"$lock"
    if ! flock -w 25 "$lockfd"; then
      echo "another TURN server holds $ip:$port (lock $lock):"
      ss -Hulpn "src $ip:$port" 2>/dev/null | head -3 || true
      exit 1
    fi
    # The daemon outlives this script: it gets none of the caller's descriptors
    # (a lock file held by whoever started the tests among them) but the lock.
    (
      for fd in /proc/$BASHPID/fd/*; do
        fd=${fd##*/}
        [ "$fd" -gt 2 ] && [ "$fd" != "$lockfd" ] && eval "exec $fd>&-"
      done
      exec turnserver -n --listening-ip="$ip" --relay-ip="$ip" --listening-port="$port" \
        --lt-cred-mech --user=kivo:kivo --user="kivo2:$secret" --realm=kivo.test --allow-loopback-peers \
        ${KIVO_TURN_VERBOSE:+-V} --userdb="$dir/turndb" --no-tls --no-dtls --no-cli --min-port="$minport" \
        --max-port="$maxport" --pidfile="$pidfile" --log-file="$dir/turnserver.log"
    ) >"$dir/turnserver.out" 2>&1 &
    echo $! >"$pidfile.launch"
    exec {lockfd}>&-  # the daemon's copy holds the lock
    for _ in $(seq 1 50); do
      if timeout 0.5 turnutils_stunclient -p "$port" "$ip" >/dev/null 2>&1; then
        echo "coturn listening on $ip:$port (pid $(cat "$pidfile.launch"))"
        exit 0
      fi
      sleep 0.1
    done
    echo "coturn did not come up; its output:"
    cat "$dir/turnserver.out" || true
    exit 1
    ;;
  stop)
    for f in "$pidfile.launch" "$pidfile"; do
      if [ -s "$f" ]; then
        pid=$(cat "$f")
        if kill -0 "$pid" 2>/dev/null; then kill "$pid" || true; fi
        for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      fi
      rm -f "$f"
    done
    ;;
  check)
    # One client allocates a relay and exchanges messages with a second one through it.
    timeout 30 turnutils_uclient -u kivo -w kivo -r kivo.test -y -n 3 -m 1 -l 100 127.0.0.1 >"$dir/uclient.log" 2>&1
    grep -q "Total lost packets 0 " "$dir/uclient.log" || { cat "$dir/uclient.log"; exit 1; }
    # Wrong credentials get no relay.
    if timeout 10 turnutils_uclient -u kivo -w wrong -r kivo.test -y -n 1 -m 1 -l 100 127.0.0.1 >"$dir/uclient-bad.log" 2>&1; then
      echo "allocation with a wrong password succeeded"
      exit 1
    fi
    grep -q "Cannot complete Allocation" "$dir/uclient-bad.log" || { cat "$dir/uclient-bad.log"; exit 1; }
    ;;
  *)
    echo "unknown action $action"
    exit 2
    ;;
esac
