#include "tools/table_dump.h"
#include "catalogue/table_names.h"

#include "core/settings.h"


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
    // so that a collection of 200,000 books prints in constant memory.
    db::Prepared rows(connection, "select * from " + quoteTable(table));
    const int columns = rows.columnCount();
    for (int i = 0; i < columns; ++i) {
        if (i > 0)
            out.put('\t');
        const std::string name = rows.columnName(i);
        writeField(out, name.data(), name.size());
    }
    out.put('\n');
    std::int64_t count = 0;
    while (rows.step()) {
        for (int i = 0; i < columns; ++i) {
            if (i > 0)
                out.put('\t');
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
