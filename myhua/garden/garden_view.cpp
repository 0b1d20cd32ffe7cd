#include "myhua/garden/garden_view.h"

#include <string>

#include "myhua/garden/member_flag.h"

namespace garden {

namespace {

constexpr int kRipeViewState = 5;

std::string script(std::string_view body) {
    return "<script language=JavaScript>{" + std::string(body) + "}</script>";
}

}  // namespace

std::string drawingNumber(std::string_view storedText) {
    return parseNumber(storedText) ? std::string(storedText) : std::string("0");
}

void writeGardenView(Resume& go, const PageContext& page, const GardenRecord& record, const Recordset& row) {
    // 1. The seed count.
    go.step("view: seed count",
            [&] { page.write(script("parent.gs(" + drawingNumber(record.seedsText()) + ");")); });
    // 2. The member flag of the row drawn.
    if (go.test("view: member test", [&] {
            const Value member = row.field("会员");
            const Value level = row.field("会员等级");
            return isMember(member, level);
        })) {
        go.step("view: member", [&] { page.write(script("parent.setMember(1);")); });
    } else {
        go.step("view: not a member", [&] { page.write(script("parent.setMember(0);")); });
    }
    // 3. One call per bed, 0 to 24: growth and kind texts as stored, and the view state:
    //    5 for a ripe flower, otherwise the need.
    for (int bed = 0; bed < kBedCount; ++bed) {
        go.step("view: bed " + std::to_string(bed), [&] {
            const Bed slot = record.bed(bed);
            // A bed that lacks a field is still drawn: what cannot be read goes out as 0.
            Value state = Value::integer(0);
            if (go.test("view: ripe test", [&] { return isRipe(slot.growth()); })) {
                state = Value::integer(kRipeViewState);
            } else {
                go.step("view: need", [&] { state = Value::integer(slot.need()); });
            }
            std::string growth = "0";
            std::string kind = "0";
            go.step("view: growth", [&] { growth = drawingNumber(slot.growthText()); });
            go.step("view: kind", [&] { kind = drawingNumber(slot.kindText()); });
            page.write(script("parent.go(" + std::to_string(bed) + "," + growth + "," + kind + "," +
                              state.toText() + ");"));
        });
    }
    // 4. The closing call.
    go.step("view: close", [&] { page.write(script("parent.gg(0);")); });
}

void writeReloadTimer(Resume& go, const PageContext& page) {
    go.step("reload timer: open", [&] { page.write("<script Language=JavaScript>"); });
    go.step("reload timer: set",
            [&] { page.write("setTimeout('this.location.href =\"show.asp\";',125000);"); });
    go.step("reload timer: close", [&] { page.write("</script>"); });
}

}  // namespace garden
