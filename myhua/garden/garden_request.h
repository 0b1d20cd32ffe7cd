#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "myhua/myhua.h"
#include "myhua/frame/player_store.h"
#include "myhua/frame/resume.h"

namespace garden {

// The working values of one garden request, handed from the entry to the action and on to the
// common end. Nothing of it outlives the request.
struct GardenRequest {
    myhua& component;  // harvesting merges through the component's own add
    const PageContext& page;
    const ComponentServices& services;
    Resume& go;
    Connection& connection;
    Recordset& row;

    Value playerName;
    Value actionCode;  // whole number, or no value
    Value bedNumber;   // whole number, or no value
    Value gardenText;
    Value itemList;
    std::vector<std::string> pieces;  // the garden text split at "|", when it holds one
    int highestPiece = 0;

    // Whether bed number `bed` is the one the form names (no value counts as 0).
    bool isChosenBed(int bed) const { return bedNumber.equalsNumber(bed); }
};

// The actions, one per code: care (1 to 4), harvest (5), seed collection (6), sowing (7), reclaim (8).
void careForBed(GardenRequest& request);
void harvestBed(GardenRequest& request);
void collectSeeds(GardenRequest& request);
void sowBed(GardenRequest& request);
void reclaimGarden(GardenRequest& request);

// The garden text rebuilt from pieces 0 to 26, each followed by "|". The chosen bed's piece goes
// through `act` as one step, which may set its new text; a bed that cannot be read stays as it is.
std::string rebuildChosenBed(GardenRequest& request, std::string_view step,
                             const std::function<void(const std::string& piece, std::string& newPiece)>& act);

// Executes an update that writes a garden text. A text that is not a well-formed garden is never
// written: the step fails instead, so a failure while the text was built cannot lose the garden.
void executeGardenUpdate(GardenRequest& request, std::string_view gardenText, const std::string& sql);

// After an action's update: closes the record set, opens it again on the player's row and reads
// the garden text, then the item list.
void rereadPlayerRow(GardenRequest& request, std::string_view action, int cursorType, int lockType);

// The common end of every garden request that is not refused: growth tick, drawing, closing,
// reload timer.
void finishGardenRequest(GardenRequest& request);

}  // namespace garden
