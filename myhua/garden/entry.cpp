// The garden action: the logged-in player's own garden. Reads the player and the posted action,
// refuses a player short of silver or without a garden, runs the action and ends with the growth
// tick and the drawing.

#include "myhua/frame/sql_texts.h"
#include "myhua/garden/alerts.h"
#include "myhua/garden/garden_record.h"
#include "myhua/garden/garden_request.h"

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

// A refusal: close the store, tell the player, end the response.
void refuse(GardenRequest& r, std::string_view step, const std::string& alert) {
    r.go.step(std::string(step) + ".1 close record set", [&] { r.row.close(); });
    r.go.step(std::string(step) + ".1 close connection", [&] { r.connection.close(); });
    r.go.step(std::string(step) + ".2 alert", [&] { r.page.write(alert); });
    r.go.step(std::string(step) + ".3 end response", [&] { r.page.end(); });
}

}  // namespace

Status myhua::dud() {
    return stopAndReport([&] {
        // 1. The player's name (stop and report).
        const Value playerName = page_.sessionValue("dova_name");

        // From here on a failing step is skipped and the call goes on.
        Resume go(skipped_);
        Connection connection(*services_.store);
        Recordset row;
        GardenRequest r{*this, page_, services_, go, connection, row, playerName, {}, {}, {}, {}, {}, 0};

        // 2. The action code and the bed number, from the posted form only.
        go.step("2 read actid", [&] { r.actionCode = formNumber(page_.form("actid")); });
        go.step("2 read flowerid", [&] { r.bedNumber = formNumber(page_.form("flowerid")); });
        // 3. The connection, in a write transaction taken before the first select.
        go.step("3 open connection",
                [&] { connection.open(page_.applicationValue("dova_usermdb"), Transaction::Write); });
        // 4. The player's row.
        go.step("4 open record set", [&] {
            row.open(sql::selectForAction(r.playerName), connection, cursor::kStatic, lock::kOptimistic);
        });
        // 5. Silver test: below 1000, or no silver to read, is refused.
        if (go.test("5 silver test", [&] { return row.field("银两").lessThan(kLeastSilver); })) {
            refuse(r, "5", alerts::silverTooLow());
            return;
        }
        // 6. The item list, then the garden text.
        go.step("6 read w7", [&] { r.itemList = row.field("w7"); });
        go.step("6 read hua", [&] { r.gardenText = row.field("hua"); });
        // 7. The pieces, when the garden text holds a "|".
        go.step("7 split garden", [&] {
            if (containsBar(r.gardenText)) {
                r.pieces = splitAt(r.gardenText.toText(), '|');
                r.highestPiece = highestIndex(r.pieces);
            }
        });
        // 8. Garden test: without a well-formed garden only reclaiming is allowed.
        if (go.test("8 garden test", [&] {
                return r.highestPiece != kHighestPieceIndex && !r.actionCode.equalsNumber(kReclaimCode);
            })) {
            refuse(r, "8", alerts::reclaimFirst());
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
    });
}

std::string rebuildChosenBed(
    GardenRequest& r, std::string_view step,
    const std::function<void(const std::string& piece, std::string& newPiece)>& act) {
    std::string garden;
    for (int i = 0; i < kPieceCount; ++i) {
        const std::string& piece = r.pieces.at(static_cast<std::size_t>(i));
        std::string newPiece = piece;
        if (r.isChosenBed(i - 2)) {
            r.go.step(step, [&] { act(piece, newPiece); });
        }
        garden += newPiece + "|";
    }
    return garden;
}

void executeGardenUpdate(GardenRequest& r, std::string_view gardenText, const std::string& sql) {
    if (!isWellFormedGarden(Value::text(std::string(gardenText)))) {
        fail(error::kInvalidProcedureCall, "Refused to store a garden text that is not well formed");
    }
    r.connection.execute(sql);
}

void rereadPlayerRow(GardenRequest& r, std::string_view action, int cursorType, int lockType) {
    const std::string step(action);
    r.go.step(step + ": close record set", [&] { r.row.close(); });
    r.go.step(step + ": open record set",
              [&] { r.row.open(sql::selectForAction(r.playerName), r.connection, cursorType, lockType); });
    r.go.step(step + ": read hua", [&] { r.gardenText = r.row.field("hua"); });
    r.go.step(step + ": read w7", [&] { r.itemList = r.row.field("w7"); });
}

}  // namespace garden
