#!/usr/bin/env bash
# A throwaway high-availability PostgreSQL 15 cluster for the tests and benchmarks: a one-member
# etcd and two (or three) PostgreSQL nodes under Patroni, everything on loopback ports with its data
# in a fresh folder under /tmp, run as an unprivileged user.
#   tests/ha/cluster.sh start [NODES]   starts one with NODES nodes (2, the default, or 3) and waits
#                                       until it has a leader and a synchronous standby; prints:
#                                         line 1  its folder (for stop, status and the tests)
#                                         line 2  the connection string that follows the primary
#                                                 (every node, target_session_attrs=read-write)
#                                         line 3  the connection string that prefers a standby
#                                                 (target_session_attrs=prefer-standby)
#                                       and, on standard error, the seconds the start took.
#   tests/ha/cluster.sh status FOLDER   patronictl list: which node leads, which is the sync standby
#   tests/ha/cluster.sh stop FOLDER     stops Patroni, PostgreSQL and etcd and deletes the folder
#
# Replication is synchronous (synchronous_mode: true): the primary answers a commit only once the
# synchronous standby has it, and Patroni promotes only that standby, so an answered commit
# survives the loss of the primary. synchronous_mode_strict stays off: with it a primary without a
# synchronous standby accepts no commit at all, so after a failover of a two-node cluster (the lost
# node is the only other one) the game would stay down until that node came back. Without it the new
# primary goes on alone, and Patroni makes the old node its synchronous standby again once it
# returns. A site that must never answer a commit held by one node alone runs three nodes with
# strict mode on.
#
# The loop timings are the short ones of a failover test: ttl 10 s (the leader key lives that long
# once its Patroni stops renewing it), loop_wait 2 s, retry_timeout 4 s.
#
# The ports are GARDEN_HA_PORT_BASE (default 25400) and the few after it: etcd's client and peer
# ports, then each node's PostgreSQL port (base+11, +12, +13) and Patroni REST port (base+21, ...).
# GARDEN_HA_FSYNC=on keeps each node's files durable on disk (default off: a node survives the
# kill of its processes, not a power cut, which is what the tests do).
# PostgreSQL refuses to run as root: as root everything belongs to the system user garden-test
# (created when missing) and runs through runuser.
set -euo pipefail

BIN=${GARDEN_POSTGRES_BIN:-/usr/lib/postgresql/15/bin}
USER_NAME=garden-test
BASE=${GARDEN_HA_PORT_BASE:-25400}
FSYNC=${GARDEN_HA_FSYNC:-off}

fail() { printf 'tests/ha/cluster.sh: %s\n' "$*" >&2; exit 1; }

as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u "$USER_NAME" -- "$@"
    else
        "$@"
    fi
}

pg_port() { echo $((BASE + 10 + $1)); }
rest_port() { echo $((BASE + 20 + $1)); }

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Starts a command in the background as the owner, its output in LOG, its process id in PIDFILE.
background() {
    local log=$1 pidfile=$2
    shift 2
    as_owner sh -c 'log=$1; pidfile=$2; shift 2; setsid "$@" >"$log" 2>&1 </dev/null & echo $! >"$pidfile"' \
        sh "$log" "$pidfile" "$@"
}

