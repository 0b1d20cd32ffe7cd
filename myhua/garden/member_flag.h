#pragma once

#include "myhua/frame/value.h"

namespace garden {

// A member is a row whose 会员 is yes or whose 会员等级 is at least 1. A null in one column leaves
// the decision to the other; nulls in both give no member. A value that cannot be read as yes/no
// or as a number fails.
bool isMember(const Value& memberColumn, const Value& levelColumn);

}  // namespace garden
