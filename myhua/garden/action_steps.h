#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "myhua/garden/garden_request.h"

namespace garden {

// The steps the actions share.

// The record read at entry; fails with "object variable not set" when the garden text was not
// well formed, so that a step built on it is skipped.
const GardenRecord& entryRecord(const GardenRequest& request);

// The garden text read at entry with the bed that the form names passed through `act`, as one
// step that may set the bed's new text; a bed that cannot be read, or a bed number that names no
// bed, leaves the garden as stored.
std::string rebuildChosenBed(
    GardenRequest& request, std::string_view step,
    const std::function<void(const std::string& bedText, std::string& newBedText)>& act);

// Executes an update that writes a garden text. A text that is not a well-formed garden is never
// written: the step fails instead, so a failure while the text was built cannot lose the garden.
void executeGardenUpdate(GardenRequest& request, std::string_view gardenText, const std::string& sql);

// After an action's update: closes the record set, opens it again on the player's row and reads
// the garden text, then the item list.
void rereadPlayerRow(GardenRequest& request, std::string_view action, int cursorType, int lockType);

}  // namespace garden
