#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace garden::store {

// A SQL text with its quoted text literals taken out: every '...' became a parameter in `shape`, and
// the literal's text, its doubled quotes made single again, became the parameter in that place.
// Binding `literals` in order to the prepared shape gives the statement the text asked for, so
// every player's select has one shape and is prepared once.
struct LiftedSql {
    std::string shape;
    std::vector<std::string> literals;
};

// How a lifted literal's place is written in the shape: SQLite's ?, or PostgreSQL's $1, $2, ...
enum class Placeholders { Question, Numbered };

// Lifts the literals of `sql` into `out` (its buffers are reused) and says whether it could.
// Only texts read with certainty are lifted: one select, insert, replace, update, delete or
// with statement whose quotes all close. A text with a comment, a parameter of its own, a
// literal glued to a word (x'00' is a blob, N'a' is no SQLite literal) or a NUL is left alone,
// and so is everything else, DDL and PRAGMA among it: such texts are prepared as they are.
// Numbers stay in the shape: only quoted literals are lifted, always as text. A bare ? or $ is
// such a parameter of the text's own, so a lifted shape holds no placeholder but its own.
bool liftLiterals(std::string_view sql, LiftedSql& out, Placeholders placeholders = Placeholders::Question);

}  // namespace garden::store
