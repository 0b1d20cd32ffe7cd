#!/usr/bin/env bash
# Load test of garden serve with wrk on loopback. Starts the server on a fresh SQLite file with
# many players, then measures, at 50 and 500 connections:
#   hello   the server's hello-world page (the baseline: HTTP alone)
#   dud     the garden frame without an action (session, component, SQLite, drawing)
#   care    the garden frame with care actions (a write and a charge per request)
#   visit   the visit frame (look.asp) of another player's garden (a read)
# and again while 1000 idle keep-alive connections are held open.
#   bench/http_bench.sh [SECONDS per run, default 10] [ENGINE: sqlite (default) or postgres] [HOSTS: 1 or 2]
#                       [DURABILITY: on sqlite full (default) or relaxed, garden serve's --durability;
#                        on postgres fast (default: fsync off) or durable (fsync and synchronous_commit on)]
# On postgres the database is a throwaway cluster (tests/postgres/cluster.sh) on a Unix socket; with
# two hosts both serve one database behind HAProxy (deploy/haproxy/garden.cfg), which wrk talks to.
# GARDEN_BENCH_POOLING (postgres only) says how the hosts reach it: direct (the default); settings
# (direct, with garden_pooling=transaction: each transaction sets its own timeouts); pgbouncer
# (through PgBouncer in transaction mode, pool of 20, with garden_pooling=transaction).
# GARDEN_BENCH_HA (postgres only): the database is a throwaway Patroni cluster of a primary and a
# synchronous standby (tests/ha/cluster.sh) instead; with GARDEN_BENCH_HA=standby the host runs the
# visits on the standby (--db-read with target_session_attrs=prefer-standby), with =primary
# everything runs on the primary (the comparison). DURABILITY fast runs the nodes without fsync,
# durable with it; unlike the single server's fast mode, a commit always waits for the standby.
set -euo pipefail
cd "$(dirname "$0")/.."
duration=${1:-10}
engine=${2:-sqlite}
hosts=${3:-1}
if [[ $engine == sqlite ]]; then durability=${4:-full}; else durability=${4:-fast}; fi
# GARDEN_BENCH_BINARY runs another build (e.g. main's, to compare in one run).
garden=${GARDEN_BENCH_BINARY:-build/release/garden}
[[ -x $garden ]] || { echo "build first: tools/dev bench (or cmake --build --preset release)" >&2; exit 1; }
[[ $engine == sqlite || $engine == postgres ]] || { echo "ENGINE is sqlite or postgres, not '$engine'" >&2; exit 2; }
[[ $hosts == 1 || $hosts == 2 ]] || { echo "HOSTS is 1 or 2, not '$hosts'" >&2; exit 2; }
case $engine/$durability in
    sqlite/full | sqlite/relaxed | postgres/fast | postgres/durable) ;;
    *) echo "DURABILITY on $engine is $([[ $engine == sqlite ]] && echo 'full or relaxed' || echo 'fast or durable'), not '$durability'" >&2
       exit 2 ;;
esac
tools=(wrk python3 curl)
[[ $engine == sqlite ]] && tools+=(sqlite3) || tools+=(psql)
((hosts == 1)) || tools+=(haproxy)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null ||
        { echo "missing $tool: apt-get install -y wrk python3 curl sqlite3 postgresql-15 haproxy" >&2; exit 1; }
done

work=$(mktemp -d)
port=${GARDEN_BENCH_PORT:-18080}
players=${GARDEN_BENCH_PLAYERS:-10000}
sessions=100
server_pids=()
cluster=""
ha_cluster=""
read_db=""
ha=${GARDEN_BENCH_HA:-}
case $engine/$ha in
    */ | postgres/primary | postgres/standby) ;;
    *) echo "GARDEN_BENCH_HA is primary or standby (postgres only), not '$ha'" >&2; exit 2 ;;
esac
pooling=${GARDEN_BENCH_POOLING:-direct}
case $engine/$pooling in
    */direct | postgres/settings | postgres/pgbouncer) ;;
    *) echo "GARDEN_BENCH_POOLING is direct, settings or pgbouncer (postgres only), not '$pooling'" >&2; exit 2 ;;
