// The table source over the in-process Access reader: one table is held in
// memory at a time.

#include "catalogue/access_table_source.h"

namespace tavrin::catalogue {

void readAccessTables(const std::filesystem::path &file, TableSink &sink)
{
    const access::AccessFile access(file);
    std::vector<SourceTable> tables;
    for (const std::string &name : access.tableNames())
        tables.push_back({name, access.rowCount(name)});
    sink.tables(tables);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const access::Table table = access.readTable(tables[i].name);
        sink.beginTable(i, table.columns);
        for (const SourceRow &row : table.rows)
            sink.row(i, row);
    }
}

} // namespace tavrin::catalogue
