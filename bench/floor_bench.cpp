// The floor of each page request beside the component's time for it, in one run: the floor sends
// the statements the component sent for the request straight through the engine's client
// library, prepared once (bench/sqlite_floor.cpp, bench/postgres_floor.cpp); the component runs
// the whole page request on a pooled connection, as the host does. The two are interleaved and
// repeated, and the run ends with a table of their medians and ratios. Then the scale test: a
// garden request on a table of 10,000 players beside one of 1,000,000. SQLite always; PostgreSQL
// on the server of GARDEN_BENCH_POSTGRES when it is set. SQLite syncs as garden serve's
// --durability full does, or as relaxed does with GARDEN_BENCH_SQLITE_DURABILITY=relaxed.
//
//   floor_bench [Google Benchmark options]      (default: 3 repetitions, interleaved at random)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "bench/sql_floor.h"
#include "myhua/frame/sql_texts.h"
#include "myhua/garden/garden_view.h"
#include "page_recording/page_request.h"
#include "store/connection_pool.h"
#include "store/engines.h"
#include "store/sqlite/sqlite_durability.h"
#include "store/store_call_recorder.h"

namespace {

using namespace garden;
using garden::bench::BenchDatabase;

constexpr long long kPlayers = 1000;
constexpr int kBeds = 25;

enum class Request { Visit, WithoutAction, Care };

const char* requestName(Request r) {
    switch (r) {
        case Request::Visit:
            return "visit";
        case Request::WithoutAction:
            return "without action";
        case Request::Care:
            return "care action";
    }
    return "";
}

// A care action answers the need of bed `bed`; the others change nothing.
std::shared_ptr<page_recording::RecordedPage> pageFor(const std::string& path, Request request,
                                                      const std::string& name, int bed) {
    auto page = std::make_shared<page_recording::RecordedPage>();
    page->setApplicationValue("dova_usermdb", Value::text(path));
    page->setSessionValue("dova_name", Value::text(name));
    page->addQueryField("toname", name);
    if (request == Request::Care) {
        page->addFormField("actid", "2");
        page->addFormField("flowerid", std::to_string(bed));
    }
    return page;
}

page_recording::PageOperation operationOf(Request r) {
    return r == Request::Visit ? page_recording::PageOperation::Show : page_recording::PageOperation::Dud;
}

ComponentServices servicesOn(std::shared_ptr<StoreEngines> engines) {
    ComponentServices services;
    services.store = std::move(engines);
    services.clock = std::make_shared<SetClock>(*parseTickTime("2026-12-12 10:00:30"));
    return services;
}

// Runs one request through the component and fails the benchmark when it did not go as planned.
bool runComponent(benchmark::State& state, const ComponentServices& services, const std::string& path,
                  Request request, const std::string& name, int bed) {
    auto page = pageFor(path, request, name, bed);
    auto outcome = page_recording::runPage(services, page, operationOf(request));
    benchmark::DoNotOptimize(page->body().size());
    if (!outcome.status.ok() || !outcome.skipped.empty()) {
        state.SkipWithError("the component's request failed or skipped a step");
        return false;
    }
    return true;
}

enum class Engine { Sqlite, Postgres };

const char* engineName(Engine e) {
    return e == Engine::Sqlite ? "sqlite" : "postgres";
}

// The PostgreSQL server the benchmarks make their databases on, from GARDEN_BENCH_POSTGRES (a
// libpq URI; tools/dev bench starts a throwaway cluster for it); empty without one.
std::string postgresServer() {
    // Read before the benchmarks start any thread.
    const char* server = std::getenv("GARDEN_BENCH_POSTGRES");  // NOLINT(concurrency-mt-unsafe)
    return server != nullptr ? server : "";
}

std::unique_ptr<BenchDatabase> keptDatabase(Engine engine, long long players) {
    if (engine == Engine::Postgres) {
        return BenchDatabase::keptPostgres(players, postgresServer());
    }
    // Kept beside the binary between runs.
    return BenchDatabase::keptSqlite(players, std::filesystem::read_symlink("/proc/self/exe").parent_path() /
                                                  ("bench-players-" + std::to_string(players) + ".db"));
}

std::unique_ptr<garden::bench::SqlFloor> floorOn(Engine engine, const std::string& connectionString) {
    return engine == Engine::Sqlite ? garden::bench::sqliteFloor(connectionString)
                                    : garden::bench::postgresFloor(connectionString);
}

// The calls of a request as lines, for the benchmark's header.
std::string describe(const store::StoreCallRecorder& recorder) {
    std::string out;
    for (const std::string& line : recorder.lines()) {
        out += "  " + line.substr(0, 110) + "\n";
    }
    return out;
}

ComponentServices pooledServices() {
    return servicesOn(store::PooledStoreEngines::create(std::make_shared<store::GardenStoreEngines>(), 4));
}

struct FloorSetup {
    std::unique_ptr<BenchDatabase> database;
    ComponentServices pooled = pooledServices();
    std::unique_ptr<garden::bench::SqlFloor> floor;
    std::map<Request, std::vector<std::size_t>> floorRequests;  // one per player

