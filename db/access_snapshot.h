#pragma once
// Access tables copied into SQLite tables, by one copier: a catalogue
// converted from an Access file and a snapshot of an Access file opened
// read-only (connection.h) are both written by it, so that a column gets the
// same declared type, and a value the same form, in both.
//
// Which type a column gets is a rule over the table's and the column's names
// and the Access kind of the column. The names are those of the library that
// knows the tables (the catalogue's), never the layer's: a snapshot declares
// columns by the rule installed with setAccessColumnTypes(), and by the Access
// kind alone (accessKindType) while none is installed.

#include "access/access_table_source.h"
#include "db/connection.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::db {

// The declared type of a column copied from Access ("INTEGER", "TEXT", ...).
using AccessColumnTypes = std::string (*)(std::string_view table, std::string_view column, bool accessInteger);

// INTEGER for an Access integer column, else TEXT.
std::string accessKindType(std::string_view table, std::string_view column, bool accessInteger);

// The rule by which snapshots of Access files declare their columns, for the
// whole process. Installed once, by the library that names the tables.
void setAccessColumnTypes(AccessColumnTypes rule);
AccessColumnTypes accessColumnTypes();

// A sink of Access tables that creates each table in the connection, its
// columns declared by the rule, and inserts every row with its values bound
// as the reader gives them (text, null for a null). The caller holds the
// transaction. A table without columns is not created (SQLite cannot keep
// one). Throws DbError when the reader hands a table it did not list or a row
// that does not fit its table.
class AccessTableCopy : public access::TableSink {
public:
    AccessTableCopy(Connection &connection, AccessColumnTypes types);
    ~AccessTableCopy() override;

    void tables(const std::vector<access::SourceTable> &tables) override;
    void beginTable(std::size_t index, const std::vector<access::Column> &columns) override;
    void row(std::size_t index, const access::SourceRow &values) override;

    // The tables as the reader listed them, and for each whether it was
    // created and how many rows went into it.
    const std::vector<access::SourceTable> &listed() const { return tables_; }
    bool created(std::size_t index) const { return created_.at(index); }
    std::int64_t rowsCopied(std::size_t index) const { return copied_.at(index); }

private:
    Connection &connection_;
    AccessColumnTypes types_;
    std::vector<access::SourceTable> tables_;
    std::vector<std::int64_t> copied_;
    std::vector<bool> created_;
    std::size_t current_ = 0;
    std::size_t columnCount_ = 0;
    std::unique_ptr<Prepared> insert_;
};

} // namespace tavrin::db
