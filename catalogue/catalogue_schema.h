#pragma once
// Creating the structure of the databases the program works on: a catalogue
// (the 22 collection tables, 图书馆表, 分类表) with the indexes that keep its
// statements fast, and a result database (挑书结果).

#include "db/database.h"

namespace tavrin::catalogue {

// The columns of a collection table, for CREATE TABLE.
std::string collectionColumnsSql();

void createCatalogueTables(db::Connection &connection);
// Indexes of every collection table: class number (case-insensitive, so that
// prefix matches use it) with year and flag; year alone; book number; and the
// selected books. Those of 分类表 too. Indexes already there are kept.
void createCatalogueIndexes(db::Connection &connection);
void createResultTable(db::Connection &connection);

} // namespace tavrin::catalogue
