#include "tools/cli/commands.h"

#include "core/logs.h"
#include "core/settings.h"
#include "results/catalogue_export.h"

#include <iostream>

namespace tavrin::tools {

int runExport(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("export needs CATALOGUE and OUTFILE");
    const std::filesystem::path catalogue = std::filesystem::absolute(args.positional[0]);
    const Logs logs(Settings::load(catalogue.parent_path()).logDirectory);
    const auto books = results::exportCatalogue(catalogue, databasePassword(args, catalogue),
                                                std::filesystem::absolute(args.positional[1]), logs);
    std::cout << books << '\n';
    return 0;
}

} // namespace tavrin::tools
