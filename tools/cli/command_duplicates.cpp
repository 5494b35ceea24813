#include "tools/cli/commands.h"

#include "db/database.h"
#include "holdings/holdings_check.h"
#include "holdings/holdings_source.h"

#include <iostream>
#include <stdexcept>

namespace tavrin::tools {
namespace {

int runDuplicates(const Arguments &args)
{
    if (args.positional.size() < 2)
        throw UsageError("duplicates needs CATALOGUE and at least one HOLDINGS file");
    db::Connection connection(catalogueArgument(args, args.positional[0]));
    connection.open();

    holdings::HoldingsIndex index;
    try {
        for (std::size_t i = 1; i < args.positional.size(); ++i)
            holdings::addHoldingsFile(index, std::filesystem::absolute(args.positional[i]), connection);
    } catch (const holdings::HoldingsError &e) {
        throw std::runtime_error(e.what());
    }
    const auto held = holdings::markHeldBooks(connection, index);
    for (const auto &book : held)
        std::cout << holdings::heldBookLine(book) << '\n';
    std::cout << "matched " << held.size() << '\n';
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

} // namespace

Command duplicatesCommand()
{
    return {"duplicates", "duplicates [--password P | --password-stdin] CATALOGUE HOLDINGS...",
            "marks the books of the catalogue that the library already holds, as\n"
            "listed by the HOLDINGS files (CNMARC, .xlsx, .xls or CSV exports, or the\n"
            "学校馆藏 of an Access or SQLite file): the same ISBN, or, where either\n"
            "book has no valid ISBN, the same title, first author and publisher.\n"
            "The marks of an earlier run are replaced; no book is deleted. Prints\n"
            "one line per marked book (table, KX号, ISBN, rule: ISBN or 书名作者出版社,\n"
            "tab-separated), then \"matched N\". CATALOGUE may be a catalogue on a\n"
            "PostgreSQL server, as for select.",
            kPasswordOptions, kPasswordFlags, runDuplicates};
}

} // namespace tavrin::tools