esac
[[ -z $ha || $pooling != pgbouncer ]] ||
    { echo "GARDEN_BENCH_HA runs without PgBouncer (tests/ha/failover.py runs PgBouncer before the cluster)" >&2; exit 2; }
cleanup() {
    kill "${server_pids[@]}" ${idle_pid:-} 2>/dev/null || true
    wait 2>/dev/null || true
    [[ -z $cluster ]] || tests/postgres/cluster.sh stop "$cluster"
    [[ -z $ha_cluster ]] || tests/ha/cluster.sh stop "$ha_cluster"
    rm -rf "$work"
}
trap cleanup EXIT

if [[ $engine == sqlite ]]; then
    db=$work/bench.db
    sql() { sqlite3 "$db" "$1"; }
else
    if [[ -n $ha ]]; then
        echo "== Starting a throwaway Patroni cluster (a primary and a synchronous standby)"
        # fast: the nodes' files without fsync; durable: with it. Commits wait for the synchronous
        # standby either way (synchronous_commit is on in such a cluster).
        started=$(GARDEN_HA_FSYNC=$([[ $durability == durable ]] && echo on || echo off) tests/ha/cluster.sh start 2)
        ha_cluster=$(sed -n 1p <<<"$started")
        db=$(sed -n 2p <<<"$started")
        [[ $ha != standby ]] || read_db=$(sed -n 3p <<<"$started")
    else
        echo "== Starting a throwaway PostgreSQL cluster ($durability)"
        started=$(tests/postgres/cluster.sh start "$durability")
        cluster=$(head -n 1 <<<"$started")
        db=$(tail -n 1 <<<"$started")
    fi
    sql() { psql -q -v ON_ERROR_STOP=1 "$db" -c "$1"; }
fi
echo "== Preparing $db with $players players"
$garden init --db "$db" >/dev/null
# Every player has a reclaimed garden with five growing beds and silver for a long run.
now=$(date '+%Y-%m-%d %H:%M:%S')
beds=""
for b in $(seq 0 24); do
    if ((b < 5)); then beds+="|40;$((b % 5));$((b % 4 + 1))"; else beds+="|0;0;0"; fi
done
garden_text="3|$now$beds|"
sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $players)
  INSERT INTO 用户 (姓名, 银两, 会员, 会员等级, hua, w7)
  SELECT 'player' || i, 1000000000000, i % 3 = 0, 0, '$garden_text', '烈焰|2;' FROM n;"

serve_db=$db
if [[ $pooling == settings ]]; then
    serve_db="$db&garden_pooling=transaction"
elif [[ $pooling == pgbouncer ]]; then
    # PgBouncer refuses to run as root: as root it runs as the cluster's user, tests/postgres/cluster.sh's.
    owner=$(sed -n 's/.*[?&]user=\([^&]*\).*/\1/p' <<<"$db")
    socket_dir=$(sed -n 's/.*[?&]host=\([^&]*\).*/\1/p' <<<"$db")
    mkdir "$work/pgbouncer"
    cat > "$work/pgbouncer/pgbouncer.ini" <<INI
[databases]
garden = host=$socket_dir dbname=garden user=$owner
[pgbouncer]
listen_addr =
listen_port = 6432
unix_socket_dir = $work/pgbouncer
auth_type = trust
auth_file = $work/pgbouncer/users.txt
pool_mode = transaction
max_client_conn = 2000
default_pool_size = 20
logfile = $work/pgbouncer/pgbouncer.log
INI
    echo "\"$owner\" \"\"" > "$work/pgbouncer/users.txt"
    chmod 755 "$work"
    as_owner=()
    if [[ $(id -u) -eq 0 ]]; then chown -R "$owner" "$work/pgbouncer"; as_owner=(runuser -u "$owner" --); fi
    "${as_owner[@]}" pgbouncer -q "$work/pgbouncer/pgbouncer.ini" &
    server_pids+=($!)
    for _ in $(seq 50); do [[ -S $work/pgbouncer/.s.PGSQL.6432 ]] && break; sleep 0.1; done
    serve_db="postgresql:///garden?host=$work/pgbouncer&port=6432&user=$owner&garden_pooling=transaction"
