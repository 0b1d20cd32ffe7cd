#include "store/odbc/single_statement.h"

#include "myhua/frame/ascii.h"

namespace garden::store {

bool holdsOneStatement(std::string_view sql) {
    char quote = 0;  // the quote of the literal or name we are in, 0 outside
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote != 0) {
            // A doubled quote stays inside; a single one ends the literal.
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '[') {
            quote = ']';
        } else if (c == ';') {
            const std::string_view rest = sql.substr(i + 1);
            return ascii::onlySpaceOr(rest, ';');
        }
    }
    return true;
}

}  // namespace garden::store
