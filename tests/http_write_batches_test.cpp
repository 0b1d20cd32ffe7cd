// The host's writes to a SQLite file go through the file's one writer: each is counted in a batch,
// and requests that arrive together share a commit.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

// The sum of the write batch histogram: the write requests the writer has run.
long batchedWrites(unsigned short port) {
    HttpClient client(port);
    const HttpReply metrics = client.get("/metrics");
    EXPECT_EQ(metrics.status, 200);
    const std::string key = "\ngarden_write_batch_size_sum ";
    const auto at = metrics.body.find(key);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no batch sizes in /metrics";
        return -1;
    }
    return std::stol(metrics.body.substr(at + key.size()));
}

TEST(HttpWriteBatches, EveryGardenRequestOfManyPlayersIsOneJobOfTheWriter) {
    TestHost host;
    constexpr int kPlayers = 6;
    constexpr int kEach = 12;
    std::vector<std::string> cookies;
    for (int i = 0; i < kPlayers; ++i) {
        cookies.push_back(signUp(host.port(), "batcher" + std::to_string(i)));
    }
    const long before = batchedWrites(host.port());
    std::vector<std::thread> players;
    std::vector<int> answered(kPlayers, 0);
    for (int i = 0; i < kPlayers; ++i) {
        players.emplace_back([&, i] {
            HttpClient client(host.port());
            for (int n = 0; n < kEach; ++n) {
                answered[static_cast<std::size_t>(i)] +=
                    client.post("/garden/show.asp", "", cookies[static_cast<std::size_t>(i)]).status == 200
                        ? 1
                        : 0;
            }
        });
    }
    for (auto& player : players) {
        player.join();
    }
    for (int i = 0; i < kPlayers; ++i) {
        EXPECT_EQ(answered[static_cast<std::size_t>(i)], kEach) << "player " << i;
    }
    EXPECT_EQ(batchedWrites(host.port()) - before, kPlayers * kEach);
}

}  // namespace
}  // namespace garden::testing
