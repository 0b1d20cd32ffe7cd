#pragma once

#include <string>
#include <string_view>

#include "myhua/frame/page_context.h"
#include "myhua/frame/player_store.h"
#include "myhua/frame/resume.h"

namespace garden {

// A refusal: closes the record set, then the connection, writes the alert and ends the response,
// each as a step of its own. Nothing of the request has an effect after it.
void refuse(Resume& go, std::string_view step, Recordset& row, Connection& connection,
            const PageContext& page, const std::string& alert);

}  // namespace garden
