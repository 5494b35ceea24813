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
    const db::ConnectionSettings catalogue = catalogueArgument(args, args.positional[0]);
    const std::filesystem::path directory = catalogueDirectory(catalogue);
    const Settings settings = Settings::load(directory);
    const auto books = results::exportCatalogue(catalogue, std::filesystem::absolute(args.positional[1]),
                                                Logs(settings.logDirectory), settings.resultTemplatePath(directory));
    std::cout << books << '\n';
    return 0;
}

} // namespace tavrin::tools
