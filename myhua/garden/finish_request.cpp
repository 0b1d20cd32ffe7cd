#include "myhua/garden/finish_request.h"

#include "myhua/frame/sql_texts.h"
#include "myhua/garden/action_steps.h"
#include "myhua/garden/garden_view.h"
#include "myhua/garden/growth_tick.h"

namespace garden {

void finishGardenRequest(GardenRequest& r) {
    Resume& go = r.go;
    // 1. The record of the row as last read.
    std::optional<GardenRecord> record;
    Value parsedText;
    go.step("finish 1: parse garden", [&] {
        parsedText = r.row.field("hua");
        // The text read at entry, unchanged, gives the record made of it then.
        if (r.record && parsedText == r.recordText) {
            record = r.record;
        } else {
            record.emplace(GardenRecord::parse(parsedText));
        }
    });
    // 2.-7. The growth tick.
    std::optional<std::string> ticked;
    go.step("finish 2-7: growth tick", [&] {
        ticked = growthTick(go, record, r.services.currentClock().now(), r.services.randomSource());
    });
    bool tickWritten = false;
    bool reread = false;
    Value drawText;
    if (ticked) {
        // 8. Write it back, without charge.
        go.step("finish 8: tick update", [&] {
            executeGardenUpdate(r, *ticked, sql::updateGardenWithoutCharge(*ticked, r.playerName));
            tickWritten = true;
        });
        // 9. Read the row again, without the item list.
        go.step("finish 9: close record set", [&] { r.row.close(); });
        go.step("finish 9: open record set", [&] {
            r.row.open(sql::selectAfterTick(r.playerName), r.connection, cursor::kDynamic,
                       lock::kPessimistic);
        });
    }
    // 10. Draw the row as it now stands; when the row could not be read again after the tick was
    //     written, draw the text just written.
    go.step("finish 10: read garden", [&] {
        drawText = r.row.field("hua");
        reread = true;
    });
    if (tickWritten && !reread) {
        drawText = Value::text(*ticked);
    }
    go.step("finish 10: draw", [&] {
        // The text read at the start, unchanged, is drawn from the record made of it then.
        if (record && drawText == parsedText) {
            writeGardenView(go, r.page, *record, r.row);
        } else {
            writeGardenView(go, r.page, GardenRecord::parse(drawText), r.row);
        }
    });
    // 11. Close the record set, then the connection.
    go.step("finish 11: close record set", [&] { r.row.close(); });
    go.step("finish 11: close connection", [&] { r.connection.close(); });
    // 12. The reload timer, last.
    writeReloadTimer(go, r.page);
}

}  // namespace garden
