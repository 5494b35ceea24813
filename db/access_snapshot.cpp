// A real Access file opened through the database layer: every table is read
// through the Access reader in a child process (a damaged file ends the
// reader, never the program) into an in-memory database, which the layer then
// serves read-only with the same queries as a SQLite file. The tables are
// copied as a conversion copies them (AccessTableCopy).

#include "db/access_snapshot.h"

#include <atomic>

namespace tavrin::db {
namespace {

std::atomic<AccessColumnTypes> &installedTypes()
{
    static std::atomic<AccessColumnTypes> rule{&accessKindType};
    return rule;
}

std::string tableLabel(const std::vector<access::SourceTable> &tables, std::size_t index)
{
    return index < tables.size() ? tables[index].name : std::to_string(index);
}

} // namespace

std::string accessKindType(std::string_view, std::string_view, bool accessInteger)
{
    return accessInteger ? "INTEGER" : "TEXT";
}

void setAccessColumnTypes(AccessColumnTypes rule) { installedTypes().store(rule ? rule : &accessKindType); }

AccessColumnTypes accessColumnTypes() { return installedTypes().load(); }

AccessTableCopy::AccessTableCopy(Connection &connection, AccessColumnTypes types)
    : connection_(connection), types_(types ? types : &accessKindType)
{
}

AccessTableCopy::~AccessTableCopy() = default;

void AccessTableCopy::tables(const std::vector<access::SourceTable> &tables)
{
    tables_ = tables;
    copied_.assign(tables.size(), 0);
    created_.assign(tables.size(), false);
}

void AccessTableCopy::beginTable(std::size_t index, const std::vector<access::Column> &columns)
{
    insert_.reset();
    if (index >= tables_.size())
        throw DbError("the reader began a table it did not list");
    current_ = index;
    if (columns.empty())
        return;
    const std::string &table = tables_[index].name;
    // Names of the Access file are carried over as they are, as quoted
    // identifiers, never as statement text.
    std::string create = "CREATE TABLE " + quoteIdentifier(table) + " (";
    std::string insert = "INSERT INTO " + quoteIdentifier(table) + " VALUES (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        create += (i ? ", " : "") + quoteIdentifier(columns[i].name) + " " +
                  types_(table, columns[i].name, columns[i].integer);
        insert += i ? ", ?" : "?";
    }
    connection_.executeScript(create + ")");
    created_[index] = true;
    columnCount_ = columns.size();
    insert_ = std::make_unique<Prepared>(connection_, insert + ")");
}

void AccessTableCopy::row(std::size_t index, const access::SourceRow &values)
{
    if (index != current_ || !insert_ || values.size() != columnCount_)
        throw DbError("the reader gave a row that does not fit the table \"" + tableLabel(tables_, index) + "\"");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i])
            insert_->bind(static_cast<int>(i), *values[i]);
        else
            insert_->bindNull(static_cast<int>(i));
    }
    insert_->run();
    ++copied_[index];
}

void Connection::loadAccessTables(const std::filesystem::path &path)
{
    Transaction transaction(*this);
    AccessTableCopy copy(*this, accessColumnTypes());
    access::readAccessTables(path, copy);
    transaction.commit();
}

} // namespace tavrin::db
