#include "tools/cli/commands.h"

#include "catalogue/catalogue_database.h"
#include "core/settings.h"
#include "db/database.h"
#include "selection/budget.h"

#include <iostream>
#include <stdexcept>

namespace tavrin::tools {
namespace {

int runBudget(const Arguments &args)
{
    if (args.positional.size() != 1)
        throw UsageError("budget needs CATALOGUE");
    db::Connection connection(catalogueArgument(args, args.positional[0]));
    connection.open();
    if (!catalogueHasPrices(connection))
        throw std::runtime_error("the catalogue has no prices (定价): it was not made from an offer");
    const auto sums = pickedSumsByCollection(connection);
    for (const auto &[table, sum] : sums)
        std::cout << table << '\t' << amountText(sum.fen) << '\t' << sum.picks << '\t' << sum.unpriced << '\n';
    const BudgetSum total = totalOf(sums);
    std::cout << "total\t" << amountText(total.fen) << '\t' << total.picks << '\t' << total.unpriced << '\n';
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

} // namespace

Command budgetCommand()
{
    return {"budget", "budget [--password P | --password-stdin] CATALOGUE",
            "prints what the selected books of a catalogue made from an offer cost\n"
            "at list price (定价): one line per collection with selected books\n"
            "(table, amount in yuan with two decimals, books, books without a\n"
            "price; tab-separated), then \"total\" with the same three figures.\n"
            "CATALOGUE may be a catalogue on a PostgreSQL server, as for select.",
            kPasswordOptions, kPasswordFlags, runBudget};
}

} // namespace tavrin::tools
