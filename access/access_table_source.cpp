// The table source over the Access reader in a child process: a crash of the
// reader on a damaged file ends the child, never the reading program,
// and rows are streamed, never a whole table held in memory. The reader
// itself checks that every row a table's definition records was read.

#include "access/access_table_source.h"

#include "access/access_isolated.h"

namespace tavrin::access {

void readAccessTables(const std::filesystem::path &file, TableSink &sink)
{
    std::vector<SourceTable> tables;
    for (const std::string &name : tableNamesIsolated(file))
        tables.push_back({name, -1});
    sink.tables(tables);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        readTableIsolated(
            file, tables[i].name, [&](const std::vector<Column> &columns) { sink.beginTable(i, columns); },
            [&](SourceRow &&row) { sink.row(i, row); });
    }
}

} // namespace tavrin::access
