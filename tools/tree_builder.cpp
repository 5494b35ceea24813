#include "tools/tree_builder.h"
#include "catalogue/catalogue_database.h"

namespace tavrin::tools {

void writeCategoryTreeFile(const std::filesystem::path &catalogue, const std::string &password,
                           const std::filesystem::path &treeFile)
{
    db::Connection connection(catalogueDatabase(std::filesystem::absolute(catalogue), password));
    const auto tree = buildCategoryTree(connection);
    connection.close();
    writeTreeFile(treeFile, tree);
}

} // namespace tavrin::tools
