#pragma once

#include "myhua/frame/operation_call.h"

namespace garden {

// The garden action (dud): the logged-in player's own garden. Reads the player and the posted
// action, refuses a player short of silver or without a garden, runs the action and ends with
// the growth tick and the drawing. The player's name is read under stop-and-report, everything
// after it under skip-and-go-on.
void tendGarden(const OperationCall& call);

}  // namespace garden
