#pragma once

#include <map>
#include <string>

namespace garden::testing {

// The drawing the component writes for a garden: seed text, member flag, and for each bed that
// is not drawn as "0,0,0" its "growth,kind,state" arguments.
std::string expectedDrawing(const std::string& seeds, int member,
                            const std::map<int, std::string>& beds = {});

// The reload timer that ends every garden request.
std::string reloadTimer();

}  // namespace garden::testing
