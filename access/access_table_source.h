#pragma once
// Every user table of an Access file, handed to a sink as a list first and
// then row by row. Whatever copies Access tables elsewhere (a conversion, a
// snapshot opened read-only) reads them through readAccessTables() alone, so
// that the reader behind it can change (a reader in a child process, whose
// crash cannot end the program) without its users noticing.

#include "access/access_reader.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::access {

struct SourceTable {
    std::string name; // UTF-8
    // Rows the file says the table holds; -1 when the reader cannot tell.
    std::int64_t declaredRows = -1;
};

// Values as text (UTF-8), nullopt for a null; one per column.
using SourceRow = std::vector<std::optional<std::string>>;

class TableSink {
public:
    virtual ~TableSink() = default;
    // Once, before anything else: the tables in the file's order.
    virtual void tables(const std::vector<SourceTable> &tables) = 0;
    // Then table after table in that order (index is the table's place in the
    // list): its columns, then its rows. A sink may throw to stop the reading.
    virtual void beginTable(std::size_t index, const std::vector<Column> &columns) = 0;
    virtual void row(std::size_t index, const SourceRow &values) = 0;
};

// Reads every user table of an Access file into the sink. Throws
// AccessError when the file cannot be read.
void readAccessTables(const std::filesystem::path &file, TableSink &sink);

} // namespace tavrin::access
