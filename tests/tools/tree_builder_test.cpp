#include "catalogue/catalogue_schema.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/collections.h"
#include "db/database.h"
#include "tests/support/temp_dir.h"
#include "tools/demo_generator.h"
#include "tools/tree_builder.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::tools;
namespace fs = std::filesystem;

namespace {

constexpr const char *kPassword = "tree#Pass-7";

std::vector<std::string> childClassNumbers(const TreeNode &node)
{
    std::vector<std::string> out;
    for (const auto &child : node.children)
        out.push_back(child.record.classNo());
    return out;
}

// Checks the nodes below a collection or class node: class numbers nest,
// levels count down by one, siblings are ordered, all carry the table.
// Returns the number of nodes below.
int checkBelow(const TreeNode &node, const std::string &table)
{
    int count = 0;
    std::string previous;
    for (const auto &child : node.children) {
        const std::string classNo = child.record.classNo();
        SCOPED_TRACE(table + " " + classNo);
        EXPECT_TRUE(classNo.starts_with(node.record.classNo()) && classNo != node.record.classNo());
        EXPECT_EQ(child.record.level(), std::to_string(std::stoi(node.record.level()) + 1));
        EXPECT_EQ(child.record.tableName(), table);
        EXPECT_FALSE(child.record.caption().empty());
        EXPECT_LT(previous, classNo);
        EXPECT_EQ(child.expanded(), false);
        previous = classNo;
        count += 1 + checkBelow(child, table);
    }
    return count;
}

const TreeNode &childWithClass(const TreeNode &node, const std::string &classNo)
{
    for (const auto &child : node.children)
        if (child.record.classNo() == classNo)
            return child;
    throw std::runtime_error("no child " + classNo);
}

} // namespace

TEST(TreeBuilder, GeneratedTreeHasTheCollectionsInNumberOrderAndEveryCategoryBelow)
{
    test::TempDir dir;
    GenerateOptions options;
    options.books = 300;
    options.password = kPassword;
    options.outDir = dir.path();
    const auto summary = generateDemo(options);

    const auto tree = readTreeFile(dir / kTreeFileName);
    ASSERT_EQ(tree.size(), 1u);
    const TreeNode &top = tree[0];
    EXPECT_EQ(top.record.caption(), kAllBooksCaption);
    EXPECT_EQ(top.record.level(), "0");
    EXPECT_EQ(top.record.classNo(), "");
    EXPECT_EQ(top.record.tableName(), "");
    EXPECT_TRUE(top.expanded());
    ASSERT_EQ(top.children.size(), std::size_t{kCollectionCount});

    db::Connection catalogue(catalogueDatabase(dir / kCatalogueFileName, kPassword));
    db::Query prefixes(catalogue);
    prefixes.setSql("select 分类号 from 图书馆表 order by 编号");
    prefixes.open();
    std::size_t categories = 0;
    for (std::size_t i = 0; i < top.children.size(); ++i, prefixes.next()) {
        const TreeNode &c = top.children[i];
        const std::string table(collections()[i].table);
        EXPECT_EQ(c.record.caption(), table);
        EXPECT_EQ(c.record.tableName(), table);
        EXPECT_EQ(c.record.level(), "1");
        EXPECT_EQ(c.record.classNo(), prefixes.text("分类号"));
        EXPECT_FALSE(c.children.empty()) << table;
        categories += 1 + static_cast<std::size_t>(checkBelow(c, table));
    }
    // Every row of 分类表 is in the tree once: the collections' own rows as
    // the collection nodes.
    EXPECT_EQ(categories, summary.categories);

    const TreeNode &tp3 = childWithClass(top.children[9], "TP3");
    EXPECT_EQ(tp3.record.caption(), "计算技术、计算机技术");
    const TreeNode &tp31 = childWithClass(tp3, "TP31");
    EXPECT_EQ(childClassNumbers(tp31), (std::vector<std::string>{"TP311", "TP312", "TP316", "TP317"}));
    EXPECT_TRUE(childWithClass(tp31, "TP312").children.empty());

    // testlevel.bin is what the tree command writes for this catalogue.
    EXPECT_EQ(test::readBytes(dir / kTreeFileName), writeTree(buildCategoryTree(catalogue)));
}

