/*
 * Ends a request early, naming each step from the caller's step, so a skipped close shows as, say,
 * "8.1 close connection".
 */
#include "myhua/garden/refusal.h"

namespace garden {

void refuse(Resume& go, std::string_view step, Recordset& row, Connection& connection,
            const PageContext& page, const std::string& alert) {
    go.step(StepName(step, ".1 close record set"), [&] { row.close(); });
    go.step(StepName(step, ".1 close connection"), [&] { connection.close(); });
    go.step(StepName(step, ".2 alert"), [&] { page.write(alert); });
    go.step(StepName(step, ".3 end response"), [&] { page.end(); });
}

}  // namespace garden
