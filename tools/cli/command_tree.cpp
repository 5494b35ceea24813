#include "tools/cli/commands.h"

#include "categories/tree_file.h"
#include "results/own_files.h"
#include "tools/demo_generator.h"
#include "tools/tree_builder.h"
#include "tools/tree_show.h"

#include <iostream>
#include <stdexcept>

namespace tavrin::tools {

int runTree(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("tree needs CATALOGUE and OUT");
    const std::string &catalogue = args.positional[0];
    const std::filesystem::path out = args.positional[1];
    const db::ConnectionSettings database = catalogueArgument(args, catalogue);
    // A tree file may replace the tree file beside the program, which is what
    // it is for, but no other file the program uses.
    const std::filesystem::path product = out.filename() == kTreeFileName ? out : std::filesystem::path();
    std::vector<std::filesystem::path> catalogueFiles;
    if (database.engine == db::Engine::Sqlite)
        catalogueFiles.push_back(catalogue);
    if (const auto refusal = results::ownFileRefusal(out, results::companionOwnFiles(catalogueFiles), product))
        throw std::runtime_error(*refusal);
    writeCategoryTreeFile(database, out);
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
