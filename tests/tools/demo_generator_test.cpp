#include "access/access_reader.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"
#include "catalogue/collections.h"
#include "db/database.h"
#include "db/password.h"
#include "core/profile_file.h"
#include "core/settings.h"
#include "tests/support/temp_dir.h"
#include "tools/demo_generator.h"
#include "tools/table_dump.h"

#include <QString>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

using namespace tavrin;
using namespace tavrin::tools;
namespace fs = std::filesystem;

namespace {

constexpr const char *kPassword = "demo#Pass-42";
constexpr std::int64_t kBooks = 2000;
// The class prefixes of the collections in 编号 order.
const std::vector<std::string> kPrefixes = {"A1", "B1", "C1", "D1", "E1", "F1", "G1", "H1", "I2", "TP", "J2",
                                            "K2", "N0", "O1", "P1", "Q1", "R1", "S1", "U2", "V2", "X1", "Z2"};

fs::path generate(const fs::path &dir, std::uint64_t seed, std::int64_t books = kBooks)
{
    GenerateOptions options;
    options.books = books;
    options.seed = seed;
    options.password = kPassword;
    options.outDir = dir;
    generateDemo(options);
    return dir;
}

// Every table of a catalogue, printed.
std::string dumpCatalogue(const fs::path &dir)
{
    db::Connection c(catalogueDatabase(dir / kCatalogueFileName, kPassword));
    std::ostringstream out;
    dumpTable(c, "图书馆表", out);
    dumpTable(c, "分类表", out);
    for (const auto &collection : collections())
        dumpTable(c, collection.table, out);
    return out.str();
}

struct ClassRow {
    std::string name, level, parent, table;
};

class GeneratedDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new test::TempDir;
        generate(demo(), 1);
        catalogue_ = new db::Connection(catalogueDatabase(demo() / kCatalogueFileName, kPassword));
    }
    static void TearDownTestSuite()
    {
        delete catalogue_;
        delete dir_;
        catalogue_ = nullptr;
        dir_ = nullptr;
    }
    static fs::path demo() { return dir_->path() / "demo"; }
    static db::Connection &catalogue() { return *catalogue_; }
    static std::map<std::string, ClassRow> classes()
    {
        db::Query q(catalogue());
        q.setStatement(selectRows("分类表"));
        q.open();
        std::map<std::string, ClassRow> rows;
        for (; !q.eof(); q.next()) {
            const bool fresh =
                rows.emplace(q.text("分类号"), ClassRow{q.text("分类名称"), q.text("级别"), q.text("包含于"),
                                                        q.text("图书馆代码")})
                    .second;
            EXPECT_TRUE(fresh) << "class number twice: " << q.text("分类号");
        }
        return rows;
    }

    static inline test::TempDir *dir_ = nullptr;
    static inline db::Connection *catalogue_ = nullptr;
};

} // namespace

