#pragma once

#include "myhua/frame/page_context.h"
#include "myhua/frame/value.h"

namespace garden {

// The item-list merge: adds `quantity` pieces of the item `name` to the item list `list`. The
// list and the name come back lower-cased without blanks at both ends, the quantity as the whole
// number used; the merged list goes to `result`. A list of more than 25 kinds gets a warning
// written to the page and the response ended, and is merged all the same. Stops at the first
// failure.
void mergeItem(const PageContext& page, Value& list, Value& name, Value& quantity, Value& result);

}  // namespace garden
