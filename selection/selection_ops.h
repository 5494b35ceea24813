#pragma once
// Writing selections: a book, or every book of a category (optionally of one
// year interval), is selected or released together with its collection's
// flag in 图书馆表, in one durable transaction. Only rows whose flag really
// changes are written, and the number of them is returned, so the counter
// moves by what changed in the catalogue.

#include "browse/category_scope.h"

namespace tavrin {

// Throws DbError; nothing is changed then.
int setBookSelected(db::Connection &catalogue, const std::string &table, const std::string &bookNumber,
                    const std::string &classNumber, bool select);
int setScopeSelected(db::Connection &catalogue, const CategoryScope &scope, const Condition &extra, bool select);

// The statement that marks a collection as worked on (by its table name).
db::Statement collectionFlagStatement(const std::string &table);

} // namespace tavrin