    explicit FloorSetup(Engine engine)
        : database(engine == Engine::Sqlite ? BenchDatabase::sqlite(kPlayers)
                                            : keptDatabase(engine, kPlayers)),
          floor(floorOn(engine, database->connectionString())) {
        // Every player's request once through a recorder: the floor sends exactly those calls.
        const std::string& where = database->connectionString();
        for (Request request : {Request::Visit, Request::WithoutAction, Request::Care}) {
            auto recorder =
                std::make_shared<store::StoreCallRecorder>(std::make_shared<store::GardenStoreEngines>());
            auto services = servicesOn(recorder);
            for (long long i = 0; i < kPlayers; ++i) {
                recorder->calls.clear();
                auto page = pageFor(where, request, garden::bench::benchPlayerName(i), 0);
                page_recording::runPage(services, page, operationOf(request));
                floorRequests[request].push_back(floor->add(recorder->calls));
                if (i == 0) {
                    std::cerr << "The calls of one request on " << engineName(engine) << " ("
                              << requestName(request) << "):\n"
                              << describe(*recorder);
                }
            }
        }
        database->resetGardens(kPlayers);
    }
};

FloorSetup& floorSetup(Engine engine) {
    static std::map<Engine, std::unique_ptr<FloorSetup>> setups;
    auto& setup = setups[engine];
    if (!setup) {
        setup = std::make_unique<FloorSetup>(engine);
    }
    return *setup;
}

void componentRequest(benchmark::State& state, Engine engine, Request request) {
    auto& setup = floorSetup(engine);
    setup.database->resetGardens(kPlayers);
    long long i = 0;
    for (auto _ : state) {
        if (request == Request::Care && i == kPlayers * kBeds) {
            // Every bed of every player has been cared for: give them needs again.
            state.PauseTiming();
            setup.database->resetGardens(kPlayers);
            i = 0;
            state.ResumeTiming();
        }
        const int bed = static_cast<int>((i / kPlayers) % kBeds);
        if (!runComponent(state, setup.pooled, setup.database->connectionString(), request,
                          garden::bench::benchPlayerName(i % kPlayers), bed)) {
            break;
        }
        ++i;
    }
}

void floorRequest(benchmark::State& state, Engine engine, Request request) {
    auto& setup = floorSetup(engine);
    const auto& requests = setup.floorRequests.at(request);
    std::size_t i = 0;
    for (auto _ : state) {
        setup.floor->run(requests[i++ % requests.size()]);
    }
}

// The drawing alone: the garden view a request without action or a visit writes (27 script calls),
// from a record and a row read once; the part of the component's work that no SQL stands for.
void drawing(benchmark::State& state) {
    auto& setup = floorSetup(Engine::Sqlite);
    store::GardenStoreEngines engines;
    Connection connection(&engines);
    connection.open(Value::text(setup.database->connectionString()), Transaction::Read);
    Recordset row;
    row.open(sql::selectForAction(Value::text(garden::bench::benchPlayerName(0))), connection,
             cursor::kStatic, lock::kOptimistic);
    const GardenRecord record = GardenRecord::parse(row.field("hua"));
    std::vector<SkippedStep> skipped;
    Resume go(skipped);
    for (auto _ : state) {
        auto page = std::make_shared<page_recording::RecordedPage>();
        PageContext context;
        context.bind(page);
        writeGardenView(go, context, record, row);
        benchmark::DoNotOptimize(page->body().size());
    }
    if (!skipped.empty()) {
        state.SkipWithError("the drawing skipped a step");
    }
    row.close();
    connection.close();
}

// A garden request without action for players drawn across the whole table.
void scaleRequest(benchmark::State& state, Engine engine, long long players) {
    static std::map<std::pair<Engine, long long>, std::unique_ptr<BenchDatabase>> databases;
    auto& database = databases[{engine, players}];
    if (!database) {
        database = keptDatabase(engine, players);
    }
    static auto pooled = pooledServices();
    unsigned long long next = 12345;
    for (auto _ : state) {
        next = next * 6364136223846793005ULL + 1442695040888963407ULL;  // a fixed pseudo-random walk
        const auto player = static_cast<long long>((next >> 33) % static_cast<unsigned long long>(players));
        if (!runComponent(state, pooled, database->connectionString(), Request::WithoutAction,
                          garden::bench::benchPlayerName(player), 0)) {
            break;
        }
    }
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

struct Goal {
    Engine engine;
    Request request;
    double ratio;
};
// In-process, through the component on a pooled connection, against the floor of its SQL.
const Goal kGoals[] = {
    {Engine::Sqlite, Request::WithoutAction, 2.0}, {Engine::Sqlite, Request::Care, 1.5},
    {Engine::Sqlite, Request::Visit, 2.0},         {Engine::Postgres, Request::WithoutAction, 2.0},
    {Engine::Postgres, Request::Care, 2.0},        {Engine::Postgres, Request::Visit, 2.0}};

// Keeps each benchmark's time (the median when repeated) and prints the ratios at the end.
class RatioReporter final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Iteration || median) {
                auto& kept = times_[run.run_name.function_name];
                if (median || !kept.fromMedian) {
                    kept = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), median};
                }
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nFloor and component, %s times in µs (real time; CPU time, which a loaded machine "
            "disturbs less, in brackets):\n",
            anyMedian() ? "median" : "one run's");
        std::printf("%-9s %-16s %18s %18s %16s %6s\n", "engine", "request", "floor", "component", "ratio",
                    "goal");
        for (const auto& [engine, request, goal] : kGoals) {
            const std::string floorName =
                std::string("floor/") + engineName(engine) + "/" + requestName(request);
            const std::string componentName =
                std::string("component/") + engineName(engine) + "/" + requestName(request);
            const double floor = time(floorName);
            const double component = time(componentName);
            const double floorCpu = time(floorName, true);
            const double componentCpu = time(componentName, true);
            if (floor > 0 && component > 0 && floorCpu > 0) {
                std::printf("%-9s %-16s %7.2f (%7.2f) %7.2f (%7.2f) %5.2fx (%5.2fx) %5.1fx\n",
                            engineName(engine), requestName(request), floor, floorCpu, component,
                            componentCpu, component / floor, componentCpu / floorCpu, goal);
            }
        }
        if (const double drawn = time("drawing/garden view"); drawn > 0) {
            std::printf(
                "\nThe drawing alone (27 script calls, no SQL): %.2f µs; a request without action or a visit "
                "draws once\n",
                drawn);
        }
        for (Engine engine : {Engine::Sqlite, Engine::Postgres}) {
            const double small = time(std::string("scale/") + engineName(engine) + "/players:10000");
            const double large = time(std::string("scale/") + engineName(engine) + "/players:1000000");
            if (small > 0 && large > 0) {
                std::printf(
                    "\nGarden request without action on %s, 1,000,000 players against 10,000: %.2fx the "
                    "throughput (goal 0.9x or more)\n",
                    engineName(engine), small / large);
            }
        }
    }

  private:
    struct Kept {
        double real = 0;  // µs, the benchmarks' unit
        double cpu = 0;
        bool fromMedian = false;
    };
    double time(const std::string& name, bool cpu = false) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : (cpu ? it->second.cpu : it->second.real);
    }
    bool anyMedian() const {
        for (const auto& [name, kept] : times_) {
            if (kept.fromMedian) {
                return true;
            }
        }
        return false;
    }
    std::map<std::string, Kept> times_;
};

