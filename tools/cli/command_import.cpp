#include "tools/cli/commands.h"

#include "holdings/holdings_import.h"

#include <iostream>

namespace tavrin::tools {

int runImportHoldings(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("import-holdings needs CATALOGUE and HOLDINGS");
    const std::filesystem::path holdings = std::filesystem::absolute(args.positional[1]);
    const auto outcome = holdings::importHoldings(catalogueArgument(args, args.positional[0]), holdings);
    if (!outcome.failure.empty())
        throw std::runtime_error(outcome.failure);
    for (const auto &c : outcome.collections) {
        std::cout << c.table << '\t';
        if (c.ok)
            std::cout << c.deleted << '\t' << c.selectedDeleted << '\n';
        else
            std::cout << "failed: " << c.error << '\n';
    }
    std::cout << "total\t" << outcome.deleted() << '\t' << outcome.selectedDeleted() << '\n';
    // No backup when no book was held; none of a server's catalogue, whose
    // deletions ran in one transaction.
    if (outcome.inOneTransaction)
        std::cout << "backup\tnone: one transaction on the server\n";
    else
        std::cout << "backup\t" << (outcome.backup.empty() ? std::string("-") : outcome.backup.string()) << '\n';
    if (!outcome.ok()) {
        std::cerr << "tavrin-catalogue: " << holdings::importMessage(outcome) << '\n';
        return 1;
    }
    return 0;
}

} // namespace tavrin::tools