write_node_config() {
    local dir=$1 n=$2
    mkdir -p "$dir/node$n"
    cat >"$dir/node$n/patroni.yml" <<YAML
scope: garden
name: node$n
log:
  level: INFO
restapi:
  listen: 127.0.0.1:$(rest_port "$n")
  connect_address: 127.0.0.1:$(rest_port "$n")
etcd3:
  hosts: 127.0.0.1:$BASE
bootstrap:
  dcs:
    ttl: 10
    loop_wait: 2
    retry_timeout: 4
    maximum_lag_on_failover: 1048576
    synchronous_mode: true
    synchronous_mode_strict: false
    synchronous_node_count: 1
    postgresql:
      use_pg_rewind: false
      use_slots: true
      parameters:
        max_connections: 300
        max_wal_senders: 10
        max_replication_slots: 10
        wal_level: replica
        hot_standby: "on"
        wal_keep_size: 256MB
        synchronous_commit: "on"
        fsync: "$FSYNC"
        full_page_writes: "$FSYNC"
  initdb:
    - encoding: UTF8
    - locale: C.UTF-8
  pg_hba:
    - local all all trust
    - host all all 127.0.0.1/32 trust
    - host replication all 127.0.0.1/32 trust
postgresql:
  listen: 127.0.0.1:$(pg_port "$n")
  connect_address: 127.0.0.1:$(pg_port "$n")
  data_dir: $dir/node$n/data
  bin_dir: $BIN
  pgpass: $dir/node$n/pgpass
  authentication:
    superuser:
      username: postgres
    replication:
      username: replicator
  parameters:
    unix_socket_directories: $dir/node$n
    shared_buffers: ${GARDEN_POSTGRES_SHARED_BUFFERS:-64MB}
YAML
}

# The node whose REST API answers 200 to GET PATH (/primary, /sync), or nothing.
node_answering() {
    local path=$1 nodes=$2 n
    for ((n = 1; n <= nodes; n++)); do
        if curl -fsS -o /dev/null --max-time 1 "http://127.0.0.1:$(rest_port "$n")$path" 2>/dev/null; then
            echo "$n"
            return 0
        fi
    done
    return 1
}

stop_folder() {
    local dir=$1 pidfile pid
    # Patroni first (it stops its PostgreSQL), then whatever still runs, then etcd.
    for pidfile in "$dir"/node*/patroni.pid; do
        [[ -f $pidfile ]] || continue
        pid=$(cat "$pidfile")
        kill -TERM "$pid" 2>/dev/null || true
    done
    local deadline=$((SECONDS + 20))
    for pidfile in "$dir"/node*/patroni.pid; do
        [[ -f $pidfile ]] || continue
        pid=$(cat "$pidfile")
        while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    local data
    for data in "$dir"/node*/data; do
        [[ -f $data/postmaster.pid ]] || continue
        pid=$(head -1 "$data/postmaster.pid")
        kill -QUIT "$pid" 2>/dev/null || true  # immediate shutdown of a postmaster left behind
    done
    if [[ -f $dir/etcd.pid ]]; then
        pid=$(cat "$dir/etcd.pid")
        kill -TERM "$pid" 2>/dev/null || true
        deadline=$((SECONDS + 10))
        while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}

