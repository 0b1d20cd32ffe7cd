/*
 * Builds every SQL statement as one text in which each name, garden text and item list passes
 * through literal, so all of them end up quoted. The selects and updates differ only in their
 * columns and in whether 1000 silver is taken.
 */
#include "myhua/frame/sql_texts.h"

#include "myhua/frame/failure.h"

namespace garden::sql {

std::string literal(const Value& text) {
    // Any kind of value is quoted through its text form, so a null or empty name gives '' and the
    // integer 5 gives '5'.
    const std::string raw = text.toText();
    if (raw.find('\0') != std::string::npos) {
        fail(error::kInvalidProcedureCall, "A text with a NUL character cannot be placed into SQL");
    }
    std::string out;
    out.reserve(raw.size() + 2);
    out += '\'';
    for (char c : raw) {
        out += c;
        // Doubling each quote keeps it inside the literal: it's becomes 'it''s'.
        if (c == '\'') {
            out += '\'';
        }
    }
    out += '\'';
    return out;
}

namespace {

std::string text(std::string_view s) {
    return literal(Value::text(std::string(s)));
}

}  // namespace

std::string selectForAction(const Value& name) {
    return "select 银两,会员,会员等级,hua,w7 from 用户 where 姓名=" + literal(name);
}

std::string selectAfterTick(const Value& name) {
    return "select 银两,会员,会员等级,hua from 用户 where 姓名=" + literal(name);
}

std::string selectForVisit(const Value& name) {
    return "select 会员,会员等级,hua from 用户 where 姓名=" + literal(name);
}

std::string updateGarden(std::string_view garden, const Value& name) {
    return "update 用户 set 银两=银两-1000,hua=" + text(garden) + " where 姓名=" + literal(name);
}

std::string updateGardenAndItems(std::string_view garden, const Value& items, const Value& name) {
    return "update 用户 set 银两=银两-1000,hua=" + text(garden) + ",w7=" + literal(items) +
           " where 姓名=" + literal(name);
}

std::string updateGardenWithoutCharge(std::string_view garden, const Value& name) {
    return "update 用户 set hua=" + text(garden) + " where 姓名=" + literal(name);
}

}  // namespace garden::sql
