#!/usr/bin/env bash
# A throwaway MariaDB server for the ODBC tests: a fresh data folder under /tmp, a Unix socket in
# that folder and no TCP port, one database "garden"; root of the server signs in without a
# password through the socket only.
#   tests/mariadb/server.sh start        starts one; prints its folder on the first line and the
#                                        ODBC connection string (for GARDEN_TEST_MARIADB) on the second
#   tests/mariadb/server.sh stop FOLDER  stops the server of that folder and deletes the folder
# The server does not run as root: as root it runs as the system user garden-test (created when
# missing), as the PostgreSQL test cluster does.
set -euo pipefail

USER_NAME=garden-test

fail() { printf 'tests/mariadb/server.sh: %s\n' "$*" >&2; exit 1; }

as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        runuser -u "$USER_NAME" -- "$@"
    else
        "$@"
    fi
}

start() {
    command -v mariadbd >/dev/null || [[ -x /usr/sbin/mariadbd ]] ||
        fail "no MariaDB server: install the Debian packages mariadb-server and odbc-mariadb."
    if [[ $(id -u) -eq 0 ]]; then
        id -u "$USER_NAME" >/dev/null 2>&1 ||
            useradd --system --no-create-home --shell /usr/sbin/nologin "$USER_NAME" ||
            fail "cannot create the system user $USER_NAME that runs the test server."
    fi
    local dir
    dir=$(mktemp -d /tmp/garden-mariadb.XXXXXX)
    chmod 755 "$dir"
    [[ $(id -u) -ne 0 ]] || chown "$USER_NAME" "$dir"
    if ! as_owner mariadb-install-db --no-defaults --datadir="$dir/data" --auth-root-authentication-method=normal \
        --skip-test-db >"$dir/install.log" 2>&1; then
        cat "$dir/install.log" >&2
        rm -rf "$dir"
        fail "mariadb-install-db failed (its output is above)."
    fi
    as_owner /usr/sbin/mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/mysqld.sock" --skip-networking \
        --pid-file="$dir/mysqld.pid" --log-error="$dir/server.log" --innodb-flush-log-at-trx-commit=0 \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_bin >/dev/null 2>&1 &
    local i
    for i in $(seq 1 300); do
        [[ -S $dir/mysqld.sock ]] && mariadb --no-defaults -S "$dir/mysqld.sock" -u root -e 'select 1' >/dev/null 2>&1 && break
        sleep 0.1
    done
    mariadb --no-defaults -S "$dir/mysqld.sock" -u root -e 'CREATE DATABASE garden CHARACTER SET utf8mb4' ||
        { cat "$dir/server.log" >&2 || true; stop "$dir"; fail "the test server did not start (its log is above)."; }
    printf '%s\n' "$dir"
    printf 'Driver={MariaDB Unicode};Socket=%s/mysqld.sock;Database=garden;UID=root\n' "$dir"
}

stop() {
    local dir=${1:-}
    [[ -n $dir && -d $dir/data ]] || fail "stop needs the folder that start printed; '$dir' holds no server."
    if [[ -f $dir/mysqld.pid ]]; then
        local pid
        pid=$(cat "$dir/mysqld.pid")
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 300); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    fi
    rm -rf "$dir"
}

case "${1:-}" in
    start) start ;;
    stop) stop "${2:-}" ;;
    *) fail "usage: tests/mariadb/server.sh start | stop FOLDER" ;;
esac
