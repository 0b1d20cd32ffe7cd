// Where a request ends and which page it reaches: HTTP/1.1's message-length rules, HEAD, and
// paths whose escapes would change the route.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_host.h"
#include "web/http_framing.h"

namespace garden::testing {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// How many responses a connection's bytes hold: their status lines.
std::size_t answersIn(const std::string& text) {
    // Each response begins with a status line, so the number of matches counts the answers on a
    // connection. A body that itself held such a line would count too. The framing tests below
    // expect exactly one, meaning any request hidden behind a refused one was never answered.
    static const std::regex statusLine("HTTP/1\\.1 [1-5][0-9][0-9] ");
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), statusLine), std::sregex_iterator()));
}

// The silver column is read as a number so it can be compared with the 50000 set in options(). A
// paid actid=8 brings it to 49000, so an unchanged value shows that no hidden action ran.
std::int64_t silverOf(TestDatabase& db, const std::string& name) {
    return static_cast<std::int64_t>(db.player(name).silver.toNumber());
}

// Builds a bare POST to /healthz with no body; version is 11 for HTTP/1.1 and 10 for HTTP/1.0.
// Fields are inserted, not set, so a name given twice stays as two fields, which the
// duplicate-Host and two-field Transfer-Encoding cases depend on.
web::HttpRequest requestWith(unsigned version,
                             const std::vector<std::pair<std::string, std::string>>& fields) {
    web::HttpRequest request{web::http::verb::post, "/healthz", version};
    for (const auto& [name, value] : fields) {
        request.insert(name, value);
    }
    return request;
}