TEST_F(GeneratedDemo, WritesTheFilesThatGoBesideTheProgram)
{
    for (const char *name : {kCatalogueFileName, kTreeFileName, kYearsFileName, kResultTemplateFileName,
                             kAccessResultTemplateFileName, kHelpFileName, kSettingsFileName})
        EXPECT_TRUE(fs::is_regular_file(demo() / name)) << name;
    EXPECT_FALSE(fs::exists(demo() / "class.mdb.part"));

    // The year intervals: before 1990, two five-year ranges, 2000 to 2004
    // year by year, from 2005 on; every line ends in CR LF.
    const std::string years = test::readBytes(demo() / kYearsFileName);
    for (std::size_t i = years.find('\n'); i != std::string::npos; i = years.find('\n', i + 1))
        ASSERT_TRUE(i > 0 && years[i - 1] == '\r') << "line end at byte " << i;
    const ProfileFile ini = ProfileFile::parse(years);
    EXPECT_EQ(ini.readInt("Count", "IntervalCount"), 5);
    const int expected[5][3] = {{1, 1990, 0}, {2, 1990, 1994}, {2, 1995, 1999}, {3, 2000, 2004}, {4, 2005, 0}};
    for (int i = 0; i < 5; ++i) {
        const std::string section = "Interval" + std::to_string(i + 1);
        EXPECT_EQ(ini.readInt(section, "IntervalType"), expected[i][0]) << section;
        EXPECT_EQ(ini.readInt(section, "BYear"), expected[i][1]) << section;
        EXPECT_EQ(ini.readInt(section, "EYear"), expected[i][2]) << section;
    }

    EXPECT_EQ(test::readBytes(demo() / kSettingsFileName), Settings::fileText(kPassword));
    // The settings hold the password: readable by their owner only.
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(demo() / kSettingsFileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const std::string help = test::readBytes(demo() / kHelpFileName);
    EXPECT_NE(help.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_EQ(QString::fromUtf8(help.data(), static_cast<qsizetype>(help.size())).toUtf8().toStdString(), help)
        << "help.html is not valid UTF-8";
    for (const char *topic : {"显示已选择", "跳转", "全选本分类图书", "年间", "高级查询", ".xls", "学校馆藏",
                              "文件合并", "清空所有已选数据", "继续上次任务"})
        EXPECT_NE(help.find(topic), std::string::npos) << topic;

    db::Connection result(db::sqliteFile(demo() / kResultTemplateFileName));
    db::Query q(result);
    q.setSql("select * from 挑书结果");
    q.open();
    EXPECT_EQ(q.recordCount(), 0);
    EXPECT_EQ(q.columnNames(), (std::vector<std::string>{"KX号", "书名", "作者", "出版日期", "分类号"}));

    // The Access template is the shipped one, byte for byte: an empty
    // 挑书结果 in a Jet 4 file.
    EXPECT_EQ(test::readBytes(demo() / kAccessResultTemplateFileName),
              test::readBytes(test::fixture("access/result-template.mdb")));
    const access::AccessFile accessTemplate(demo() / kAccessResultTemplateFileName);
    EXPECT_EQ(accessTemplate.format(), access::Format::Jet4);
    const access::Table empty = accessTemplate.readTable("挑书结果");
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.columns.size(), 5u);
}

TEST_F(GeneratedDemo, CatalogueOpensWithThePasswordOfItsSettingsOnly)
{
    const std::string password = Settings::load(demo()).password;
    EXPECT_EQ(password, kPassword);
    db::Connection right(catalogueDatabase(demo() / kCatalogueFileName, password));
    EXPECT_NO_THROW(right.open());
    for (const std::string other : {"", "demo#Pass-43"}) {
        db::Connection wrong(catalogueDatabase(demo() / kCatalogueFileName, other));
        try {
            wrong.open();
            ADD_FAILURE() << "opened with '" << other << "'";
        } catch (const db::DbError &e) {
            EXPECT_STREQ(e.what(), db::kWrongPasswordMessage);
        }
    }
}

TEST_F(GeneratedDemo, CollectionsListHasTheCollectionsUntouchedWithTheirPrefixes)
{
    db::Query q(catalogue());
    q.setSql("select * from 图书馆表 order by 编号");
    q.open();
    ASSERT_EQ(q.recordCount(), kCollectionCount);
    const auto classRows = classes();
    for (int i = 0; !q.eof(); q.next(), ++i) {
        const std::string table(collections()[static_cast<std::size_t>(i)].table);
        EXPECT_EQ(q.integer("编号"), i + 1);
        EXPECT_EQ(q.text("图书馆代码"), table);
        EXPECT_EQ(q.text("分类号"), kPrefixes[static_cast<std::size_t>(i)]);
        EXPECT_EQ(q.text("选择标志"), "0");
        // The collection's own class: level 1, contained in nothing.
        const auto own = classRows.find(kPrefixes[static_cast<std::size_t>(i)]);
        ASSERT_NE(own, classRows.end()) << table;
        EXPECT_EQ(own->second.level, "1");
        EXPECT_EQ(own->second.parent, "");
        EXPECT_EQ(own->second.table, table);
        EXPECT_FALSE(own->second.name.empty());
    }
    EXPECT_EQ(classRows.at("TP").name, "工业技术");
}

TEST_F(GeneratedDemo, ClassNumbersNestInsideTheirParents)
{
    const auto rows = classes();
    std::set<std::string> parents;
    std::map<std::string, int> deepest; // by table
    for (const auto &[classNo, row] : rows) {
        if (row.level == "1")
            continue;
        const auto parent = rows.find(row.parent);
        ASSERT_NE(parent, rows.end()) << classNo << " is contained in a missing class";
        EXPECT_TRUE(classNo.starts_with(row.parent) && classNo != row.parent) << classNo;
        EXPECT_EQ(parent->second.table, row.table) << classNo;
        EXPECT_EQ(std::stoi(row.level), std::stoi(parent->second.level) + 1) << classNo;
        parents.insert(row.parent);
        deepest[row.table] = std::max(deepest[row.table], std::stoi(row.level));
    }
    ASSERT_EQ(deepest.size(), std::size_t{kCollectionCount});
    for (const auto &[table, level] : deepest)
        EXPECT_GE(level, 3) << table;
    EXPECT_EQ(deepest.at("工业技术图书馆"), 4);
    // The path named in the program's documentation of class numbers.
    EXPECT_EQ(rows.at("TP312").parent, "TP31");
    EXPECT_EQ(rows.at("TP31").parent, "TP3");
    EXPECT_EQ(rows.at("TP3").parent, "TP");
    for (const auto &prefix : kPrefixes)
        EXPECT_TRUE(parents.count(prefix)) << prefix << " has no classes";
}

TEST_F(GeneratedDemo, BooksSitOnLeafClassesOfTheirCollectionWithPlausibleValues)
{
    const auto rows = classes();
    std::set<std::string> parents;
    for (const auto &[classNo, row] : rows)
        parents.insert(row.parent);

    std::set<std::string> bookNumbers;
    std::int64_t total = 0;
    std::map<std::string, int> perTable;
    for (std::size_t i = 0; i < collections().size(); ++i) {
        const std::string table(collections()[i].table);
        db::Query q(catalogue());
        q.setStatement(selectRows(table));
        q.open();
        perTable[table] = q.recordCount();
        for (; !q.eof(); q.next(), ++total) {
            const std::string classNo = q.text("分类号");
            SCOPED_TRACE(table + " " + q.text("KX号") + " " + classNo);
            EXPECT_TRUE(classNo.starts_with(kPrefixes[i]));
            const auto cls = rows.find(classNo);
            ASSERT_NE(cls, rows.end());
            EXPECT_EQ(cls->second.table, table);
            EXPECT_FALSE(parents.count(classNo)) << "a book on a class with sub-classes";
            EXPECT_EQ(q.text("图书馆代码"), table);
            EXPECT_EQ(q.text("选中标志"), "0");
            EXPECT_FALSE(q.text("书名").empty());
            EXPECT_FALSE(q.text("作者").empty());
            const auto year = q.integer("出版日期范围");
            EXPECT_GE(year, 1970);
            EXPECT_LE(year, 2026);
            const std::string date = q.text("出版日期");
            ASSERT_EQ(date.size(), 7u);
            EXPECT_EQ(date.substr(0, 5), std::to_string(year) + "-");
            const int month = std::stoi(date.substr(5));
            EXPECT_TRUE(month >= 1 && month <= 12);
            EXPECT_GT(std::stoi(q.text("页数")), 0);
            const std::string kx = q.text("KX号");
            EXPECT_TRUE(kx.starts_with("KX") && kx.size() > 2 &&
                        kx.find_first_not_of("0123456789", 2) == std::string::npos);
            EXPECT_TRUE(bookNumbers.insert(kx).second) << "book number twice";
        }
    }
    EXPECT_EQ(total, kBooks);
    // The largest collection holds a fifth of the books.
    EXPECT_EQ(perTable.at("工业技术图书馆"), kBooks / 5);
    for (const auto &[table, books] : perTable)
        EXPECT_LE(books, kBooks / 5) << table;
}

TEST(DemoPlan, SpreadsEveryBookOverLeafClasses)
{
    for (const std::int64_t books : {0, 1, 21, 999, 2000, 999'999}) {
        const DemoPlan plan = planDemoCatalogue(books);
        std::int64_t total = 0;
        for (const auto &c : plan.collections) {
            std::int64_t inCollection = 0;
            for (std::size_t k = 0; k < c.classes.size(); ++k) {
                inCollection += c.leafBooks[k];
                if (c.classes[k].weight == 0) { // a class with sub-classes holds no books itself
                    EXPECT_EQ(c.leafBooks[k], 0) << c.classes[k].classNo;
                }
            }
            EXPECT_EQ(inCollection, c.books);
            total += inCollection;
        }
        EXPECT_EQ(total, books);
    }
}

TEST(DemoPlan, MillionBooksGiveTheLargeCategoriesToTryTheProgramOn)
{
    const DemoPlan plan = planDemoCatalogue(1'000'000);
    constexpr std::size_t kLargest = 9; // 编号 10, 工业技术图书馆
    EXPECT_EQ(plan.collections[kLargest].books, 200'000);
    for (const auto &c : plan.collections)
        EXPECT_LE(c.books, 200'000);
    // A level-2 class with sub-classes of 40,000 books.
    EXPECT_EQ(plan.booksUnder(kLargest, "TP3"), 40'000);
    int subClasses = 0;
    for (const auto &cls : plan.collections[kLargest].classes)
        subClasses += cls.parent == "TP3";
    EXPECT_GE(subClasses, 3);
    // A leaf of about 5,000 books.
    bool found = false;
    for (const auto &c : plan.collections)
        for (std::size_t k = 0; k < c.classes.size(); ++k)
            found = found || (c.leafBooks[k] >= 4'500 && c.leafBooks[k] <= 5'500);
    EXPECT_TRUE(found);
}

TEST(GenerateDemo, SameSeedGivesTheSameCatalogueAnotherSeedOtherBooks)
{
    test::TempDir dir;
    const auto a = generate(dir / "a", 5, 600);
    const auto b = generate(dir / "b", 5, 600);
    const auto c = generate(dir / "c", 6, 600);
    const std::string dumpA = dumpCatalogue(a);
    EXPECT_EQ(dumpCatalogue(b), dumpA);
    EXPECT_EQ(test::readBytes(b / kTreeFileName), test::readBytes(a / kTreeFileName));
    EXPECT_NE(dumpCatalogue(c), dumpA);
}

TEST(GenerateDemo, RefusesToReplaceADatabaseOrToRunWithoutPassword)
{
    test::TempDir dir;
    for (const char *existing : {kCatalogueFileName, kResultTemplateFileName, kAccessResultTemplateFileName}) {
        const auto out = dir / existing;
        fs::create_directories(out);
        test::writeBytes(out / existing, "work of a user");
        EXPECT_THROW(generate(out, 1, 10), std::runtime_error) << existing;
        EXPECT_EQ(test::readBytes(out / existing), "work of a user");
        // Nothing was written before the refusal.
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << existing;
    }
    GenerateOptions options;
    options.books = 10;
    options.outDir = dir / "none";
    EXPECT_THROW(generateDemo(options), std::invalid_argument);
    EXPECT_FALSE(fs::exists(dir / "none" / kCatalogueFileName));
}
