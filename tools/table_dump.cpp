#include "tools/table_dump.h"
#include "catalogue/table_names.h"

#include "core/settings.h"
#include "db/dialect.h"

#include <vector>


namespace tavrin::tools {
namespace {

void writeField(std::ostream &out, const char *text, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        switch (text[i]) {
        case '\\': out << "\\\\"; break;
        case '\t': out << "\\t"; break;
        case '\n': out << "\\n"; break;
        case '\r': out << "\\r"; break;
        default: out.put(text[i]);
        }
    }
}

} // namespace

std::int64_t dumpTable(db::Connection &connection, std::string_view table, std::ostream &out)
{
    // Rows are streamed from the statement rather than read into a Query,
    // so that a collection of 200,000 books prints in constant memory. A
    // server table's own row id column is left out, and its rows come in
    // the order of their row ids, as a file's come in its own order.
    const std::string select = "select * from " + quoteTable(table);
    std::vector<bool> shown;
    bool rowIds = false;
    {
        db::Prepared header(connection, select);
        for (int i = 0; i < header.columnCount(); ++i) {
            const bool own = db::isOwnRowIdColumn(connection, header.columnName(i));
            rowIds = rowIds || own;
            shown.push_back(!own);
        }
    }
    db::Prepared rows(connection, rowIds ? select + " order by " + std::string(db::rowIdColumn()) : select);
    const int columns = static_cast<int>(shown.size());
    bool first = true;
    for (int i = 0; i < columns; ++i) {
        if (!shown[static_cast<std::size_t>(i)])
            continue;
        if (!first)
            out.put('\t');
        first = false;
        const std::string name = rows.columnName(i);
        writeField(out, name.data(), name.size());
    }
    out.put('\n');
    std::int64_t count = 0;
    while (rows.step()) {
        first = true;
        for (int i = 0; i < columns; ++i) {
            if (!shown[static_cast<std::size_t>(i)])
                continue;
            if (!first)
                out.put('\t');
            first = false;
            if (rows.isNull(i))
                continue;
            const std::string_view text = rows.text(i);
            writeField(out, text.data(), text.size());
        }
        out.put('\n');
        ++count;
    }
    return count;
}

void writeField(std::ostream &out, std::string_view text) { writeField(out, text.data(), text.size()); }

} // namespace tavrin::tools
