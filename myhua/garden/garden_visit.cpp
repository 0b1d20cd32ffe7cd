// The garden visit: another player's garden, drawn read-only for the visitor.

#include "myhua/garden/garden_visit.h"

#include <utility>

#include "myhua/frame/player_store.h"
#include "myhua/frame/sql_texts.h"
#include "myhua/garden/alerts.h"
#include "myhua/garden/garden_record.h"
#include "myhua/garden/garden_view.h"
#include "myhua/garden/refusal.h"

namespace garden {

void visitGarden(const OperationCall& call) {
    const PageContext& page = call.page;
    // 1. The visitor's name (stop and report).
    const Value visitor = page.sessionValue("dova_name");
    // 2. A visitor without a name is sent to the error page; the call goes on, but nothing it
    //    writes from here on is shown (stop and report).
    if (visitor.equalsText("")) {
        page.redirect("../error.asp?id=440");
    }

    // From here on a failing step is skipped and the call goes on.
    Resume go(call.skipped);
    Connection connection(call.services.store.get());
    Recordset row;
    Value visited;
    Value gardenText;
    int gardenItems = 0;  // the elements of the garden text split at "|"

    // 3. The visited name: the query field "toname" without blanks at both ends.
    go.step("3 read toname", [&] { visited = trimBlanks(page.queryString("toname")); });
    // 4. The connection, in a read transaction.
    go.step("4 open connection",
            [&] { connection.open(page.applicationValue("dova_usermdb"), Transaction::Read); });
    // 5. The visited player's row.
    go.step("5 open record set", [&] {
        row.open(sql::selectForVisit(visited), connection, cursor::kDynamic, lock::kPessimistic);
    });
    // 6. The garden text.
    go.step("6 read garden", [&] { gardenText = row.field("hua"); });
    // 7. The garden items.
    go.step("7 split garden", [&] { gardenItems = gardenElementCount(gardenText); });
    // 8. A garden that is not 28 items long is missing: close, tell the visitor, end.
    if (go.test("8 garden test", [&] { return gardenItems - 1 != kHighestPieceIndex; })) {
        refuse(go, "8", row, connection, page, alerts::notPlanted(visited));
        return;
    }
    // 9. The drawing, with the owner's member flag.
    go.step("9 draw garden", [&] { writeGardenView(go, page, GardenRecord::parse(gardenText), row); });
    // 10. Close the record set, then the connection. No reload timer.
    go.step("10 close record set", [&] { row.close(); });
    go.step("10 close connection", [&] { connection.close(); });
}

}  // namespace garden
