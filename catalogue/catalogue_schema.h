#pragma once
// Creating the structure of the databases the program works on: a catalogue
// (the 22 collection tables, 图书馆表, 分类表) with the indexes that keep its
// statements fast, and a result database (挑书结果).

#include "db/database.h"

#include <string_view>
#include <vector>

namespace tavrin::catalogue {

// The columns of a collection table, for CREATE TABLE.
std::string collectionColumnsSql();

void createCatalogueTables(db::Connection &connection);
// Indexes of every collection table: class number (case-insensitive, so that
// prefix matches use it) with year and flag; year alone; book number; and the
// selected books. Those of 分类表 too. Indexes already there are kept.
void createCatalogueIndexes(db::Connection &connection);
void createResultTable(db::Connection &connection);

// The columns the program's statements name in one of its tables (a
// collection table, 图书馆表, 分类表), in the program's order; none for
// another table.
std::vector<std::string_view> programColumns(std::string_view table);

// The declared type of a column of a table copied from an Access file, by a
// conversion or into a snapshot: the program's type where the program names
// the column (出版日期范围 of a collection table and 编号 of 图书馆表 integer,
// 分类号 of a collection table and of 分类表 case-insensitive text, its other
// columns text), else the Access kind (integer or text). Snapshots of Access
// files opened through the database layer declare their columns by it too.
std::string accessColumnType(std::string_view table, std::string_view column, bool accessInteger);

} // namespace tavrin::catalogue
