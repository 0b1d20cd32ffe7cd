#include "myhua/garden/garden_view.h"

#include <array>
#include <charconv>
#include <string>

#include "myhua/garden/member_flag.h"

namespace garden {

namespace {

constexpr int kRipeViewState = 5;

constexpr std::string_view kScriptOpen = "<script language=JavaScript>{";
constexpr std::string_view kScriptClose = "}</script>";
// A bed's call is kScriptOpen "parent.go(" ... ");" kScriptClose, its fixed parts written at once.
constexpr std::string_view kBedCallOpen = "<script language=JavaScript>{parent.go(";
constexpr std::string_view kBedCallClose = ");}</script>";

std::string script(std::string_view body) {
    std::string out;
    out.reserve(kScriptOpen.size() + body.size() + kScriptClose.size());
    out += kScriptOpen;
    out += body;
    out += kScriptClose;
    return out;
}

// A whole number in decimal, as std::to_string writes it.
void appendWhole(std::string& out, int n) {
    if (n >= 0 && n <= 9) {
        out += static_cast<char>('0' + n);
        return;
    }
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// The head of each bed's call up to its growth: kBedCallOpen, the bed number and ",".
const std::array<std::string, kBedCount>& bedCallHeads() {
    static const std::array<std::string, kBedCount> heads = [] {
        std::array<std::string, kBedCount> made;
        for (int bed = 0; bed < kBedCount; ++bed) {
            std::string& head = made[static_cast<std::size_t>(bed)];
            head.assign(kBedCallOpen);
            appendWhole(head, bed);
            head += ',';
        }
        return made;
    }();
    return heads;
}

// A stored number as drawn: its text as stored when it reads as a number, otherwise 0.
void appendDrawingNumber(std::string& out, std::string_view storedText) {
    if (plainWhole(storedText) >= 0 || parseNumber(storedText)) {
        out += storedText;
    } else {
        out += '0';
    }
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
    const auto& heads = bedCallHeads();
    std::string call;
    for (int bed = 0; bed < kBedCount; ++bed) {
        go.step(StepName("view: bed ", bed), [&] {
            const BedInPlace slot(record.bedText(bed));
            // A bed that lacks a field is still drawn: what cannot be read goes out as 0.
            int state = 0;
            if (go.test("view: ripe test", [&] { return isRipe(slot.growth()); })) {
                state = kRipeViewState;
            } else {
                go.step("view: need", [&] { state = slot.need(); });
            }
            call.assign(heads[static_cast<std::size_t>(bed)]);
            const std::size_t growthAt = call.size();
            go.step("view: growth", [&] { appendDrawingNumber(call, slot.growthText()); });
            if (call.size() == growthAt) {
                call += '0';
            }
            call += ',';
            const std::size_t kindAt = call.size();
            go.step("view: kind", [&] { appendDrawingNumber(call, slot.kindText()); });
            if (call.size() == kindAt) {
                call += '0';
            }
            call += ',';
            appendWhole(call, state);
            call += kBedCallClose;
            page.write(call);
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
