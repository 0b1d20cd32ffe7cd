#include "myhua/purse.h"

#include "myhua/frame/failure.h"
#include "myhua/garden/member_flag.h"

namespace garden {

Purse readPurse(const Value& silver, const Value& member, const Value& level, const Value& itemList) {
    Purse purse;
    purse.silver = silver.exactWhole64();
    try {
        purse.member = isMember(member, level);
    } catch (const Failure&) {
        purse.member = false;
    }
    purse.items = readableItemEntries(itemList);
    return purse;
}

}  // namespace garden
