// The recorded page's response: what reaches the browser, what the component wrote after End or
// a redirect, and the body handed over to the host.

#include "page_recording/recorded_page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace garden::testing {
namespace {

TEST(RecordedPage, TheBodyEndsAtEndAndARedirectShowsNothing) {
    auto page = std::make_shared<page_recording::RecordedPage>();
    page->write("<a>");
    page->write("<b>");
    page->end();
    page->write("<after end>");
    EXPECT_EQ(page->body(), "<a><b>");
    EXPECT_EQ(page->allWrites(), "<a><b><after end>");
    EXPECT_EQ(page->takeBody(), "<a><b>");
    EXPECT_EQ(page->body(), "");

    auto redirected = std::make_shared<page_recording::RecordedPage>();
    redirected->write("<buffered>");
    redirected->redirect("elsewhere.asp");
    redirected->write("<after redirect>");
    EXPECT_EQ(redirected->body(), "");
    EXPECT_EQ(redirected->allWrites(), "<buffered><after redirect>");
    EXPECT_EQ(redirected->takeBody(), "");
}

}  // namespace
}  // namespace garden::testing