start() {
    local nodes=${1:-2}
    [[ $nodes == 2 || $nodes == 3 ]] || fail "start takes 2 (the default) or 3 nodes, not '$nodes'."
    [[ -x $BIN/initdb && -x $BIN/postgres ]] ||
        fail "no PostgreSQL 15 server in $BIN: install the Debian package postgresql-15."
    local tool
    for tool in patroni patronictl etcd curl psql; do
        command -v "$tool" >/dev/null ||
            fail "$tool is not installed: apt-get install patroni etcd-server etcd-client curl postgresql-client-15."
    done
    local port n
    for port in "$BASE" $((BASE + 1)); do
        ! port_taken "$port" || fail "port $port is taken: set GARDEN_HA_PORT_BASE to a free range."
    done
    for ((n = 1; n <= nodes; n++)); do
        for port in $(pg_port "$n") $(rest_port "$n"); do
            ! port_taken "$port" || fail "port $port is taken: set GARDEN_HA_PORT_BASE to a free range."
        done
    done
    if [[ $(id -u) -eq 0 ]]; then
        id -u "$USER_NAME" >/dev/null 2>&1 ||
            useradd --system --no-create-home --shell /usr/sbin/nologin "$USER_NAME" ||
            fail "cannot create the system user $USER_NAME that owns the test cluster."
    fi
    local began_ns dir
    began_ns=$(date +%s%N)
    dir=$(mktemp -d /tmp/garden-ha.XXXXXX)
    chmod 755 "$dir"
    # Whatever happens before the cluster is up, nothing of it is left running or on disk.
    trap 'stop_folder "$dir"' EXIT
    trap 'exit 1' INT TERM
    for ((n = 1; n <= nodes; n++)); do
        write_node_config "$dir" "$n"
    done
    [[ $(id -u) -ne 0 ]] || chown -R "$USER_NAME" "$dir"

    background "$dir/etcd.log" "$dir/etcd.pid" etcd --name garden-ha --data-dir "$dir/etcd" \
        --listen-client-urls "http://127.0.0.1:$BASE" --advertise-client-urls "http://127.0.0.1:$BASE" \
        --listen-peer-urls "http://127.0.0.1:$((BASE + 1))" \
        --initial-advertise-peer-urls "http://127.0.0.1:$((BASE + 1))" \
        --initial-cluster "garden-ha=http://127.0.0.1:$((BASE + 1))" --initial-cluster-state new
    local deadline=$((SECONDS + 30))
    until ETCDCTL_API=3 etcdctl --endpoints "127.0.0.1:$BASE" endpoint health >/dev/null 2>&1; do
        ((SECONDS < deadline)) || { cat "$dir/etcd.log" >&2; fail "etcd did not start within 30 s (its log is above)."; }
        sleep 0.1
    done

    # The first node bootstraps the cluster; the others copy it once it leads.
    background "$dir/node1/patroni.log" "$dir/node1/patroni.pid" patroni "$dir/node1/patroni.yml"
    deadline=$((SECONDS + 60))
    until node_answering /primary "$nodes" >/dev/null; do
        ((SECONDS < deadline)) || { cat "$dir/node1/patroni.log" >&2; fail "node1 did not become the leader within 60 s (its log is above)."; }
        sleep 0.2
    done
    for ((n = 2; n <= nodes; n++)); do
        background "$dir/node$n/patroni.log" "$dir/node$n/patroni.pid" patroni "$dir/node$n/patroni.yml"
    done
    deadline=$((SECONDS + 90))
    until node_answering /sync "$nodes" >/dev/null; do
        ((SECONDS < deadline)) || {
            tail -n 30 "$dir"/node*/patroni.log >&2
            fail "no node became the synchronous standby within 90 s (the Patroni logs are above)."
        }
        sleep 0.2
    done
    local leader
    leader=$(node_answering /primary "$nodes")
    as_owner psql -q -h 127.0.0.1 -p "$(pg_port "$leader")" -U postgres -d postgres -c "CREATE DATABASE garden" ||
        fail "cannot create the database garden on node$leader ($dir/node$leader/patroni.log)."
    trap - EXIT INT TERM

    local hosts="" took
    for ((n = 1; n <= nodes; n++)); do
        hosts+="${hosts:+,}127.0.0.1:$(pg_port "$n")"
    done
    printf '%s\n' "$dir"
    printf 'postgresql://postgres@%s/garden?target_session_attrs=read-write&connect_timeout=2\n' "$hosts"
    printf 'postgresql://postgres@%s/garden?target_session_attrs=prefer-standby&connect_timeout=2\n' "$hosts"
    took=$((($(date +%s%N) - began_ns) / 1000000))
    printf 'tests/ha/cluster.sh: %d nodes up (leader node%s, a synchronous standby) in %d.%03d s\n' \
        "$nodes" "$leader" $((took / 1000)) $((took % 1000)) >&2
}

folder_of() {
    local dir=${1:-}
    [[ -n $dir && -f $dir/node1/patroni.yml ]] || fail "$2 needs the folder that start printed; '$dir' holds no cluster."
    echo "$dir"
}

case "${1:-}" in
    start) start "${2:-2}" ;;
    status)
        dir=$(folder_of "${2:-}" status)
        patronictl -c "$dir/node1/patroni.yml" list
        ;;
    stop)
        dir=$(folder_of "${2:-}" stop)
        stop_folder "$dir"
        ;;
    *) fail "usage: tests/ha/cluster.sh start [2|3] | status FOLDER | stop FOLDER" ;;
esac
