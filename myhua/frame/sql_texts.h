#pragma once

#include <string>
#include <string_view>

#include "myhua/frame/value.h"

namespace garden::sql {

// Every SQL text the component sends, built here and nowhere else. Names, garden texts and item
// lists stand between single quotes; a quote inside them is doubled, so no text can end the
// literal or change the statement. A text holding a NUL character is refused.
std::string literal(const Value& text);

// The player's row for an action: at entry and after each update of an action.
std::string selectForAction(const Value& name);
// The player's row after the growth tick's update: without the item list.
std::string selectAfterTick(const Value& name);
// The visited player's row.
std::string selectForVisit(const Value& name);

// An action's update: the new garden, charged 1000 silver (reclaiming too, with a fresh garden).
std::string updateGarden(std::string_view garden, const Value& name);
// The harvest's update: the new garden and the new item list, charged 1000 silver.
std::string updateGardenAndItems(std::string_view garden, const Value& items, const Value& name);
// The growth tick's update: the new garden, no charge.
std::string updateGardenWithoutCharge(std::string_view garden, const Value& name);

}  // namespace garden::sql
