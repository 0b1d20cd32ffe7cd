// The purse page (/garden/purse): JSON whatever bytes the player's item list holds.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

namespace garden::testing {
namespace {

// Each test gets its own TestHost. port() is the port that test's host listens on.
class Purse : public ::testing::Test {
  protected:
    TestHost host;
    unsigned short port() { return host.port(); }
};

TEST_F(Purse, IsJsonWhateverBytesTheItemListHolds) {
    // signUp returns the session cookie of the new player "collector", which the requests below
    // send.
    const std::string cookie = signUp(port(), "collector");
    HttpClient client(port());
    // In the stored text each entry is written as name|count;. Each ill-formed byte run must come
    // back as EF BF BD, the UTF-8 form of U+FFFD, so the page still parses as JSON. A cut sequence
    // yields one replacement, while the encoded surrogate yields one per byte.
    struct Case {
        std::string stored;
        std::vector<std::string> names;
    } cases[] = {
        {"烈焰|2;", {"烈焰"}},
        {"bad\xFFname|1;", {"bad\xEF\xBF\xBDname"}},
        {"\xC3|3;冰雪|1;", {"\xEF\xBF\xBD", "冰雪"}},                     // a cut two-byte sequence
        {"\xED\xA0\x80x|4;", {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"}},  // an encoded surrogate
        {"\xE7\x83|1;", {"\xEF\xBF\xBD"}},                                // a cut three-byte sequence
    };
    for (const Case& c : cases) {
        // Each case overwrites the whole item list, so no case sees an earlier case's items.
        host.database().setItems("collector", Value::text(c.stored));
        const HttpReply purse = client.get("/garden/purse", cookie);
        ASSERT_EQ(purse.status, 200);
        boost::system::error_code ec;
        // Parsing into an error code rather than throwing lets the assertion print the body that
        // failed.
        const boost::json::value json = boost::json::parse(purse.body, ec);
        ASSERT_FALSE(ec) << "not JSON: " << ec.message() << "\n" << purse.body;
        const auto& items = json.at("items").as_array();
        ASSERT_EQ(items.size(), c.names.size()) << purse.body;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].at("name").as_string(), c.names[i]) << purse.body;
        }
    }
}

}  // namespace
}  // namespace garden::testing
