#include "tools/cli/commands.h"

#include "catalogue/catalogue_database.h"
#include "catalogue/collections.h"
#include "categories/sub_category_stats.h"
#include "core/settings.h"

#include <iostream>

namespace tavrin::tools {

int runStats(const Arguments &args)
{
    if (args.positional.size() != 3)
        throw UsageError("stats needs CATALOGUE, TABLE and CLASSNO");
    const std::string &table = args.positional[1];
    const std::string &classNo = args.positional[2];
    if (!isCollectionTable(table))
        throw std::runtime_error("'" + table + "' is not a collection table");

    const db::ConnectionSettings database = catalogueArgument(args, args.positional[0]);
    // The logs of a catalogue file go where its tavrin.ini says; those of a
    // server's catalogue where the tavrin.ini beside the tool says.
    const Settings settings = Settings::load(catalogueDirectory(database));
    const Logs logs(settings.logDirectory);
    db::Connection connection(database);
    connection.open();
    const auto scope = categoryScopeOf(connection, table, classNo);
    if (!scope)
        throw std::runtime_error("the catalogue has no category " + classNo + " in " + table);
    const StatsResult result = SearchChild(connection, *statsRequestFor(*scope), logs);
    if (!result.failure.empty())
        throw std::runtime_error("the statistics could not be read: " + result.failure);
    if (!result.message.empty())
        throw std::runtime_error(result.message);

    std::cout << tabSeparated(statsTable(result.rows), "\n");
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    if (result.unreadableBooks > 0)
        std::cerr << result.unreadableBooks << " books have a year that cannot be read; they are counted nowhere "
                  << "and listed in " << logs.statisticsErrorLogPath().string() << "\n";
    return 0;
}

} // namespace tavrin::tools
