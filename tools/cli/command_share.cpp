#include "tools/cli/commands.h"

#include "catalogue/catalogue_database.h"
#include "core/program_files.h"
#include "db/database.h"
#include "results/own_files.h"
#include "transfer/catalogue_transfer.h"

#include <iostream>

namespace tavrin::tools {
namespace {

void printSummary(const transfer::TransferSummary &summary, const std::string &verb)
{
    for (const auto &t : summary.tables)
        std::cout << t.table << '\t' << t.rows << '\n';
    std::cout << verb << '\t' << summary.tables.size() << " tables\t" << summary.rows() << " rows\n";
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
}

} // namespace

int runPush(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("push needs CATALOGUE and CONNINFO");
    const std::filesystem::path catalogue = std::filesystem::absolute(args.positional[0]);
    db::Connection source(catalogueDatabase(catalogue, databasePassword(args, settingsBeside(catalogue))));
    // The connection string may hold a password: it is handed to libpq and
    // never printed.
    printSummary(transfer::pushCatalogue(source, args.positional[1]), "pushed");
    return 0;
}

int runPull(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("pull needs CONNINFO and FILE");
    const std::filesystem::path target = std::filesystem::absolute(args.positional[1]);
    const std::filesystem::path product = target.filename() == kCatalogueFileName ? target : std::filesystem::path();
    if (const auto refusal =
            results::ownFileRefusal(target, results::companionOwnFiles({}, {target.parent_path()}), product))
        throw std::runtime_error(*refusal);
    printSummary(transfer::pullCatalogue(args.positional[0], target), "pulled");
    return 0;
}

} // namespace tavrin::tools
