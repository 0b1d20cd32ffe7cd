#pragma once

#include "myhua/garden/garden_request.h"

namespace garden {

// The common end of every garden request that is not refused: the growth tick and its
// write-back, the drawing of the row as it then stands, the closing of the store and the reload
// timer.
void finishGardenRequest(GardenRequest& request);

}  // namespace garden
