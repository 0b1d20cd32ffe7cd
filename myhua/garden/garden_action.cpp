// The garden action: the logged-in player's own garden.

#include "myhua/garden/garden_action.h"

#include "myhua/frame/sql_texts.h"
#include "myhua/garden/alerts.h"
#include "myhua/garden/finish_request.h"
#include "myhua/garden/garden_request.h"
#include "myhua/garden/refusal.h"

namespace garden {

namespace {

constexpr double kLeastSilver = 1000;
constexpr int kReclaimCode = 8;

struct ActionEntry {
    int code;
    void (*run)(GardenRequest&);
};

// Tested in this order; the first code that equals the action code runs.
constexpr ActionEntry kActions[] = {
    {1, careForBed}, {2, careForBed},   {3, careForBed}, {4, careForBed},
    {5, harvestBed}, {6, collectSeeds}, {7, sowBed},     {kReclaimCode, reclaimGarden},
};

// A form field read as a number and rounded down; a missing field is 0.
Value formNumber(const Value& field) {
    return field.roundedDown();
}

}  // namespace

void tendGarden(const OperationCall& call) {
    const PageContext& page = call.page;
    // 1. The player's name (stop and report).
    const Value playerName = page.sessionValue("dova_name");

    // From here on a failing step is skipped and the call goes on.
    Resume go(call.skipped);
    Connection connection(call.services.store.get());
    Recordset row;
    GardenRequest r{page, call.services, go, connection, row, playerName, {}, {}, {}, {}, std::nullopt, {}};

    // 2. The action code and the bed number, from the posted form only.
    go.step("2 read actid", [&] { r.actionCode = formNumber(page.form("actid")); });
    go.step("2 read flowerid", [&] { r.bedNumber = formNumber(page.form("flowerid")); });
    // 3. The connection, in a write transaction taken before the first select.
    go.step("3 open connection",
            [&] { connection.open(page.applicationValue("dova_usermdb"), Transaction::Write); });
    // 4. The player's row.
    go.step("4 open record set", [&] {
        row.open(sql::selectForAction(r.playerName), connection, cursor::kStatic, lock::kOptimistic);
    });
    // 5. Silver test: below 1000, or no silver to read, is refused.
    if (go.test("5 silver test", [&] { return row.field("银两").lessThan(kLeastSilver); })) {
        refuse(go, "5", row, connection, page, alerts::silverTooLow());
        return;
    }
    // 6. The item list, then the garden text.
    go.step("6 read w7", [&] { r.itemList = row.field("w7"); });
    go.step("6 read hua", [&] { r.gardenText = row.field("hua"); });
    // 7. The garden record, when the garden text is well formed.
    go.step("7 split garden", [&] {
        if (isWellFormedGarden(r.gardenText)) {
            r.record.emplace(GardenRecord::parse(r.gardenText));
            r.recordText = r.gardenText;
        }
    });
    // 8. Garden test: without a well-formed garden only reclaiming is allowed.
    if (go.test("8 garden test", [&] { return !r.record && !r.actionCode.equalsNumber(kReclaimCode); })) {
        refuse(go, "8", row, connection, page, alerts::reclaimFirst());
        return;
    }
    // 9. The action that the code names, if any.
    for (const ActionEntry& action : kActions) {
        if (go.test("9 dispatch", [&] { return r.actionCode.equalsNumber(action.code); })) {
            action.run(r);
            break;
        }
    }
    // 10. The common end.
    finishGardenRequest(r);
}

}  // namespace garden
