#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the tests: initdb into a fresh temporary folder, a Unix
# socket in that folder and no TCP port, one database "garden".
#   tests/postgres/cluster.sh start [fast|durable]
#                                          starts one; prints its folder on the first line and the
#                                          libpq connection string (for GARDEN_TEST_POSTGRES) on the second.
#                                          fast (the default): fsync, synchronous_commit and full-page
#                                          writes off, so a commit is kept only while the machine runs;
#                                          durable: all three on, as a production server has them, so an
#                                          answered commit survives a power cut
#   tests/postgres/cluster.sh stop FOLDER  stops the cluster of that folder and deletes the folder
# GARDEN_POSTGRES_SHARED_BUFFERS sets the server's shared_buffers (default 64MB; the benchmarks
# give it room for their largest table).
# The server refuses to run as root: as root the cluster belongs to the system user garden-test
# (created when missing) and its commands run through runuser.
set -euo pipefail

BIN=${GARDEN_POSTGRES_BIN:-/usr/lib/postgresql/15/bin}
USER_NAME=garden-test

fail() { printf 'tests/postgres/cluster.sh: %s\n' "$*" >&2; exit 1; }

as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u "$USER_NAME" -- "$@"
    else
        "$@"
    fi
}

start() {
    local mode=${1:-fast} durable
    case $mode in
        fast) durable=off ;;
        durable) durable=on ;;
        *) fail "start takes fast (the default) or durable, not '$mode'." ;;
    esac
    [[ -x $BIN/initdb && -x $BIN/pg_ctl ]] ||
        fail "no PostgreSQL 15 server in $BIN: install the Debian package postgresql-15 (tools/dev test does)."
    local owner
    if [[ $(id -u) -eq 0 ]]; then
        id -u "$USER_NAME" >/dev/null 2>&1 ||
            useradd --system --no-create-home --shell /usr/sbin/nologin "$USER_NAME" ||
            fail "cannot create the system user $USER_NAME that owns the test cluster."
        owner=$USER_NAME
    else
        owner=$(id -un)
    fi
    local dir
    dir=$(mktemp -d /tmp/garden-pg.XXXXXX)
    chmod 755 "$dir"
    [[ $(id -u) -ne 0 ]] || chown "$USER_NAME" "$dir"
    if ! as_owner "$BIN/initdb" -D "$dir/data" -U "$owner" --auth=trust -E UTF8 --locale=C.UTF-8 \
        >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        fail "initdb failed (its output is above)."
    fi
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
fsync = $durable
synchronous_commit = $durable
full_page_writes = $durable
max_connections = 300
shared_buffers = ${GARDEN_POSTGRES_SHARED_BUFFERS:-64MB}
CONF
    if ! as_owner "$BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null; then
        cat "$dir/server.log" >&2 || true
        as_owner "$BIN/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
        rm -rf "$dir"
        fail "the test server did not start (its log is above)."
    fi
    as_owner "$BIN/createdb" -h "$dir" -U "$owner" garden ||
        fail "cannot create the database garden in the test cluster ($dir/server.log)."
    printf '%s\n' "$dir"
    printf 'postgresql:///garden?host=%s&user=%s\n' "$dir" "$owner"
}

stop() {
    local dir=${1:-}
    [[ -n $dir && -d $dir/data ]] || fail "stop needs the folder that start printed; '$dir' holds no cluster."
    as_owner "$BIN/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1 ||
        as_owner "$BIN/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}

case "${1:-}" in
    start) start "${2:-fast}" ;;
    stop) stop "${2:-}" ;;
    *) fail "usage: tests/postgres/cluster.sh start [fast|durable] | stop FOLDER" ;;
esac