TEST(TreeBuilder, AccessCatalogueGivesTwoClassesWithTwoLeavesPerCollection)
{
    db::Connection catalogue(catalogueDatabase(test::fixture("access/catalogue.mdb"), ""));
    const auto tree = buildCategoryTree(catalogue);
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].children.size(), std::size_t{kCollectionCount});
    for (std::size_t i = 0; i < tree[0].children.size(); ++i) {
        const TreeNode &c = tree[0].children[i];
        const std::string table(collections()[i].table);
        SCOPED_TRACE(table);
        EXPECT_EQ(c.record.tableName(), table);
        EXPECT_EQ(c.record.caption(), table);
        const std::string prefix = c.record.classNo();
        EXPECT_EQ(prefix.size(), 2u);
        EXPECT_EQ(childClassNumbers(c), (std::vector<std::string>{prefix + "1", prefix + "2"}));
        for (const auto &cls : c.children) {
            EXPECT_EQ(cls.record.level(), "2");
            EXPECT_EQ(childClassNumbers(cls),
                      (std::vector<std::string>{cls.record.classNo() + "1", cls.record.classNo() + "2"}));
            for (const auto &leaf : cls.children) {
                EXPECT_EQ(leaf.record.level(), "3");
                EXPECT_EQ(leaf.record.tableName(), table);
                EXPECT_TRUE(leaf.children.empty());
            }
        }
    }
    EXPECT_EQ(tree[0].children[0].children[0].record.caption(), "马克思主义经典著作分类1");
}

TEST(TreeBuilder, FollowsContainmentWithinTheCollectionOnlyAndEndsOnLoops)
{
    test::TempDir dir;
    const auto file = dir / "class.mdb";
    db::createDatabaseFile(file);
    db::Connection c(db::sqliteFile(file));
    catalogue::createCatalogueTables(c);
    // 图书馆表 rows out of 编号 order; 分类表 rows out of class order, one
    // of another collection contained in I2 by mistake, a class contained in
    // itself, and a second I21 contained in its own child.
    c.executeScript("insert into 图书馆表 values (11, '艺术图书馆', 'J2', '0');"
                    "insert into 图书馆表 values (9, '文学图书馆', 'I2', '0');"
                    "insert into 分类表 values ('I22', '外国文学', '2', 'I2', '文学图书馆');"
                    "insert into 分类表 values ('I2', '文学', '1', '', '文学图书馆');"
                    "insert into 分类表 values ('I211', '唐诗', '3', 'I21', '文学图书馆');"
                    "insert into 分类表 values ('I21', '中国文学', '2', 'I2', '文学图书馆');"
                    "insert into 分类表 values ('I21', '中国文学（重复）', '4', 'I211', '文学图书馆');"
                    "insert into 分类表 values ('I23', '自成一类', '2', 'I23', '文学图书馆');"
                    "insert into 分类表 values ('J21', '绘画', '2', 'I2', '艺术图书馆');"
                    "insert into 分类表 values ('J22', '音乐', '2', 'J2', '艺术图书馆');");
    const auto tree = buildCategoryTree(c);
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].children.size(), 2u);
    const TreeNode &literature = tree[0].children[0];
    EXPECT_EQ(literature.record.tableName(), "文学图书馆");
    EXPECT_EQ(childClassNumbers(literature), (std::vector<std::string>{"I21", "I22"}));
    const TreeNode &i21 = literature.children[0];
    EXPECT_EQ(i21.record.caption(), "中国文学");
    ASSERT_EQ(childClassNumbers(i21), std::vector<std::string>{"I211"});
    // The duplicate I21 is placed once, below I211, and the loop ends there.
    ASSERT_EQ(childClassNumbers(i21.children[0]), std::vector<std::string>{"I21"});
    EXPECT_EQ(i21.children[0].children[0].record.level(), "4");
    EXPECT_TRUE(i21.children[0].children[0].children.empty());
    const TreeNode &art = tree[0].children[1];
    EXPECT_EQ(art.record.classNo(), "J2");
    EXPECT_EQ(childClassNumbers(art), std::vector<std::string>{"J22"});
}

TEST(TreeBuilder, CatalogueThatCannotBeOpenedFails)
{
    test::TempDir dir;
    EXPECT_THROW(writeCategoryTreeFile(dir / "missing.mdb", "", dir / "out.bin"), db::DbError);
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
}
