#pragma once
// The tables a statement of the program may name: the 22 collection tables
// and the schema's own tables. A name from anywhere else (a tree file, a
// holdings file, typing) reaches a statement only through quoteTable(), which
// checks it against that list first.

#include "db/connection.h"

#include <string>
#include <string_view>

namespace tavrin {

// True for the 22 collection tables and the schema's own tables.
bool isKnownTable(std::string_view table);
// The table name as a quoted identifier; DbError for any other name.
std::string quoteTable(std::string_view table);

// "select * from <table> <where> <order>" over a known table, as a keyed
// statement (db::keyedSelect); DbError for any other name.
db::Statement selectRows(std::string_view table, std::string where = {}, std::vector<db::Value> params = {},
                         std::string order = {});
// The same ordered by a column of whole numbers (db::NumberOrder).
db::Statement selectRows(std::string_view table, std::string where, std::vector<db::Value> params,
                         const db::NumberOrder &order);

} // namespace tavrin
