#include "tools/cli/commands.h"

#include "db/database.h"
#include "holdings/holdings_source.h"
#include "holdings/pick_duplicates.h"

#include <iostream>
#include <stdexcept>

namespace tavrin::tools {
namespace {

int runPickDuplicates(const Arguments &args)
{
    if (args.positional.empty())
        throw UsageError("pick-duplicates needs CATALOGUE");
    const db::ConnectionSettings catalogue = catalogueArgument(args, args.positional[0]);
    db::Connection connection(catalogue);
    connection.open();

    std::vector<std::filesystem::path> results;
    for (std::size_t i = 1; i < args.positional.size(); ++i)
        results.push_back(std::filesystem::absolute(args.positional[i]));
    std::vector<holdings::PickDuplicate> found;
    try {
        found = holdings::findPickDuplicates(connection, results, catalogue.password);
    } catch (const holdings::HoldingsError &e) {
        throw std::runtime_error(e.what());
    }
    for (const auto &duplicate : found)
        std::cout << holdings::pickDuplicateLine(duplicate) << '\n';
    std::cout << "duplicates " << found.size() << '\n';
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

} // namespace

Command pickDuplicatesCommand()
{
    return {"pick-duplicates", "pick-duplicates [--password P | --password-stdin] CATALOGUE [RESULT...]",
            "lists the selected books of the catalogue that are picked twice (the\n"
            "same ISBN, or, where either has no valid ISBN, the same title, first\n"
            "author and publisher) or that the RESULT files (.txt, .xls, .mdb or\n"
            ".xlsx, as colleagues exported them) already hold: an Excel result by the\n"
            "same rules; a text, tab or database result, which carries no ISBN, by\n"
            "the same KX号, 分类号 and title (rule KX号), and a text or tab result\n"
            "also by the same title and first author (rule 书名作者). Prints one line\n"
            "per duplicate pick (table, KX号, ISBN, rule, where the other copy is: a\n"
            "collection table or a result file's name, and its KX号 there,\n"
            "tab-separated), then \"duplicates N\". Changes nothing. CATALOGUE may be\n"
            "a catalogue on a PostgreSQL server, as for select.",
            kPasswordOptions, kPasswordFlags, runPickDuplicates};
}

} // namespace tavrin::tools
