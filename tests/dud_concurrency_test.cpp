// Many simultaneous requests of one player, in threads and in processes, against one SQLite file:
// every action and every charge counts exactly once, as if the requests had run one after the other.

#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/garden_action_fixture.h"

namespace garden::testing {
namespace {

// The mix each worker posts, in turn: sowing (one seed, 1000 silver), seed collection on a bed that
// is not ripe (three seeds, 2000 silver), care on an empty bed and harvest of a seedling (1000 silver
// each, nothing else), and a request without action (free).
struct Action {
    const char* actid;
    const char* flowerid;
    int seeds;
    int silver;
};
constexpr Action kMix[] = {
    {"7", "3", -1, 1000}, {"6", "20", 3, 2000}, {"1", "24", 0, 1000}, {"5", "3", 0, 1000}, {"0", "0", 0, 0}};
constexpr int kMixSize = sizeof kMix / sizeof kMix[0];

class ConcurrencyTest : public GardenActionTest {
  protected:
    static constexpr int kWorkers = 4;
    static constexpr int kRequestsPerWorker = 30;

    // One worker's requests; returns false when any request failed.
    static bool runWorker(const std::string& connectionString, int worker) {
        bool ok = true;
        for (int i = 0; i < kRequestsPerWorker; ++i) {
            const Action& a = kMix[(worker + i) % kMixSize];
            PageRun r(connectionString);
            r.session(kPlayer).now(kNow).form("actid", a.actid).form("flowerid", a.flowerid);
            ok = r.dud().status.ok() && ok;
        }
        return ok;
    }

    void expectSerialResult(int workers) {
        std::int64_t seeds = 1000;
        std::int64_t spent = 0;
        for (int w = 0; w < workers; ++w) {
            for (int i = 0; i < kRequestsPerWorker; ++i) {
                seeds += kMix[(w + i) % kMixSize].seeds;
                spent += kMix[(w + i) % kMixSize].silver;
            }
        }
        const auto pieces = bedsOf(storedGarden());
        ASSERT_EQ(pieces.size(), 25u) << "the garden is still well formed";
        EXPECT_EQ(storedGarden().substr(0, storedGarden().find('|')), std::to_string(seeds));
        EXPECT_EQ(silver(), 10'000'000 - spent);
        EXPECT_TRUE(storedItems().isNull() || storedItems().equalsText(""));
    }

    void SetUp() override {
        GardenActionTest::SetUp();
        if (passedOver()) {
            return;
        }
        db.exec("update 用户 set 银两=10000000");
        plant("1000", {{20, "50;1;0"}});
    }
};

TEST_P(ConcurrencyTest, RequestsInThreadsCountExactlyOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            if (!runWorker(db.connectionString(), w)) {
                ++failures;
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures, 0);
    expectSerialResult(kWorkers);
}

TEST_P(ConcurrencyTest, RequestsInProcessesCountExactlyOnce) {
    std::vector<pid_t> children;
    for (int w = 0; w < kWorkers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            _exit(runWorker(db.connectionString(), w) ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    expectSerialResult(kWorkers);
}

GARDEN_ON_EACH_ENGINE(ConcurrencyTest);

}  // namespace
}  // namespace garden::testing
