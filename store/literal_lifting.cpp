/*
 * Rewrites a SQL text so that its quoted text literals become placeholders, in one scan over the
 * bytes. A check on the leading verb turns away anything but a data statement. The main loop then
 * walks the text, skipping quoted names whole, copying runs of plain text into the shape, and
 * swapping each '...' literal for the next placeholder while it collects the literal's text. Any
 * construct it cannot read with certainty ends the lift early.
 */
#include "store/literal_lifting.h"

#include <array>
#include <string>

#include "myhua/frame/ascii.h"

namespace garden::store {

namespace {

bool isWordByte(unsigned char c) {
    // Bytes of multi-byte UTF-8 characters are word bytes: 姓名 is a name like any other.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// The statements whose literals may all be parameters.
bool startsWithLiftableVerb(std::string_view sql) {
    // Leading blanks are skipped, so "  SELECT" still counts; the verb is the run of word bytes
    // that follows, compared without case.
    std::size_t start = 0;
    while (start < sql.size() && ascii::isSpace(sql[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < sql.size() && isWordByte(static_cast<unsigned char>(sql[end]))) {
        ++end;
    }
    static constexpr std::array<std::string_view, 6> kVerbs = {"select", "insert", "replace",
                                                               "update", "delete", "with"};
    // An empty or all-blank text gives an empty verb, which matches none, so it is never lifted.
    const std::string_view verb = sql.substr(start, end - start);
    for (const auto candidate : kVerbs) {
        if (ascii::equalsIgnoringCase(verb, candidate)) {
            return true;
        }
    }
    return false;
}

// The end of a quoted name that starts at `open` (its closing quote doubled inside it), or npos.
std::size_t skipQuotedName(std::string_view sql, std::size_t open, char close) {
    // A doubled closing quote stands for one quote inside the name and is stepped over; ']' has no
    // such escape here, so the first ']' ends a bracketed name. Example: for "a""b" opening at 0,
    // the pair at 2 and 3 is passed and 5 is returned.
    for (std::size_t i = open + 1; i < sql.size(); ++i) {
        if (sql[i] == close) {
            if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                ++i;
                continue;
            }
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool liftLiterals(std::string_view sql, LiftedSql& out, Placeholders placeholders) {
    // The shape is cleared at once, but the literals keep their strings so that their buffers are
    // reused; used counts the slots filled by this call.
    out.shape.clear();
    std::size_t used = 0;
    // A text that is not lifted clears its literals, so no values from an earlier call remain in
    // out.
    if (!startsWithLiftableVerb(sql)) {
        out.literals.clear();
        return false;
    }
    out.shape.reserve(sql.size());
    std::size_t copied = 0;  // sql[copied, i) is still to be copied into the shape
    std::size_t i = 0;
    // Trims the literals to those filled so far; the shape is left partly built, so only the
    // return value says whether out is usable.
    auto give_up = [&out, &used] {
        out.literals.resize(used);
        return false;
    };
    while (i < sql.size()) {
        const char c = sql[i];
        switch (c) {
            // These bytes can start a parameter of the text's own, or are a NUL; the text is left
            // alone rather than mixed with lifted placeholders.
            case '\0':
            case '?':
            case ':':
            case '@':
            case '#':
                return give_up();
            // A single '-' is an operator and passes; "--" opens a comment, so the lift stops.
            case '-':
                if (i + 1 < sql.size() && sql[i + 1] == '-') {
                    return give_up();
                }
                ++i;
                break;
            case '/':
                if (i + 1 < sql.size() && sql[i + 1] == '*') {
                    return give_up();
                }
                ++i;
                break;
            // Quoted names are skipped whole, so a quote inside them is never taken for a literal;
            // an unclosed name stops the lift.
            case '"':
            case '`':
            case '[': {
                const std::size_t end = skipQuotedName(sql, i, c == '[' ? ']' : c);
                if (end == std::string_view::npos) {
                    return give_up();
                }
                i = end + 1;
                break;
            }
            case '$':
                // A $ that starts a word is a parameter; inside a word it is part of the name.
                if (i == 0 || !isWordByte(static_cast<unsigned char>(sql[i - 1]))) {
                    return give_up();
                }
                ++i;
                break;
            case '\'': {
                // A quote right after a word byte belongs to a prefixed literal such as x'00' or
                // N'a', which is not lifted.
                if (i > 0 && isWordByte(static_cast<unsigned char>(sql[i - 1]))) {
                    return give_up();
                }
                // The string left by an earlier call is reused when there is one; otherwise the
                // vector grows by one.
                if (used == out.literals.size()) {
                    out.literals.emplace_back();
                }
                std::string& literal = out.literals[used++];
                literal.clear();
                std::size_t j = i + 1;
                bool closed = false;
                while (j < sql.size()) {
                    if (sql[j] == '\'') {
                        // '' inside a literal is one quote of its text: 'it''s' yields it's.
                        if (j + 1 < sql.size() && sql[j + 1] == '\'') {
                            literal += '\'';
                            j += 2;
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    if (sql[j] == '\0') {
                        return give_up();
                    }
                    literal += sql[j];
                    ++j;
                }
                if (!closed) {
                    return give_up();
                }
                // The text since the last literal goes into the shape, then the placeholder;
                // numbered ones use the count after the increment. Example: a='x' AND b='y' gives
                // a=$1 AND b=$2 with the literals x and y.
                out.shape.append(sql, copied, i - copied);
                if (placeholders == Placeholders::Question) {
                    out.shape += '?';
                } else {
                    out.shape += '$';
                    out.shape += std::to_string(used);
                }
                i = j + 1;
                copied = i;
                break;
            }
            default:
                ++i;
                break;
        }
    }
    // The tail after the last literal is copied, and strings left over from a longer earlier call
    // are dropped.
    out.shape.append(sql, copied, sql.size() - copied);
    out.literals.resize(used);
    return true;
}

}  // namespace garden::store
