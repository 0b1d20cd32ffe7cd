#include "myhua/garden/refusal.h"

namespace garden {

void refuse(Resume& go, std::string_view step, Recordset& row, Connection& connection,
            const PageContext& page, const std::string& alert) {
    const std::string name(step);
    go.step(name + ".1 close record set", [&] { row.close(); });
    go.step(name + ".1 close connection", [&] { connection.close(); });
    go.step(name + ".2 alert", [&] { page.write(alert); });
    go.step(name + ".3 end response", [&] { page.end(); });
}

}  // namespace garden
