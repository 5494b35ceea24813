#include "access/access_read.h"

#include "access/access_frame.h"
#include "access/access_reader.h"

#include <cstdio>
#include <exception>
#include <string>

namespace tavrin::access {

int runAccessRead(const std::vector<std::string> &arguments)
{
    if (arguments.empty() || arguments.size() > 2) {
        std::fputs("usage: tavrin-catalogue access-read FILE [TABLE]\n", stderr);
        return 2;
    }
    try {
        const access::AccessFile file(arguments[0]);
        access::frame::Encoder out(stdout);
        if (arguments.size() == 1) {
            out.tableList(file.tableNames());
        } else {
            std::int64_t rows = 0;
            file.readTable(
                arguments[1], [&](const std::vector<access::Column> &columns) { out.columns(columns); },
                [&](access::Row &&row) {
                    out.row(row);
                    ++rows;
                });
            // A page the reader could not use loses its rows without a word;
            // the count the table's definition records tells.
            const std::int64_t recorded = file.rowCount(arguments[1]);
            if (rows != recorded)
                throw access::AccessError("cannot read the Access file " + arguments[0] + ": the table " +
                                          arguments[1] + " records " +
                                          std::to_string(recorded) + " rows, but " + std::to_string(rows) +
                                          " could be read");
            out.end();
        }
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace tavrin::access