// Floor and component of each request one after the other; the run interleaves them at random.
void registerBenchmarks(Engine engine) {
    const std::string on = std::string("/") + engineName(engine) + "/";
    if (engine == Engine::Sqlite) {
        benchmark::RegisterBenchmark("drawing/garden view", drawing)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (Request request : {Request::WithoutAction, Request::Care, Request::Visit}) {
        benchmark::RegisterBenchmark(
            (std::string("floor") + on + requestName(request)).c_str(),
            [engine, request](benchmark::State& state) { floorRequest(state, engine, request); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(
            (std::string("component") + on + requestName(request)).c_str(),
            [engine, request](benchmark::State& state) { componentRequest(state, engine, request); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (long long players : {10'000LL, 1'000'000LL}) {
        benchmark::RegisterBenchmark(
            ("scale" + on + "players:" + std::to_string(players)).c_str(),
            [engine, players](benchmark::State& state) { scaleRequest(state, engine, players); })
            ->MinWarmUpTime(2)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Side by side in one run: repeated, in random order, unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=3";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    bool given = false;
    for (int i = 1; i < argc; ++i) {
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    }
    if (!given) {
        args.insert(args.begin() + 1, {repetitions.data(), interleave.data(), aggregates.data()});
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    const char* durability = std::getenv("GARDEN_BENCH_SQLITE_DURABILITY");  // NOLINT(concurrency-mt-unsafe)
    if (durability != nullptr && std::string(durability) == "relaxed") {
        store::setSqliteDurability(store::Durability::Relaxed);
    } else if (durability != nullptr && std::string(durability) != "full") {
        std::cerr << "GARDEN_BENCH_SQLITE_DURABILITY is full or relaxed, not '" << durability << "'\n";
        return 2;
    }
    std::cout << "SQLite durability: "
              << (store::sqliteDurability() == store::Durability::Full ? "full (synchronous=FULL)"
                                                                       : "relaxed (synchronous=NORMAL)")
              << "\n";
    registerBenchmarks(Engine::Sqlite);
    if (!postgresServer().empty()) {
        registerBenchmarks(Engine::Postgres);
    } else {
        std::cerr << "GARDEN_BENCH_POSTGRES is not set: PostgreSQL is left out (tools/dev bench starts a "
                     "throwaway server and sets it)\n";
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