fi
echo "== The hosts reach the database $pooling: $serve_db"
serve_options=()
[[ $engine != sqlite ]] || serve_options=(--durability "$durability")
[[ -z $read_db ]] || { serve_options+=(--db-read "$read_db"); echo "== Visits read the standby: $read_db"; }
# wrk and the idle connections all come from 127.0.0.1: one client address may hold every connection.
serve_options+=(--max-connections-per-address 1000000)
if ((hosts == 1)); then
    $garden serve --db "$serve_db" --listen 127.0.0.1:$port --quiet "${serve_options[@]}" > "$work/server.log" 2>&1 &
    server_pids+=($!)
else
    # Each host gets one core's worth of threads; HAProxy in front takes port $port.
    for h in 1 2; do
        $garden serve --db "$serve_db" --listen 127.0.0.1:$((port + h)) --quiet --io-threads 1 "${serve_options[@]}" \
            > "$work/server$h.log" 2>&1 &
        server_pids+=($!)
    done
    # The shipped file with this run's addresses, its log on standard output (no /dev/log needed).
    sed -e "s|^\(\s*\)bind 0.0.0.0:80\$|\1bind 127.0.0.1:$port|" \
        -e "s|^\(\s*\)server a 127.0.0.1:8080\$|\1server a 127.0.0.1:$((port + 1))|" \
        -e "s|^\(\s*\)server b 127.0.0.1:8081\$|\1server b 127.0.0.1:$((port + 2))|" \
        -e "s|^\(\s*\)log /dev/log local0\$|\1log stdout format raw local0|" \
        deploy/haproxy/garden.cfg > "$work/haproxy.cfg"
    grep -q "bind 127.0.0.1:$port" "$work/haproxy.cfg" ||
        { echo "deploy/haproxy/garden.cfg has no line 'bind 0.0.0.0:80' to set for the benchmark" >&2; exit 1; }
    haproxy -db -f "$work/haproxy.cfg" > "$work/haproxy.log" 2>&1 &
    server_pids+=($!)
fi
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/healthz" >/dev/null && break; sleep 0.1; done

echo "== Opening sessions for $sessions players (in garden_sessions, as a login makes them)"
: > "$work/cookies"
values=""
for i in $(seq 1 $sessions); do
    id=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
    hash=$(printf '%s' "$id" | sha256sum | cut -d' ' -f1)
    echo "garden_session=$id" >> "$work/cookies"
    values+="${values:+,}('$hash', 'player$i', 4102444800)"
done
sql "INSERT INTO garden_sessions (id_hash, 姓名, expires_at) VALUES $values"
code=$(curl -s -o /dev/null -w '%{http_code}' -H "Cookie: $(head -n 1 "$work/cookies")" "http://127.0.0.1:$port/garden/")
[[ $code == 200 ]] || { echo "the sessions do not open the garden (HTTP $code)" >&2; exit 1; }

