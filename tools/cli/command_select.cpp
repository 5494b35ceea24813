#include "tools/cli/commands.h"

#include "catalogue/catalogue_database.h"
#include "catalogue/collections.h"
#include "catalogue/table_names.h"
#include "db/database.h"
#include "db/dialect.h"
#include "selection/selection_ops.h"

#include <algorithm>
#include <iostream>

namespace tavrin::tools {
namespace {

// select and release: the books of TABLE with the given book numbers, through
// the one writer of selections; prints each book whose flag really changed.
int runSetSelected(const Arguments &args, bool select)
{
    const char *name = select ? "select" : "release";
    if (args.positional.size() < 3)
        throw UsageError(std::string(name) + " needs CATALOGUE, TABLE and at least one KX号");
    const std::string &table = args.positional[1];
    if (!isCollectionTable(table))
        throw std::runtime_error("'" + table + "' is not a collection table");
    const std::vector<std::string> numbers(args.positional.begin() + 2, args.positional.end());

    db::Connection connection(catalogueArgument(args, args.positional[0]));
    // One bound list however many book numbers are given.
    const Condition chosen{db::inTextList(connection, "KX号"), {db::listValue(numbers)}};
    SelectionChange change = setBooksSelected(connection, table, chosen, select);
    std::sort(change.rowids.begin(), change.rowids.end());

    // The books are named after the commit; a book deleted since by another
    // program prints an empty number.
    db::Prepared number(connection, "select KX号 from " + quoteTable(table) + " where rowid = ?");
    for (const std::int64_t rowid : change.rowids) {
        number.bind(0, rowid);
        std::string text;
        if (number.step()) {
            text = std::string(number.text(0));
            number.reset();
        }
        std::cout << table << '\t' << text << '\n';
    }
    std::cout << "changed " << change.count() << '\n';
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

} // namespace

int runSelect(const Arguments &args) { return runSetSelected(args, true); }

int runRelease(const Arguments &args) { return runSetSelected(args, false); }

} // namespace tavrin::tools
