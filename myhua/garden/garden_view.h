#pragma once

#include "myhua/frame/page_context.h"
#include "myhua/frame/player_store.h"
#include "myhua/frame/resume.h"
#include "myhua/garden/garden_record.h"

namespace garden {

// Writes the drawing of a garden as calls of the parent frame's functions: parent.gs with the
// seed count, parent.setMember with the member flag of the row, parent.go for each of the 25 beds
// (bed number, growth, kind, view state) and parent.gg(0). Each write is one step of the road.
void writeGardenView(Resume& go, const PageContext& page, const GardenRecord& record, const Recordset& row);

// The timer that sends the browser to show.asp after 125 seconds: the last output of dud.
void writeReloadTimer(Resume& go, const PageContext& page);

// A stored text as it goes into a drawing call: unchanged when it reads as a number (a growth
// text 07 stays 07), otherwise 0, so that no stored text can add script to the page.
std::string drawingNumber(std::string_view storedText);

}  // namespace garden
