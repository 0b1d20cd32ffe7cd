/*
 * Holds pieces the garden actions share, all working on one GardenRequest: reading the entry
 * record, rebuilding one chosen bed, guarding the garden update and reading the player's row
 * again. Each part runs inside its own named r.go.step call.
 */
#include "myhua/garden/action_steps.h"

#include "myhua/frame/failure.h"
#include "myhua/frame/sql_texts.h"

namespace garden {

const GardenRecord& entryRecord(const GardenRequest& r) {
    if (!r.record) {
        fail(error::kObjectNotSet,
             "Object variable not set: the garden text read at entry is not well formed");
    }
    return *r.record;
}

std::string rebuildChosenBed(
    GardenRequest& r, std::string_view step,
    const std::function<void(const std::string& bedText, std::string& newBedText)>& act) {
    std::string text;
    // The outer step works on a copy of the record, so a failing act never changes r.record; if
    // entryRecord fails, text stays empty.
    r.go.step(StepName(step, " (garden)"), [&] {
        GardenRecord garden = entryRecord(r);
        if (const std::optional<int> bed = namedBed(r.bedNumber)) {
            // An inner failure drops only this bed's change: the outer step still reaches
            // garden.text() and returns the garden as it was read.
            r.go.step(step, [&] {
                const std::string bedText(garden.bedText(*bed));
                std::string newBedText = bedText;
                act(bedText, newBedText);
                garden.setBed(*bed, std::move(newBedText));
            });
        }
        text = garden.text();
    });
    return text;
}

void executeGardenUpdate(GardenRequest& r, std::string_view gardenText, const std::string& sql) {
    // The check comes before execute, so an empty or broken text, such as one left by a skipped
    // rebuild, is never sent.
    if (!isWellFormedGardenText(gardenText)) {
        fail(error::kInvalidProcedureCall, "Refused to store a garden text that is not well formed");
    }
    r.connection.execute(sql);
}

void rereadPlayerRow(GardenRequest& r, std::string_view action, int cursorType, int lockType) {
    r.go.step(StepName(action, ": close record set"), [&] { r.row.close(); });
    r.go.step(StepName(action, ": open record set"),
              [&] { r.row.open(sql::selectForAction(r.playerName), r.connection, cursorType, lockType); });
    // Each read is its own step, so a failed read of hua still lets w7 be read.
    r.go.step(StepName(action, ": read hua"), [&] { r.gardenText = r.row.field("hua"); });
    r.go.step(StepName(action, ": read w7"), [&] { r.itemList = r.row.field("w7"); });
}

}  // namespace garden
