// What the shared login limits cost per login: the attempt counted in the database for the
// address and the name (two one-statement writes), on a SQLite file and, given
// GARDEN_BENCH_POSTGRES=postgresql://..., on a PostgreSQL database. The first line in memory is
// measured apart: it is all a refused flood costs.
//
//     build/release/login_limits_bench [--benchmark_min_time=2]
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "accounts/login_attempts.h"
#include "store/engines.h"

namespace {

using namespace garden;

// A login limit that never refuses, so that every iteration does the whole count.
accounts::LoginLimits neverRefused() {
    accounts::LoginLimits limits;
    limits.perName = {1'000'000'000, std::chrono::milliseconds(1)};
    limits.perAddress = {1'000'000'000, std::chrono::milliseconds(1)};
    return limits;
}

void countLogins(benchmark::State& state, const std::string& connectionString) {
    const auto store = store::openAccountStore(connectionString, /*create=*/false);
    store->createTables();
    accounts::LoginAttempts attempts(neverRefused());
    long long i = 0;
    for (auto _ : state) {
        const std::string name = "player" + std::to_string(i % 1000);
        const std::string address = "192.0.2." + std::to_string(i % 200);
        benchmark::DoNotOptimize(attempts.take(*store, address, std::string_view(name)));
        ++i;
    }
}

void BM_LoginCountedOnSqlite(benchmark::State& state) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("garden-login-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "g.db").string();
    store::openPlayerAdmin(path, /*create=*/true)->createTables();
    countLogins(state, path);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoginCountedOnSqlite)->Unit(benchmark::kMicrosecond);

void BM_LoginCountedOnPostgres(benchmark::State& state) {
    const char* server = std::getenv("GARDEN_BENCH_POSTGRES");  // NOLINT(concurrency-mt-unsafe): one thread
    if (server == nullptr) {
        state.SkipWithError("set GARDEN_BENCH_POSTGRES=postgresql://... to measure PostgreSQL");
        return;
    }
    store::openPlayerAdmin(server, /*create=*/true)->createTables();
    countLogins(state, server);
}
BENCHMARK(BM_LoginCountedOnPostgres)->Unit(benchmark::kMicrosecond);

void BM_FloodRefusedInMemory(benchmark::State& state) {
    accounts::LoginAttempts attempts(accounts::LoginLimits{});
    for (auto _ : state) {
        benchmark::DoNotOptimize(attempts.screen("192.0.2.7"));
    }
}
BENCHMARK(BM_FloodRefusedInMemory);

}  // namespace

BENCHMARK_MAIN();
