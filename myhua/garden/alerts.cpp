/*
 * Builds every message shown to the player as one script element calling alert, and makes outside
 * text fit inside the single-quoted string that such an alert takes. Most messages are fixed
 * texts. notPlanted and seedsNotRipe pass their text through javaScriptStringText before joining
 * it in. wrongCare joins need, action code and bed number with "_".
 */
#include "myhua/garden/alerts.h"

#include <cstdio>

namespace garden::alerts {

std::string silverTooLow() {
    return "<script language=javascript>{alert('提示：您的银两不够1000两无法操作！');}</script>";
}

std::string reclaimFirst() {
    return "<script language=JavaScript>{alert('提示：您第一次使用，请先开垦! ');}</script>";
}

std::string reclaimedFirstTime() {
    // The doubled backslash in the C++ literal puts a backslash and an n into the script, so the
    // alert shows a line break there.
    return "<script language=JavaScript>{alert('提示：您是第一次播种，送\\n你3颗种子请开始吧!');}</script>";
}

std::string reclaimedAgain() {
    return "<script language=JavaScript>{alert('提示：重新开垦完成，送\\n你1颗种子,重新来吧!');}</script>";
}

std::string notPlanted(const Value& visitedName) {
    return "<script language=JavaScript>{alert('提示：[" + javaScriptStringText(visitedName.toText()) +
           "]并没有种花! ');}</script>";
}

std::string wrongCare(const Value& need, const Value& actionCode, const Value& bedNumber) {
    return "<script language=JavaScript>{alert('提示：" + need.toText() + "_" + actionCode.toText() + "_" +
           bedNumber.toText() + "操作方法不对哟或花已成熟! ');}</script>";
}

std::string harvestNotRipe() {
    return "<script language=JavaScript>{alert('提示：此花并没有成熟!');}</script>";
}

std::string seedsNotRipe(std::string_view bedText, int growth) {
    return "<script language=JavaScript>{alert('提示：" + javaScriptStringText(bedText) + "_" +
           std::to_string(growth) + "此花并没有成熟!');}</script>";
}

std::string noSeeds() {
    return "<script language=JavaScript>{alert('提示：没有种子了!');}</script>";
}

std::string javaScriptStringText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // An index loop rather than a range loop, because a U+2028 or U+2029 sequence uses up three
    // bytes and moves i on by two more.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\':
                out += "\\\\";
                continue;
            case '\'':
                out += "\\'";
                continue;
            case '"':
                out += "\\\"";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '<':  // no "</script>" and no "<!--" can appear inside the script element
                out += "\\x3C";
                continue;
            case '>':
                out += "\\x3E";
                continue;
            default:
                break;
        }
        // The remaining control bytes and DEL become four-character hex escapes, e.g. a tab, 0x09,
        // becomes \x09. buf has room for those four characters and the terminator.
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            continue;
        }
        // U+2028 and U+2029 end a line inside older script engines' string literals.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // In UTF-8 these are E2 80 A8 and E2 80 A9. The i + 2 < size test keeps the lookahead
            // in bounds, so a cut-off E2 80 at the very end is copied as it is.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        // Every other byte is copied unchanged, including each byte of a multi-byte UTF-8
        // character, so ordinary text of any script comes back as it went in.
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace garden::alerts
