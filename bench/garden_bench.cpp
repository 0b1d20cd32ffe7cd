// Benchmarks of the component on a real SQLite file: the item-list merge, a visit, and a garden
// request without action and with a care action.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "page_recording/page_request.h"
#include "store/connection_pool.h"
#include "store/engines.h"

namespace {

using namespace garden;

// Builds the starting garden text: a header, then 25 beds of which only bed 0 gets non-zero
// fields, and a trailing separator.
std::string freshGarden() {
    std::string text = "3|2026-12-12 10:00:00";
    for (int bed = 0; bed < 25; ++bed) {
        text += bed == 0 ? "|50;1;2" : "|0;0;0";
    }
    return text + "|";
}

// A database of 1000 players in a temporary folder.
struct BenchDatabase {
    // Names the folder after the process id, so two runs at once use different files; the player
    // is added only when missing, but the garden is always set again, so an existing file still
    // starts fresh.
    BenchDatabase() {
        folder = std::filesystem::temp_directory_path() / ("garden-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "players.db").string();
        auto admin = store::openPlayerAdmin(path, true);
        admin->createTables();
        for (int i = 0; i < 1000; ++i) {
            const std::string name = "player" + std::to_string(i);
            if (!admin->readPlayer(name)) {
                admin->addPlayer({name, 1'000'000'000, false, 0});
            }
            admin->setGarden(name, Value::text(freshGarden()));
        }
    }
    ~BenchDatabase() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    std::string path;
};

// A function-local static, so the 1000 players are written once, on the first page benchmark, and
// shared by all page benchmarks.
BenchDatabase& database() {
    static BenchDatabase db;
    return db;
}

// For range 3 the list is "item0|0;item1|1;item2|2;" and the merged name is item1 (3 / 2), an
// entry already in the list.
void BM_ItemListMerge(benchmark::State& state) {
    std::string list;
    for (int i = 0; i < state.range(0); ++i) {
        list += "item" + std::to_string(i) + "|" + std::to_string(i) + ";";
    }
    myhua component(ComponentServices{});
    for (auto _ : state) {
        // These values are rebuilt inside the timed loop, so their construction is part of each
        // measured iteration.
        Value data = Value::text(list);
        Value name = Value::text("item" + std::to_string(state.range(0) / 2));
        Value quantity = Value::integer(1);
        Value result;
        benchmark::DoNotOptimize(component.add(data, name, quantity, result));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ItemListMerge)->Arg(1)->Arg(10)->Arg(25);

void runPageLoop(benchmark::State& state, page_recording::PageOperation operation, const char* actid) {
    auto& db = database();
    ComponentServices services;
    // Argument 0: a SQLite connection opened per request; 1: connections from the host's pool.
    const bool pooled = state.range(0) == 1;
    services.store = std::make_shared<store::GardenStoreEngines>();
    if (pooled) {
        services.store = store::PooledStoreEngines::create(services.store, 4);
    }
    state.SetLabel(pooled ? "pooled connection" : "connection per request");
    services.clock = std::make_shared<SetClock>(*parseTickTime("2026-12-12 10:00:30"));
    // Cycles through the players 0 to 999, one per iteration, so consecutive requests touch
    // different rows.
    int i = 0;
    for (auto _ : state) {
        auto page = std::make_shared<page_recording::RecordedPage>();
        const std::string name = "player" + std::to_string(i++ % 1000);
        page->setApplicationValue("dova_usermdb", Value::text(db.path));
        page->setSessionValue("dova_name", Value::text(name));
        page->addQueryField("toname", name);
        // The care action always names bed 0, the only bed freshGarden fills.
        if (actid != nullptr) {
            page->addFormField("actid", actid);
            page->addFormField("flowerid", "0");
        }
        // The outcome is not checked, so a failed request still counts as a timed iteration.
        auto outcome = page_recording::runPage(services, page, operation);
        benchmark::DoNotOptimize(outcome);
        benchmark::DoNotOptimize(page->body().size());
    }
}

void BM_Visit(benchmark::State& state) {
    runPageLoop(state, page_recording::PageOperation::Show, nullptr);
}
// Each request benchmark runs twice: argument 0 opens a connection per request, argument 1 uses
// the pool of four.
BENCHMARK(BM_Visit)->Arg(0)->Arg(1);

void BM_GardenWithoutAction(benchmark::State& state) {
    runPageLoop(state, page_recording::PageOperation::Dud, nullptr);
}
BENCHMARK(BM_GardenWithoutAction)->Arg(0)->Arg(1);

void BM_GardenCareAction(benchmark::State& state) {
    runPageLoop(state, page_recording::PageOperation::Dud, "3");
}
BENCHMARK(BM_GardenCareAction)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
