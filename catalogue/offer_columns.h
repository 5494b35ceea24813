#pragma once
// Catalogues made from a vendor's offer: their collection tables carry four
// columns more than the catalogues vendors deliver (ISBN, 出版社, 定价,
// 复本数), and the offer's record of each book is kept in 征订原始记录.
// Every reader of those columns asks first whether the catalogue has them,
// so that other catalogues are read exactly as before.

#include "db/database.h"

#include <string>

namespace tavrin::catalogue {

// The columns of a collection table with the offer's columns, for CREATE
// TABLE: ISBN TEXT (ISBN-13 when valid, else the text as given), 出版社
// TEXT, 定价 REAL (yuan), 复本数 INTEGER.
std::string offerCollectionColumnsSql();

// Creates the tables of a catalogue made from an offer: the 22 collection
// tables with the offer's columns, 图书馆表, 分类表 and 征订原始记录.
void createOfferCatalogueTables(db::Connection &connection);

// Whether the collection tables of the catalogue carry ISBN, 出版社 and
// 定价 (true when any of them does). One look at the schema; a catalogue
// that cannot be asked counts as without them.
bool hasOfferColumns(db::Connection &catalogue);

} // namespace tavrin::catalogue