// The rules on a header as the parser gives it, one case per rule and per way round it: the
// status of the refusal, or 0 for a header that may be taken as it is.
TEST(FramingFault, RefusesEveryHeaderWhoseEndTwoReadersCouldSeeDifferently) {
    // status holds the expected refusal code, or 0 where framingFault should find nothing. With
    // "gzip" alone the expected answer is 400, since no body end can be found. With "gzip,
    // chunked" the end is known but the coding is unsupported, hence 501.
    struct Case {
        std::string name;
        unsigned version;
        std::vector<std::pair<std::string, std::string>> fields;
        unsigned status;
    } cases[] = {
        {"one Host", 11, {{"Host", "x"}}, 0},
        {"one Host and a length", 11, {{"Host", "x"}, {"Content-Length", "5"}}, 0},
        {"HTTP/1.0 without Host", 10, {}, 0},
        {"HTTP/1.1 without Host", 11, {{"Content-Length", "0"}}, 400},
        {"two Host fields", 11, {{"Host", "x"}, {"Host", "y"}}, 400},
        {"two Host fields on HTTP/1.0", 10, {{"Host", "x"}, {"Host", "x"}}, 400},
        {"chunked", 11, {{"Host", "x"}, {"Transfer-Encoding", "chunked"}}, 0},
        {"chunked in capitals", 11, {{"Host", "x"}, {"Transfer-Encoding", "ChUnKeD"}}, 0},
        {"chunked among blanks and empty elements",
         11,
         {{"Host", "x"}, {"Transfer-Encoding", " ,\tchunked\t, "}},
         0},
        {"chunked on HTTP/1.0", 10, {{"Host", "x"}, {"Transfer-Encoding", "chunked"}}, 400},
        {"chunked and a length",
         11,
         {{"Host", "x"}, {"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}},
         400},
        {"a length and chunked",
         11,
         {{"Host", "x"}, {"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}},
         400},
        {"a coding that is not chunked", 11, {{"Host", "x"}, {"Transfer-Encoding", "gzip"}}, 400},
        {"a name close to chunked", 11, {{"Host", "x"}, {"Transfer-Encoding", "xchunked"}}, 400},
        {"an empty coding list", 11, {{"Host", "x"}, {"Transfer-Encoding", ","}}, 400},
        {"an empty field", 11, {{"Host", "x"}, {"Transfer-Encoding", ""}}, 400},
        {"chunked not last", 11, {{"Host", "x"}, {"Transfer-Encoding", "chunked, identity"}}, 400},
        {"chunked not last, in two fields",
         11,
         {{"Host", "x"}, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "identity"}},
         400},
        {"chunked twice", 11, {{"Host", "x"}, {"Transfer-Encoding", "chunked, chunked"}}, 400},
        {"chunked twice, in two fields",
         11,
         {{"Host", "x"}, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "CHUNKED"}},
         400},
        {"chunked after another coding", 11, {{"Host", "x"}, {"Transfer-Encoding", "gzip, chunked"}}, 501},
        {"chunked after another coding, in two fields",
         11,
         {{"Host", "x"}, {"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}},
         501},
    };
    // framingFault gives an optional fault; an empty one maps to 0 so it can be compared with the
    // cases' expected status.
    for (const Case& c : cases) {
        const auto fault = web::framingFault(requestWith(c.version, c.fields));
        EXPECT_EQ(fault ? static_cast<unsigned>(fault->status) : 0u, c.status) << c.name;
        if (fault) {
            // Every refusal must carry a message for the error page, not just a status.
            EXPECT_FALSE(fault->message.empty()) << c.name;
        }
    }
}

// The elements of each field are split on commas, trimmed of blanks and tabs, and lowercased, and
// empty ones are dropped. The fields are joined in order, so {" a ,\tb\t", "C"} gives a, b, c and
// {",,", ""} gives nothing.
TEST(FramingFault, TransferCodingsAreTheElementsOfEveryFieldInOrderInLowerCase) {
    struct Case {
        std::vector<std::string> fields;
        std::vector<std::string> codings;
    } cases[] = {
        {{}, {}},
        {{"chunked"}, {"chunked"}},
        {{"GZip, Chunked"}, {"gzip", "chunked"}},
        {{" a ,\tb\t", "C"}, {"a", "b", "c"}},
        {{",,", ""}, {}},
        {{"x,", ",y"}, {"x", "y"}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> fields;
        for (const std::string& value : c.fields) {
            fields.emplace_back("Transfer-Encoding", value);
        }
        EXPECT_EQ(web::transferCodings(requestWith(11, fields)), c.codings)
            << ::testing::PrintToString(c.fields);
    }
}

TEST(FramingFault, MoreHeaderFieldsThanTheCapGet431) {
    // The cap is 100 fields, so 100 passes and 101 is refused; 0 and 20000 check both ends of the
    // range.
    for (const std::size_t fields : {0u, 1u, 99u, 100u, 101u, 20000u}) {
        web::HttpRequest request{web::http::verb::get, "/", 11};
        for (std::size_t i = 0; i < fields; ++i) {
            request.insert("a", "b");
        }
        const auto fault = web::fieldCountFault(request, 100);
        EXPECT_EQ(fault.has_value(), fields > 100) << fields;
        if (fault) {
            EXPECT_EQ(fault->status, web::http::status::request_header_fields_too_large) << fields;
        }
    }
}

// Targets as RFC 9112 section 3.2 has them: the page sees the origin form, and an absolute form's
// authority is the Host.
TEST(FramingFault, AbsoluteFormTargetsBecomeTheirPathAndQueryWithTheirHost) {
    // pageTarget and host are what the page should see after the rewrite; status 0 means the
    // target was taken.
    struct Case {
        web::http::verb method;
        std::string target;
        unsigned status;  // 0: taken
        std::string pageTarget;
        std::string host;
    } cases[] = {
        {web::http::verb::get, "/garden/?a=b", 0, "/garden/?a=b", "sent"},
        {web::http::verb::get, "http://example.org/garden/?a=b", 0, "/garden/?a=b", "example.org"},
        {web::http::verb::get, "HTTP://Example.org:8080/x", 0, "/x", "Example.org:8080"},
        {web::http::verb::get, "https://[::1]:8443", 0, "/", "[::1]:8443"},
        {web::http::verb::get, "http://h?q=1", 0, "/?q=1", "h"},
        {web::http::verb::post, "http://h/login", 0, "/login", "h"},
        {web::http::verb::options, "*", 0, "*", "sent"},
        {web::http::verb::get, "*", 400, "", ""},
        {web::http::verb::get, "ftp://h/x", 400, "", ""},
        {web::http::verb::get, "http:///x", 400, "", ""},
        {web::http::verb::get, "http://user:pw@h/x", 400, "", ""},
        {web::http::verb::get, "garden/", 400, "", ""},
    };
    for (const Case& c : cases) {
        web::HttpRequest request{c.method, c.target, 11};
        // Host starts as "sent" so each case shows whether the absolute form's authority replaced
        // it or the origin form kept it.
        request.set(web::http::field::host, "sent");
        const auto fault = web::takeOriginForm(request);
        EXPECT_EQ(fault ? static_cast<unsigned>(fault->status) : 0u, c.status) << c.target;
        if (!fault) {
            EXPECT_EQ(std::string(request.target()), c.pageTarget) << c.target;
            EXPECT_EQ(std::string(request[web::http::field::host]), c.host) << c.target;
            EXPECT_EQ(request.count(web::http::field::host), 1u) << c.target;
        }
    }
    // Only the asterisk form of OPTIONS asks about the server itself. The table shows that "*" on
    // GET is refused with 400.
    EXPECT_TRUE(web::asksAboutTheServer(web::HttpRequest{web::http::verb::options, "*", 11}));
    EXPECT_FALSE(web::asksAboutTheServer(web::HttpRequest{web::http::verb::options, "/", 11}));
}

// A single 100-continue on HTTP/1.1, trimmed and in any case, asks for an interim reply. On
// HTTP/1.0 that same value is ignored as none, while any other value, an empty one or a second
// field makes the expectation unknown.
TEST(FramingFault, OnlyAHundredContinueIsAnExpectationTheServerMeets) {
    struct Case {
        unsigned version;
        std::vector<std::string> values;
        web::Expectation expected;
    } cases[] = {
        {11, {}, web::Expectation::none},
        {11, {"100-continue"}, web::Expectation::interimReply},
        {11, {" 100-Continue "}, web::Expectation::interimReply},
        {10, {"100-continue"}, web::Expectation::none},
        {11, {"200-ok"}, web::Expectation::unknown},
        {10, {"200-ok"}, web::Expectation::unknown},
        {11, {"100-continue", "x"}, web::Expectation::unknown},
        {11, {""}, web::Expectation::unknown},
    };
    for (const Case& c : cases) {
        web::HttpRequest request{web::http::verb::post, "/", c.version};
        for (const std::string& value : c.values) {
            request.insert(web::http::field::expect, value);
        }
        EXPECT_EQ(web::expectationOf(request), c.expected) << ::testing::PrintToString(c.values);
    }
}

class HttpFraming : public ::testing::Test {
  protected:
    // startingSilver 50000 is the baseline the silverOf checks compare against.
    static web::ServeOptions options() {
        web::ServeOptions o;
        o.startingSilver = 50000;
        o.limits.bodyBytes = 4096;
        // The hidden requests sent in the open ask for no close, so their connection ends only
        // when the server closes it. The 2-second idle timeout lets that happen inside the
        // 5-second waits of readUntilClosed.
        o.limits.idleTimeout = 2s;
        o.limits.requestTimeout = 2s;
        return o;
    }
    TestHost host{options()};
    unsigned short port() { return host.port(); }
};

// A request whose length two readers could see differently gets an error and the connection
// closes, so that a request hidden in it never runs: here a paid garden action and a logout.
TEST_F(HttpFraming, AmbiguousMessageLengthsAreRefusedAndWhatHidesBehindThemNeverRuns) {
    const std::string cookie = signUp(port(), "target");
    const std::string action = "actid=8";
    // Two requests for the same signed-up player: a paid garden action whose Content-Length covers
    // exactly "actid=8", then a logout. If either ran, the garden, the silver or the cookie would
    // change.
    const std::string hidden = "POST /garden/show.asp HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
                               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                               std::to_string(action.size()) + "\r\n\r\n" + action +
                               "POST /logout HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
                               "\r\nContent-Length: 0\r\n\r\n";
    struct Case {
        std::string name;
        std::string head;  // the outer request's header lines, up to the blank line
        std::string body;  // what the outer request sends before the hidden requests
        std::string status;
    } cases[] = {
        {"a coding that is not chunked, no length", "Transfer-Encoding: gzip\r\n", "", "400"},
        {"a coding that is not chunked, in capitals", "Transfer-Encoding: GZIP\r\n", "", "400"},
        {"an unknown coding name close to chunked", "Transfer-Encoding: xchunked\r\n", "", "400"},
        {"chunked not last, with a length", "Transfer-Encoding: chunked, identity\r\nContent-Length: 0\r\n",
         "", "400"},
        {"chunked not last, in two fields", "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n",
         "0\r\n\r\n", "400"},
        {"chunked twice in one field", "Transfer-Encoding: chunked, chunked\r\n", "0\r\n\r\n", "400"},
        {"chunked after another coding", "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", "501"},
        {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n", "400"},
        {"a length and chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n", "400"},
        {"a length and an empty coding list", "Content-Length: 0\r\nTransfer-Encoding: ,\r\n", "", "400"},
        {"two Host fields", "Host: y\r\nContent-Length: 0\r\n", "", "400"},
        {"a folded Transfer-Encoding", "Transfer-Encoding: gzip\r\n ,chunked\r\nContent-Length: 0\r\n", "",
         "400"},
        {"a coding folded onto a length", "Content-Length: 0\r\nTransfer-Encoding:\r\n chunked\r\n", "",
         "400"},
    };
    // The outer request, its body and both hidden requests go out in one send. The server must
    // answer once and close, rather than take the trailing bytes as further requests.
    for (const Case& c : cases) {
        RawConnection raw(port());
        raw.send("POST /healthz HTTP/1.1\r\nHost: x\r\n" + c.head + "\r\n" + c.body + hidden);
        const auto reply = raw.readUntilClosed(5s);
        ASSERT_TRUE(reply) << c.name << ": the connection stayed open";
        EXPECT_TRUE(reply->starts_with("HTTP/1.1 " + c.status)) << c.name << ": " << reply->substr(0, 60);
        EXPECT_EQ(answersIn(*reply), 1u) << c.name << ": more than one answer\n" << *reply;
    }
    // The same without Host, and as HTTP/1.0 with a coding: a 400 each.
    for (const std::string& outer :
         {std::string("GET /healthz HTTP/1.1\r\nContent-Length: 0\r\n\r\n"),
          std::string("POST /healthz HTTP/1.0\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")}) {
        RawConnection raw(port());
        raw.send(outer + hidden);
        const auto reply = raw.readUntilClosed(5s);
        ASSERT_TRUE(reply) << outer;
        EXPECT_TRUE(reply->starts_with("HTTP/1.1 400")) << outer << reply->substr(0, 60);
        EXPECT_EQ(answersIn(*reply), 1u) << *reply;
    }

    // A null garden, unchanged silver and a cookie that still reaches /garden/ show that neither
    // the action nor the logout ran.
    EXPECT_TRUE(host.database().player("target").garden.isNull());
    EXPECT_EQ(silverOf(host.database(), "target"), 50000);
    HttpClient client(port());
    EXPECT_EQ(client.get("/garden/", cookie).status, 200) << "the hidden logout ran";

    // The hidden requests do run when sent in the open: the probe itself works.
    RawConnection open(port());
    open.send(hidden);
    const std::string answers = open.readUntilClosed(5s).value_or("");
    EXPECT_EQ(answersIn(answers), 2u) << answers;
    EXPECT_EQ(silverOf(host.database(), "target"), 49000);
}

TEST_F(HttpFraming, AChunkedBodyAloneIsStillRead) {
    const std::string cookie = signUp(port(), "chunky");
    RawConnection raw(port());
    // The chunk size 7 is hex for the length of "actid=8", and the zero chunk ends the body.
    // "Chunked" in mixed case must still be taken as chunked.
    raw.send("POST /garden/show.asp HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
             "\r\nContent-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: Chunked\r\n"
             "Connection: close\r\n\r\n7\r\nactid=8\r\n0\r\n\r\n");
    const auto reply = raw.readUntilClosed(5s);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 200")) << reply->substr(0, 60);
    // The drop to 49000 proves the chunked body reached the action and was not just accepted.
    EXPECT_EQ(silverOf(host.database(), "chunky"), 49000);
}

TEST_F(HttpFraming, HeadAnswersWithTheHeaderOfGetAndNoBody) {
    const std::string cookie = signUp(port(), "header");
    HttpClient client(port());
    // Each target is fetched with GET first, so the HEAD answer's Content-Length can be checked
    // against the real body size.
    for (const std::string target : {"/healthz", "/static/garden.css", "/garden/show.asp", "/login"}) {
        const HttpReply get = client.get(target, cookie);
        ASSERT_EQ(get.status, 200) << target;
        RawConnection raw(port());
        // HEAD and then GET on one connection: a body after the HEAD answer would be read as the
        // start of the second answer.
        std::string requests = "HEAD " + target;
        requests += " HTTP/1.1\r\nHost: x\r\nCookie: " + cookie;
        requests += "\r\n\r\nGET " + target;
        requests += " HTTP/1.1\r\nHost: x\r\nCookie: " + cookie;
        requests += "\r\nConnection: close\r\n\r\n";
        raw.send(requests);
        const std::string both = raw.readUntilClosed(5s).value_or("");
        // The first blank line ends the HEAD answer's header. Everything after it must start with
        // the GET answer's status line, so any HEAD body would break starts_with here.
        const auto headEnd = both.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos) << target << ": " << both;
        const std::string head = both.substr(0, headEnd + 4);
        const std::string rest = both.substr(headEnd + 4);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << target << ": " << head;
        EXPECT_TRUE(contains(head, "Content-Length: " + std::to_string(get.body.size()) + "\r\n"))
            << target << ": " << head;
        EXPECT_TRUE(rest.starts_with("HTTP/1.1 200")) << target << ": the HEAD answer had a body\n"
                                                      << rest.substr(0, 80);
        // The GET answer ends the stream because it asked to close, so its body is the tail of
        // what was read.
        EXPECT_TRUE(rest.ends_with(get.body)) << target;
    }
    // HEAD draws the garden and changes nothing.
    EXPECT_TRUE(host.database().player("header").garden.isNull());
    EXPECT_EQ(silverOf(host.database(), "header"), 50000);
    // A page that answers POST only still says which methods it takes.
    RawConnection raw(port());
    // /logout takes only POST, so HEAD gets 405 with an Allow header. The answer ends right after
    // the header's blank line, with no body.
    raw.send("HEAD /logout HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string refused = raw.readUntilClosed(5s).value_or("");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 405")) << refused;
    EXPECT_TRUE(contains(refused, "Allow: POST\r\n")) << refused;
    EXPECT_TRUE(refused.ends_with("\r\n\r\n")) << refused;
}

TEST_F(HttpFraming, AnEscapedSlashIsNoPathSeparator) {
    const std::string cookie = signUp(port(), "router");
    HttpClient client(port());
    struct Case {
        std::string target;
        int status;
    } cases[] = {
        {"/garden/show.asp", 200},     {"/garden%2fshow.asp", 404},     {"/garden%2Fshow.asp", 404},
        {"/garden%2F", 404},           {"/static%2Fgarden.css", 404},   {"/static/garden.css", 200},
        {"/garden/look.asp%2F", 404},  {"/%2Fgarden/show.asp", 404},    {"/garden/%73how.asp", 200},
        {"/garden%252Fshow.asp", 404}, {"/garden/show.asp%3Fa=b", 404}, {"/garden/show.asp/", 404},
    };
    for (const Case& c : cases) {
        const HttpReply reply = client.get(c.target, cookie);
        EXPECT_EQ(reply.status, c.status) << c.target;
        // A 404 must not have drawn the game page, whose scripts call parent functions.
        if (c.status == 404) {
            EXPECT_FALSE(contains(reply.body, "parent.")) << c.target << " reached the game page";
        }
    }
    // Nor does a posted action reach the game through it.
    EXPECT_EQ(client.post("/garden%2Fshow.asp", "actid=8", cookie).status, 404);
    EXPECT_TRUE(host.database().player("router").garden.isNull());
    EXPECT_EQ(silverOf(host.database(), "router"), 50000);
    // The 404 page repeats the target as sent and names the escaped slash as the reason.
    const HttpReply said = client.get("/garden%2fshow.asp", cookie);
    EXPECT_TRUE(contains(said.body, "/garden%2fshow.asp")) << said.body;
    EXPECT_TRUE(contains(said.body, "escaped slash")) << said.body;
}

}  // namespace
}  // namespace garden::testing
