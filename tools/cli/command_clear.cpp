#include "tools/cli/commands.h"

#include "db/database.h"
#include "selection/clear_all.h"

#include <iostream>

namespace tavrin::tools {

int runClear(const Arguments &args)
{
    if (args.positional.size() != 1)
        throw UsageError("clear needs CATALOGUE");
    db::Connection connection(catalogueArgument(args, args.positional[0]));
    const ClearAllResult result = clearAllSelections(connection);
    for (const ClearedCollection &c : result.collections) {
        if (c.ok())
            std::cout << c.table << '\t' << c.released << '\n';
        else
            std::cerr << "tavrin-catalogue: " << c.table << ": " << c.error << '\n';
    }
    return result.ok() ? 0 : 1;
}

} // namespace tavrin::tools
