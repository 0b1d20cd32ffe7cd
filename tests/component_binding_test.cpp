// The component object: the HRESULTs of its status, binding to a page and unbinding, and the
// working operations on an object that is not bound.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "myhua/myhua.h"
#include "page_recording/recorded_page.h"
#include "store/engines.h"
#include "tests/support/test_database.h"

namespace garden {
namespace {

// A scripting context that hands out the objects of a recorded page but fails when asked for the
// Request object, as a broken page engine might.
class RequestlessContext final : public ScriptingContext {
  public:
    // Each object but Request comes straight from the recorded page, so a test can compare what
    // the component took with the page's own objects by pointer.
    std::shared_ptr<ApplicationObject> application() override { return page->application(); }
    // Asking for Request raises kActionNotSupported through fail, and the test below shows
    // OnStartPage returning that code and stopping there.
    std::shared_ptr<RequestObject> request() override {
        fail(error::kActionNotSupported, "no Request object");
    }
    std::shared_ptr<ResponseObject> response() override { return page->response(); }
    std::shared_ptr<ServerObject> server() override { return page->server(); }
    std::shared_ptr<SessionObject> session() override { return page->session(); }

    // The recorded page is shared and public, so a test can reach the objects this context hands
    // out through the context itself, as in broken->page.
    std::shared_ptr<page_recording::RecordedPage> page = std::make_shared<page_recording::RecordedPage>();
};

// Compares each of the six slots of PageContext with the object the page hands out; EXPECT_EQ on
// shared_ptr compares the stored pointers, so an equal but separate object would fail.
void expectBoundTo(const PageContext& held, const std::shared_ptr<page_recording::RecordedPage>& page) {
    EXPECT_EQ(held.scriptingContext, page);
    EXPECT_EQ(held.application, page->application());
    EXPECT_EQ(held.request, page->request());
    EXPECT_EQ(held.response, page->response());
    EXPECT_EQ(held.server, page->server());
    EXPECT_EQ(held.session, page->session());
}

// Every slot must be an empty pointer; EXPECT_FALSE on a shared_ptr tests it for null.
void expectUnbound(const PageContext& held) {
    EXPECT_FALSE(held.scriptingContext);
    EXPECT_FALSE(held.application);
    EXPECT_FALSE(held.request);
    EXPECT_FALSE(held.response);
    EXPECT_FALSE(held.server);
    EXPECT_FALSE(held.session);
}

// Success gives zero; each of the three error codes gives its own value, and kDatabase falls
// outside the 0x800A range that the other two share.
TEST(ComponentIdentity, StatusBecomesTheHresultAComLayerReturns) {
    EXPECT_EQ(Status::success().hresult(), 0u);
    EXPECT_EQ(Status::failure({error::kObjectNotSet, ""}).hresult(), 0x800A005Bu);
    EXPECT_EQ(Status::failure({error::kNoCurrentRecord, ""}).hresult(), 0x800A0BCDu);
    EXPECT_EQ(Status::failure({error::kDatabase, ""}).hresult(), 0x80004005u);
}

// gtest builds a new fixture for each TEST_F, so every test starts with an unbound component over
// GardenStoreEngines and its own recorded page.
class ComponentBindingTest : public ::testing::Test {
  protected:
    myhua component{ComponentServices{std::make_shared<store::GardenStoreEngines>()}};
    std::shared_ptr<page_recording::RecordedPage> page = std::make_shared<page_recording::RecordedPage>();
};

TEST_F(ComponentBindingTest, StartPageHoldsTheSixObjectsAndEndPageDropsThem) {
    expectUnbound(component.page());
    ASSERT_TRUE(component.OnStartPage(page).ok());
    expectBoundTo(component.page(), page);

    // A second OnStartPage with no OnEndPage between replaces all six objects with those of the
    // new page.
    auto next = std::make_shared<page_recording::RecordedPage>();
    ASSERT_TRUE(component.OnStartPage(next).ok());
    expectBoundTo(component.page(), next);

    // OnEndPage empties every slot, and a second call on a component that is already unbound still
    // succeeds.
    ASSERT_TRUE(component.OnEndPage().ok());
    expectUnbound(component.page());
    EXPECT_TRUE(component.OnEndPage().ok());
}

// A null context gives kObjectNotSet and empties only the scripting-context slot; the five objects
// from the earlier binding stay, so OnStartPage replaces the context first and stops before asking
// for anything else.
TEST_F(ComponentBindingTest, StartPageWithoutAScriptingContextFailsAndKeepsTheOtherFive) {
    ASSERT_TRUE(component.OnStartPage(page).ok());
    const Status status = component.OnStartPage(nullptr);
    EXPECT_EQ(status.code(), error::kObjectNotSet);
    EXPECT_FALSE(component.page().scriptingContext);
    EXPECT_EQ(component.page().application, page->application());
    EXPECT_EQ(component.page().request, page->request());
    EXPECT_EQ(component.page().response, page->response());
    EXPECT_EQ(component.page().server, page->server());
    EXPECT_EQ(component.page().session, page->session());

    // A component with default services that was never bound gives the same code and stays fully
    // unbound.
    myhua fresh{ComponentServices{}};
    EXPECT_EQ(fresh.OnStartPage(nullptr).code(), error::kObjectNotSet);
    expectUnbound(fresh.page());
}

// The broken context gets as far as Request: the context and Application it handed out are kept,
// and Request, Response, Server and Session still hold the first page's objects, with no rollback.
TEST_F(ComponentBindingTest, AFailingStartPageKeepsWhatItTookAndTheLaterOnesAsTheyWere) {
    ASSERT_TRUE(component.OnStartPage(page).ok());
    auto broken = std::make_shared<RequestlessContext>();

    const Status status = component.OnStartPage(broken);

    EXPECT_EQ(status.code(), error::kActionNotSupported);
    EXPECT_EQ(component.page().scriptingContext, broken);
    EXPECT_EQ(component.page().application, broken->page->application());
    EXPECT_EQ(component.page().request, page->request());
    EXPECT_EQ(component.page().response, page->response());
    EXPECT_EQ(component.page().server, page->server());
    EXPECT_EQ(component.page().session, page->session());
}

TEST_F(ComponentBindingTest, DudAndShowFailAtOnceWhenNotBound) {
    testing::TestDatabase db;
    // Player, session name, database string, query field and form action are all set, so any
    // failure below comes from the missing binding alone.
    db.addPlayer("花匠");
    page->setSessionValue("dova_name", Value::text("花匠"));
    page->setApplicationValue("dova_usermdb", Value::text(db.connectionString()));
    page->addQueryField("toname", "花匠");
    page->addFormField("actid", "8");

    // Both calls must fail with kObjectNotSet and record no skipped step; the label tells which
    // phase broke.
    auto checkUnbound = [&](const char* when) {
        EXPECT_EQ(component.show().code(), error::kObjectNotSet) << when;
        EXPECT_EQ(component.dud().code(), error::kObjectNotSet) << when;
        EXPECT_TRUE(component.skippedSteps().empty()) << when;
    };
    checkUnbound("before OnStartPage");
    ASSERT_TRUE(component.OnStartPage(page).ok());
    ASSERT_TRUE(component.OnEndPage().ok());
    checkUnbound("after OnEndPage");

    // Nothing was written to the page, the garden is still null and the silver is unchanged at
    // 5000, so neither call reached the page or the database.
    EXPECT_EQ(page->allWrites(), "");
    EXPECT_TRUE(db.player("花匠").garden.isNull());
    EXPECT_EQ(db.player("花匠").silver, Value::integer(5000));
}

}  // namespace
}  // namespace garden
