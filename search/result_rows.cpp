#include "search/result_rows.h"
#include "catalogue/table_names.h"
#include "db/dialect.h"

#include "catalogue/collections.h"

namespace tavrin::search {

const std::string &resultColumn(const ResultText &row, int column)
{
    switch (column) {
    case 1:
        return row.author;
    case 2:
        return row.bookNumber;
    case 3:
        return row.published;
    case 4:
        return row.classNumber;
    default:
        return row.title;
    }
}

ResultRowReader::ResultRowReader(db::Connection &catalogue) : catalogue_(catalogue) {}

ResultRowReader::~ResultRowReader() = default;

ResultText ResultRowReader::read(std::string_view table, std::int64_t rowid)
{
    auto it = statements_.find(table);
    if (it == statements_.end()) {
        if (!isCollectionTable(table))
            throw db::DbError("'" + std::string(table) + "' is not a collection of the catalogue.");
        auto statement = std::make_unique<db::Prepared>(
            catalogue_, "select 书名, 作者, KX号, 出版日期, 分类号, 选中标志 from " + quoteTable(table) +
                            " where " + std::string(db::rowIdColumn()) + " = ?");
        it = statements_.emplace(std::string(table), std::move(statement)).first;
    }
    db::Prepared &statement = *it->second;
    statement.bind(0, rowid);
    ResultText row;
    if (statement.step()) {
        row.title = statement.text(0);
        row.author = statement.text(1);
        row.bookNumber = statement.text(2);
        row.published = statement.text(3);
        row.classNumber = statement.text(4);
        row.flag = statement.text(5);
        row.exists = true;
        statement.reset();
    }
    return row;
}

} // namespace tavrin::search