cat > "$work/garden.lua" <<'LUA'
-- Each connection plays one logged-in player; ACTION picks what it sends.
local cookies = {}
for line in io.lines(os.getenv("COOKIES")) do cookies[#cookies + 1] = line end
local action = os.getenv("ACTION")
local players = tonumber(os.getenv("PLAYERS"))
local counter = 0
function init(args)
  counter = math.random(1, #cookies)
end
request = function()
  counter = counter + 1
  local cookie = cookies[(counter % #cookies) + 1]
  if action == "hello" then
    return wrk.format("GET", "/hello")
  elseif action == "dud" then
    return wrk.format("GET", "/garden/show.asp", {["Cookie"] = cookie})
  elseif action == "visit" then
    return wrk.format("GET", "/garden/look.asp?toname=player" .. ((counter * 7919) % players + 1), {["Cookie"] = cookie})
  else
    local body = "actid=" .. ((counter % 4) + 1) .. "&flowerid=" .. (counter % 5)
    return wrk.format("POST", "/garden/show.asp",
      {["Cookie"] = cookie, ["Content-Type"] = "application/x-www-form-urlencoded"}, body)
  end
end
LUA

cat > "$work/idle.py" <<'PY'
# Holds N keep-alive connections open, each after one request, sending a request every 20 s
# so that the server's idle timeout does not close them.
import socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
conns = []
def ping(s):
    s.sendall(b"GET /hello HTTP/1.1\r\nHost: x\r\n\r\n")
    data = b""
    while b"\r\n\r\nHello, world\n" not in data:
        data += s.recv(4096)
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    ping(s)
    conns.append(s)
print(f"holding {len(conns)} idle connections", flush=True)
while True:
    time.sleep(20)
    for s in conns:
        ping(s)
PY

# The writer's batches so far: "JOBS BATCHES" (0 0 where the host has no writer: a database server).
batches() {
    curl -s "http://127.0.0.1:$port/metrics" |
        awk '/^garden_write_batch_size_sum/ {s=$2} /^garden_write_batch_size_count/ {c=$2} END {print s+0, c+0}'
}

run() {  # name connections
    local out before after
    before=$(batches)
    out=$(COOKIES="$work/cookies" ACTION=$1 PLAYERS=$players wrk -t2 -c"$2" -d"${duration}s" --latency -s "$work/garden.lua" \
        "http://127.0.0.1:$port" 2>&1)
    local rps p99 errors
    rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    errors=$(grep -E "Non-2xx|Socket errors" <<<"$out" | tr -s ' ' | paste -sd ';' || true)
    after=$(batches)
    local batch
    batch=$(awk -v b="$before" -v a="$after" 'BEGIN { split(b, x, " "); split(a, y, " ");
        n = y[2] - x[2]; if (n > 0) printf "%.1f", (y[1] - x[1]) / n; else print "-" }')
    printf '| %-6s | %5s | %-5s | %10s | %8s | %9s | %s\n' "$1" "$2" "$3" "$rps" "$p99" "$batch" "${errors:-}"
}

echo "== wrk, ${duration} s per run, 2 threads, on $(nproc) cores; $engine ($durability${ha:+, Patroni cluster, visits on the $ha}), $hosts host(s)"
printf '| %-6s | %5s | %-5s | %10s | %8s | %9s | %s\n' page conns idle "req/s" "p99" "batch" "errors"
# Behind HAProxy the idle connections would be HAProxy's, not the hosts': measured on one host only.
idles="0 1000"
((hosts == 1)) || idles="0"
for idle in $idles; do
    if ((idle > 0)); then
        python3 "$work/idle.py" $port $idle &
        idle_pid=$!
        for _ in $(seq 100); do
            [[ $(curl -s "http://127.0.0.1:$port/metrics" | awk '/^garden_open_connections/ {print $2}') -ge $idle ]] && break
            sleep 0.2
        done
    fi
    for conns in 50 500; do
        for page in hello dud care visit; do
            run $page $conns $idle
        done
    done
done
echo "== Server: $(curl -s "http://127.0.0.1:$port/metrics" | grep -E '^garden_(database_failures_total|open_connections)' | paste -sd ' ')"
if [[ -n $ha ]]; then
    # Where the work went: each node's role and its transactions in the garden database.
    for node in $(sed -n 's|^postgresql://[^@]*@\([^/]*\)/.*|\1|p' <<<"$db" | tr ',' ' '); do
        echo "== Node $node: $(psql -Atq "postgresql://postgres@$node/garden" -c "SELECT CASE WHEN pg_is_in_recovery()
            THEN 'standby' ELSE 'primary' END || ', ' || (xact_commit + xact_rollback) || ' transactions'
            FROM pg_stat_database WHERE datname = 'garden'")"
    done
fi
echo "== Write batches (requests per batch, cumulative): $(curl -s "http://127.0.0.1:$port/metrics" |
    grep -E '^garden_write_batch_size_(bucket|count)' | sed 's/garden_write_batch_size_//' | paste -sd ' ')"
