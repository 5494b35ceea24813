#include "tools/cli/commands.h"

#include "db/database.h"
#include "tools/table_dump.h"

#include <iostream>

namespace tavrin::tools {

int runDump(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("dump needs DATABASE and TABLE");
    const std::filesystem::path database = std::filesystem::absolute(args.positional[0]);
    db::Connection connection(db::sqliteFile(database, databasePassword(args, settingsBeside(database))));
    dumpTable(connection, args.positional[1], std::cout);
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

} // namespace tavrin::tools
