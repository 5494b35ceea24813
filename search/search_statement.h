#pragma once
// The statements a search runs on one collection table. They list the row id
// and the selected flag of every book that meets the condition, in row id
// order (the order of a scan of the table); the books' texts are read later,
// by row id, only for the rows that are shown. This is the one place that
// turns a condition into SQL: the scan, and the same search answered by the
// text index (textindex/text_index.h) when the connection has it attached.

#include "db/database.h"
#include "catalogue/table_names.h"
#include "search/search_condition.h"

#include <optional>
#include <string_view>

namespace tavrin::search {

// "select rowid, 选中标志 = '1' from <table> where <field> [not] like ?" with
// the filter's condition on the flag, on either engine with the file's
// rules of LIKE (db::likeWithWildcards). A book whose field is null meets
// neither operator. Throws DbError for a table that is not a collection
// table.
db::Statement collectionSearchStatement(db::Engine engine, std::string_view table, const SearchCondition &condition);

// The same search answered by the text index: a keyed statement (see
// selectRows) whose row ids are exactly the row ids the scan lists, in
// the same order, available at once without reading a row. Nothing when the
// connection has no index attached or the index does not answer the keyword
// (empty, or holding "%" or "_", which keep their wildcard meaning): the
// caller scans. Throws DbError for a table that is not a collection table.
//
// Whether the attached index still describes the collection is the caller's
// to know (textindex::checkIndex, or the change marks as runSearch reads
// them): a stale index must not answer.
std::optional<db::Statement> indexedSearchStatement(db::Connection &connection, std::string_view table,
                                                    const SearchCondition &condition);

// The row ids of the collection's selected books (选中标志 = '1'), in row id
// order, read through the collection's own index of them: with an indexed
// search's row ids they give each found book's flag without reading it.
db::Statement selectedBooksStatement(std::string_view table);

} // namespace tavrin::search
