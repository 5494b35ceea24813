#include "tools/tree_builder.h"
#include "catalogue/catalogue_database.h"

namespace tavrin::tools {

void writeCategoryTreeFile(const std::filesystem::path &catalogue, const std::string &password,
                           const std::filesystem::path &treeFile)
{
    writeCategoryTreeFile(catalogueDatabase(std::filesystem::absolute(catalogue), password), treeFile);
}

void writeCategoryTreeFile(const db::ConnectionSettings &catalogue, const std::filesystem::path &treeFile)
{
    db::Connection connection(catalogue);
    const auto tree = buildCategoryTree(connection);
    connection.close();
    writeTreeFile(treeFile, tree);
}

} // namespace tavrin::tools
