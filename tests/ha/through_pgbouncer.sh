#!/usr/bin/env bash
# The PostgreSQL road tests and races through PgBouncer in transaction mode: a throwaway cluster
# (tests/postgres/cluster.sh), PgBouncer in front of it (pool_mode = transaction, every database of
# the server), and the PostgreSQL cases of garden_tests with GARDEN_TEST_POSTGRES pointing at
# PgBouncer and garden_pooling=transaction. Stops both afterwards, also when a test fails.
#   tests/ha/through_pgbouncer.sh [BUILD_DIR]   (default build/release, with garden_tests built)
# GARDEN_HA_PGBOUNCER_PORT sets PgBouncer's port (default 25461).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
port=${GARDEN_HA_PGBOUNCER_PORT:-25461}

fail() { printf 'tests/ha/through_pgbouncer.sh: %s\n' "$*" >&2; exit 1; }
[[ -x $build/tests/garden_tests ]] || fail "no $build/tests/garden_tests: build it first (tools/dev test)."
command -v pgbouncer >/dev/null || fail "pgbouncer is not installed: apt-get install pgbouncer."
! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "port $port is taken: set GARDEN_HA_PGBOUNCER_PORT."

started=$(tests/postgres/cluster.sh start)
cluster=$(head -n 1 <<<"$started")
owner=$(sed -n 's/.*[?&]user=\([^&]*\).*/\1/p' <<<"$(tail -n 1 <<<"$started")")
work=$(mktemp -d)
cleanup() {
    [[ ! -f $work/pgbouncer.pid ]] || kill "$(cat "$work/pgbouncer.pid")" 2>/dev/null || true
    wait 2>/dev/null || true
    tests/postgres/cluster.sh stop "$cluster"
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/pgbouncer.ini" <<INI
[databases]
* = host=$cluster user=$owner
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $port
unix_socket_dir =
auth_type = trust
auth_file = $work/users.txt
pool_mode = transaction
max_client_conn = 2000
default_pool_size = 40
logfile = $work/pgbouncer.log
pidfile = $work/pgbouncer.pid
INI
printf '"%s" ""\n' "$owner" >"$work/users.txt"
chmod 755 "$work"
as_owner=()
if [[ $(id -u) -eq 0 ]]; then
    chown -R "$owner" "$work"
    as_owner=(runuser -u "$owner" --)
fi
"${as_owner[@]}" pgbouncer -q -d "$work/pgbouncer.ini"
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

echo "== The PostgreSQL road tests and races through PgBouncer (transaction mode) on port $port"
GARDEN_REQUIRE_POSTGRES=1 \
    GARDEN_TEST_POSTGRES="postgresql://$owner@127.0.0.1:$port/garden?garden_pooling=transaction" \
    ctest --test-dir "$build" -R '/PostgreSQL' -E 'Odbc' --no-tests=error -j 2 --output-on-failure
