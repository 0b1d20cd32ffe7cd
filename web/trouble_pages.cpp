/*
 * Builds what a player sees when a request fails: a 503 as HTML or JSON, both with the same
 * wording and Retry-After, and a 500 for a page that cannot finish. Each response carries the
 * request id both in its text and in an X-Request-Id header.
 */
#include "web/trouble_pages.h"

#include <boost/json.hpp>
#include <string>

namespace garden::web {

namespace {

std::string unavailableMessage(std::string_view requestId) {
    return "The garden is unavailable for the moment. Try again in a little while; if it stays "
           "unavailable, tell the operator request id " +
           std::string(requestId) + ".";
}

HttpResponse withRetryAfter(HttpResponse response) {
    // The value is a count of seconds, here 5, which is the form Retry-After allows besides a
    // date.
    response.set(http::field::retry_after, std::to_string(kRetryAfterSeconds));
    return response;
}

}  // namespace

HttpResponse unavailablePage(std::string_view requestId) {
    auto page = withRetryAfter(makeMessagePage(http::status::service_unavailable, "The garden is unavailable",
                                               unavailableMessage(requestId)));
    page.set("X-Request-Id", requestId);
    return page;
}

HttpResponse unavailableJson(std::string_view requestId) {
    // Serializing the object through boost::json escapes the message and the id, so neither can
    // break the JSON text.
    const boost::json::object error{{"error", unavailableMessage(requestId)}, {"requestId", requestId}};
    auto page = withRetryAfter(
        makeResponse(http::status::service_unavailable, boost::json::serialize(error), "application/json"));
    page.set("X-Request-Id", requestId);
    return page;
}

// Unlike the 503 pages, this one has no Retry-After, because a retry will not mend it.
HttpResponse scriptErrorPage(std::string_view requestId) {
    auto page =
        makeMessagePage(http::status::internal_server_error, "Script error",
                        "The garden could not finish this page. If it happens again, tell the operator "
                        "request id " +
                            std::string(requestId) + ".");
    page.set("X-Request-Id", requestId);
    return page;
}

}  // namespace garden::web
