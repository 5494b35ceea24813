#include "tools/cli/commands.h"

#include "db/database.h"
#include "tools/table_dump.h"

#include <iostream>

namespace tavrin::tools {

int runDump(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("dump needs DATABASE and TABLE");
    db::Connection connection(catalogueArgument(args, args.positional[0]));
    dumpTable(connection, args.positional[1], std::cout);
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

} // namespace tavrin::tools
