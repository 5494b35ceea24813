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
    const Settings settings = settingsBeside(catalogue);
    const auto books =
        results::exportCatalogue(catalogue, databasePassword(args, settings), std::filesystem::absolute(args.positional[1]),
                                 Logs(settings.logDirectory), settings.resultTemplatePath(catalogue.parent_path()));
    std::cout << books << '\n';
    return 0;
}

} // namespace tavrin::tools
