// The component object: its dispatch table and identity, binding to a page and unbinding, and the
// working operations on an object that is not bound.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "myhua/frame/dispatch_table.h"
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
    std::shared_ptr<ApplicationObject> application() override { return page->application(); }
    std::shared_ptr<RequestObject> request() override {
        fail(error::kActionNotSupported, "no Request object");
    }
    std::shared_ptr<ResponseObject> response() override { return page->response(); }
    std::shared_ptr<ServerObject> server() override { return page->server(); }
    std::shared_ptr<SessionObject> session() override { return page->session(); }

    std::shared_ptr<page_recording::RecordedPage> page = std::make_shared<page_recording::RecordedPage>();
};

void expectBoundTo(const PageContext& held, const std::shared_ptr<page_recording::RecordedPage>& page) {
    EXPECT_EQ(held.scriptingContext, page);
    EXPECT_EQ(held.application, page->application());
    EXPECT_EQ(held.request, page->request());
    EXPECT_EQ(held.response, page->response());
    EXPECT_EQ(held.server, page->server());
    EXPECT_EQ(held.session, page->session());
}

void expectUnbound(const PageContext& held) {
    EXPECT_FALSE(held.scriptingContext);
    EXPECT_FALSE(held.application);
    EXPECT_FALSE(held.request);
    EXPECT_FALSE(held.response);
    EXPECT_FALSE(held.server);
    EXPECT_FALSE(held.session);
}

TEST(ComponentIdentity, TheInterfaceListsItsFiveOperationsInOrder) {
    struct Row {
        int slot;
        std::uint32_t id;
        std::string_view name;
        int parameters;
    } expected[] = {
        {1, 0x60030000u, "OnStartPage", 1}, {2, 0x60030001u, "OnEndPage", 0}, {3, 0x60030002u, "dud", 0},
        {4, 0x60030003u, "add", 3},         {5, 0x60030004u, "show", 0},
    };
    ASSERT_EQ(kDispatchTable.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(kDispatchTable[i].slot, expected[i].slot);
        EXPECT_EQ(kDispatchTable[i].dispatchId, expected[i].id) << expected[i].name;
        EXPECT_EQ(kDispatchTable[i].name, expected[i].name);
        EXPECT_EQ(kDispatchTable[i].parameterCount, expected[i].parameters) << expected[i].name;
    }
    EXPECT_EQ(kProgId, "mern.myhua");
    EXPECT_EQ(kClassId, "{93F17065-287C-41F1-8C8D-E5E2CDFA7CCC}");
    EXPECT_EQ(kInterfaceId, "{1CCB4830-0994-42AB-8FC8-F6A75956AD49}");
    EXPECT_EQ(kTypeLibraryId, "{D79FF82E-1AF4-4B84-A4EF-B2E5C9ECD2F6}");
}

TEST(ComponentIdentity, DispatchByNameIgnoresCase) {
    ASSERT_NE(findDispatchEntry("SHOW"), nullptr);
    EXPECT_EQ(findDispatchEntry("SHOW")->dispatchId, 0x60030004u);
    ASSERT_NE(findDispatchEntry("onstartpage"), nullptr);
    EXPECT_EQ(findDispatchEntry("onstartpage")->slot, 1);
    EXPECT_EQ(findDispatchEntry("shows"), nullptr);
    EXPECT_EQ(findDispatchEntry(""), nullptr);
}

TEST(ComponentIdentity, StatusBecomesTheHresultAComLayerReturns) {
    EXPECT_EQ(Status::success().hresult(), 0u);
    EXPECT_EQ(Status::failure({error::kObjectNotSet, ""}).hresult(), 0x800A005Bu);
    EXPECT_EQ(Status::failure({error::kNoCurrentRecord, ""}).hresult(), 0x800A0BCDu);
    EXPECT_EQ(Status::failure({error::kDatabase, ""}).hresult(), 0x80004005u);
}

class ComponentBindingTest : public ::testing::Test {
  protected:
    myhua component{ComponentServices{std::make_shared<store::GardenStoreEngines>()}};
    std::shared_ptr<page_recording::RecordedPage> page = std::make_shared<page_recording::RecordedPage>();
};

TEST_F(ComponentBindingTest, StartPageHoldsTheSixObjectsAndEndPageDropsThem) {
    expectUnbound(component.page());
    ASSERT_TRUE(component.OnStartPage(page).ok());
    expectBoundTo(component.page(), page);

    auto next = std::make_shared<page_recording::RecordedPage>();
    ASSERT_TRUE(component.OnStartPage(next).ok());
    expectBoundTo(component.page(), next);

    ASSERT_TRUE(component.OnEndPage().ok());
    expectUnbound(component.page());
    EXPECT_TRUE(component.OnEndPage().ok());
}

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

    myhua fresh{ComponentServices{}};
    EXPECT_EQ(fresh.OnStartPage(nullptr).code(), error::kObjectNotSet);
    expectUnbound(fresh.page());
}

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
    db.addPlayer("花匠");
    page->setSessionValue("dova_name", Value::text("花匠"));
    page->setApplicationValue("dova_usermdb", Value::text(db.connectionString()));
    page->addQueryField("toname", "花匠");
    page->addFormField("actid", "8");

    auto checkUnbound = [&](const char* when) {
        EXPECT_EQ(component.show().code(), error::kObjectNotSet) << when;
        EXPECT_EQ(component.dud().code(), error::kObjectNotSet) << when;
        EXPECT_TRUE(component.skippedSteps().empty()) << when;
    };
    checkUnbound("before OnStartPage");
    ASSERT_TRUE(component.OnStartPage(page).ok());
    ASSERT_TRUE(component.OnEndPage().ok());
    checkUnbound("after OnEndPage");

    EXPECT_EQ(page->allWrites(), "");
    EXPECT_TRUE(db.player("花匠").garden.isNull());
    EXPECT_EQ(db.player("花匠").silver, Value::integer(5000));
}

}  // namespace
}  // namespace garden
