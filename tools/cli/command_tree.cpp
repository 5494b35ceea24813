#include "tools/cli/commands.h"

#include "categories/tree_file.h"
#include "tools/tree_builder.h"
#include "tools/tree_show.h"

#include <iostream>

namespace tavrin::tools {

int runTree(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("tree needs CATALOGUE and OUT");
    const std::filesystem::path catalogue = args.positional[0];
    writeCategoryTreeFile(catalogue, databasePassword(args, catalogue), args.positional[1]);
    return 0;
}

int runTreeShow(const Arguments &args)
{
    if (args.positional.size() != 1)
        throw UsageError("tree-show needs FILE");
    printTree(readTreeFile(args.positional[0]), std::cout);
    return 0;
}

} // namespace tavrin::tools
