#!/usr/bin/env bash
# Starts or stops the TURN server used by the communication library's tests: coturn on a
# loopback port of its own, long-term credentials kivo/kivo and kivo2/<KIVO_TURN_SECRET_PASSWORD>
# (the distinctive password the secret checks look for), realm kivo.test, loopback peers allowed.
# KIVO_TURN_IP names another loopback address (listening and relay; default 127.0.0.1).
# usage: coturn_fixture.sh start|stop|check <state-dir>
# Each instance takes a free slot on the machine: a listening port and a range of relay ports
# of its own, held for the daemon's lifetime by a lock, so any number of test runs (other build
# trees, a test's private instance) can serve side by side. The start step writes the address
# to <state-dir>/address ("IP PORT"); tests read it there (tests/support/kivo/turn_fixture.h).
# Relay ports lie above the kernel's ephemeral range, so no client socket on loopback holds one.
# Without coturn the start step skips (exit 77), or fails when CI=true.
set -euo pipefail
action=${1:?start|stop|check}
dir=${2:?state directory}
secret=${KIVO_TURN_SECRET_PASSWORD:-Zq7turnSecret4Kivo}
ip=${KIVO_TURN_IP:-127.0.0.1}
pidfile="$dir/turnserver.pid"
slots=4
first_port=3480        # slot n listens on first_port + n
first_relay=61000      # and relays on 1000 ports from first_relay + 1000 n
mkdir -p "$dir"

# Whether anything on the machine listens on or has bound `port` (UDP or TCP).
port_in_use() {
  [ -n "$(ss -Haun "( sport = :$1 )" 2>/dev/null)$(ss -Hatn "( sport = :$1 )" 2>/dev/null)" ]
}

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
    rm -f "$pidfile" "$dir/address"
    # One server to a slot on this machine: coturn's listeners share their
    # port (SO_REUSEPORT), so a second instance started on the same port (by
    # another build tree's tests) would silently take over part of the first
    # one's clients and their media would stop. The daemon holds its slot's
    # lock for its lifetime; a start takes the first slot nobody holds whose
    # port is free.
    lockfd=""
    for ((slot = 0; slot < slots; ++slot)); do
      exec {lockfd}>>"/tmp/kivo-turn-slot-$slot.lock"  # machine-wide, whatever TMPDIR says
      if flock -n "$lockfd" && ! port_in_use $((first_port + slot)); then break; fi
      exec {lockfd}>&-
      lockfd=""
    done
    if [ -z "$lockfd" ]; then
      echo "no free TURN slot: $slots instances run on this machine already"
      exit 1
    fi
    port=$((first_port + slot))
    minport=$((first_relay + 1000 * slot))
    maxport=$((minport + 999))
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
        echo "$ip $port" >"$dir/address"
        echo "coturn listening on $ip:$port, relay ports $minport-$maxport (pid $(cat "$pidfile.launch"))"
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
    rm -f "$dir/address"
    ;;
  check)
    read -r ip port <"$dir/address"
    # One client allocates a relay and exchanges messages with a second one through it.
    timeout 30 turnutils_uclient -p "$port" -u kivo -w kivo -r kivo.test -y -n 3 -m 1 -l 100 "$ip" >"$dir/uclient.log" 2>&1
    grep -q "Total lost packets 0 " "$dir/uclient.log" || { cat "$dir/uclient.log"; exit 1; }
    # Wrong credentials get no relay.
    if timeout 10 turnutils_uclient -p "$port" -u kivo -w wrong -r kivo.test -y -n 1 -m 1 -l 100 "$ip" >"$dir/uclient-bad.log" 2>&1; then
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
