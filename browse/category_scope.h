#pragma once
// What "the books of a category" means, in one place: a collection node
// takes its whole table, a node with children the class numbers that begin
// with its class number, a leaf its own class number. The list, the counts
// and every selection of a category use this scope.

#include "db/database.h"
#include "db/dialect.h"

#include <optional>
#include <string>

namespace tavrin {

// The category chosen in the tree: its collection table, class number,
// level text and number of child categories.
struct CategoryScope {
    std::string table;
    std::string classNo;
    std::string level;
    int childCount = 0;

    // A level-0 node with children stands above the collections: it has no
    // book list.
    bool hasBooks() const { return !(childCount > 0 && level == "0"); }
};

// A piece of a where clause with the values bound to its placeholders.
struct Condition {
    std::string sql; // empty: no condition
    std::vector<db::Value> params;

    Condition &andAlso(const Condition &other);
};

// The scope's condition on the collection table ("" for a whole table), in
// the spelling of the catalogue's engine.
Condition scopeCondition(const CategoryScope &scope, db::Engine engine);

// The same rule for a class number in hand: whether a book's class number
// begins with a category's. ASCII letters compare without case, as the
// condition's LIKE and the column's NOCASE collation compare them.
bool classNumberBeginsWith(std::string_view bookClassNo, std::string_view categoryClassNo);

// Escapes the LIKE wildcards of a literal text (for db::likeEscaped).
using db::escapeLike;

// " where a and b" for the non-empty conditions, or "" when none.
std::string whereClause(const Condition &condition);

} // namespace tavrin
