#pragma once

#include <optional>

#include "myhua/frame/operation_call.h"
#include "myhua/frame/player_store.h"
#include "myhua/frame/resume.h"
#include "myhua/garden/garden_record.h"

namespace garden {

// The working values of one garden request, handed from the entry to the action and on to the
// common end. Nothing of it outlives the request.
struct GardenRequest {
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
    std::optional<GardenRecord> record;  // the garden text at entry, when it is well formed
    Value recordText;                    // the text the record was made of
};

// The actions, one per code: care (1 to 4), harvest (5), seed collection (6), sowing (7), reclaim (8).
void careForBed(GardenRequest& request);
void harvestBed(GardenRequest& request);
void collectSeeds(GardenRequest& request);
void sowBed(GardenRequest& request);
void reclaimGarden(GardenRequest& request);

}  // namespace garden
