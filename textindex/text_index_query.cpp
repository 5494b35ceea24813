// The search statements answered by the text index. Each is a keyed
// statement: its key statement lists the row ids of the result in row id
// order (the order of a scan of the table), its row statement reads one row,
// so a query on it has an exact count at once and reads rows as they are
// visited.

#include "textindex/text_index.h"
#include "catalogue/table_names.h"

#include "catalogue/collections.h"
#include "textindex/key_list.h"
#include "catalogue/schema.h"
#include "textindex/search_hits.h"
#include "textindex/text_index_file.h"

namespace tavrin::textindex {
namespace {

// The FTS5 query: the keyword as one quoted string, which the tokenizer
// turns into its character or its pairs. Inside quotes only the quote itself
// is special; it is doubled.
std::string matchExpression(std::string_view keyword)
{
    std::string out = "\"";
    for (char c : keyword) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace

bool answers(std::string_view keyword)
{
    return !keyword.empty() && keyword.size() <= kMaxKeywordBytes &&
           keyword.find_first_of(std::string_view("%_\0", 3)) == std::string_view::npos;
}

std::optional<db::Statement> searchStatement(db::Connection &connection, std::string_view table, Field field,
                                             std::string_view keyword, Match match, FlagFilter filter)
{
    const std::string quoted = quoteTable(table);
    const auto number = collectionNumber(table);
    if (!number)
        throw db::DbError("The table '" + std::string(table) + "' is not a collection.");
    // The marks of the holdings check are not in the index: such a list scans.
    if (filter == FlagFilter::Held || !answers(keyword) || !hasIndex(connection))
        return std::nullopt;

    const std::string column = field == Field::Title ? schema::kTitle : schema::kAuthor;
    const std::string keys = std::string("select ") + kKeyListFunction;
    db::Statement statement;
    statement.packedKeys = true;
    statement.rowSql = "select * from " + quoted + " where rowid = ?";

    if (filter == FlagFilter::Selected) {
        // The selected books are few and have an index of their own: reading
        // them and matching each as the scan does costs less than looking up
        // every book the index finds.
        const std::string where = " where " + std::string(flagFilterCondition(filter)) + " and " + column +
                                  (match == Match::Contains ? " like ?" : " not like ?");
        statement.params = {"%" + std::string(keyword) + "%"};
        statement.sql = "select * from " + quoted + where + " order by rowid";
        statement.keySql = keys + "(rowid, 0) from " + quoted + where;
        return statement;
    }

    const std::int64_t first = file::collectionKey(*number);
    const std::int64_t last = first + kMaxIndexedRowId;
    // The books whose field holds the keyword (?1): the index's keys of the
    // collection (?2 to ?3), less the collection's part, which gives their
    // row ids.
    const std::string index = field == Field::Title ? file::kTitlesTable : file::kAuthorsTable;
    const std::string from = " from " + std::string(kIndexSchema) + "." + index + " where " + index +
                             " match ?1 and rowid between ?2 and ?3";
    const std::string hits = "select rowid - ?2" + from;
    statement.params = {matchExpression(keyword), first, last};
    const std::string unselected =
        filter == FlagFilter::Unselected ? " and " + std::string(flagFilterCondition(filter)) : std::string();

    if (match == Match::Contains) {
        const std::string where = " where rowid in (" + hits + ")" + unselected;
        statement.sql = "select * from " + quoted + where + " order by rowid";
        // The index alone, every collection's answer read at once.
        statement.keySql = filter == FlagFilter::All
                               ? std::string("select ") + kHitsFunction + "('" + index + "', ?1, ?2, ?3)"
                               : keys + "(rowid, 0) from " + quoted + where;
        return statement;
    }
    // Does not contain: the rows whose field is not null (a null is found by
    // neither operator) less the index's answer, merged in one pass.
    const std::string where = " where " + column + " is not null" + unselected;
    statement.sql = "select * from " + quoted + where + " and rowid not in (" + hits + ") order by rowid";
    statement.keySql = std::string("select ") + kKeyListExceptFunction +
                       "(k, x) from (select rowid as k, 0 as x from " + quoted + where +
                       " union all select rowid - ?2, 1" + from + ")";
    return statement;
}

} // namespace tavrin::textindex
