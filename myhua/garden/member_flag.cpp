/*
 * Decides the member flag drawn for a row from its two member columns.
 */
#include "myhua/garden/member_flag.h"

namespace garden {

bool isMember(const Value& memberColumn, const Value& levelColumn) {
    const std::optional<bool> member = memberColumn.toYesNo();
    const bool levelled = levelColumn.atLeast(1);
    return (member && *member) || levelled;
}

}  // namespace garden
