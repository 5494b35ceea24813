// What the picks cost: sums per collection and top class in whole fen, the
// sums of a selection change and of a selection to come, the settings, the
// thresholds and the texts.
#include "selection/budget.h"

#include "selection/selection_ops.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

constexpr const char *kLiterature = "文学图书馆";
constexpr const char *kIndustry = "工业技术图书馆";

struct Catalogue {
    test::TempDir dir;
    // dir is declared before books, and members are built in declaration order, so dir.path()
    // already names the made directory when the catalogue is created inside it.
    test::TestCatalogue books{{.directory = dir.path(), .offerColumns = true}};
    Catalogue()
    {
        // 0.1 + 0.2 in floating point is not 0.3: the sums are kept in fen.
        books.addBook({.table = kLiterature, .bookNumber = "KX1", .title = "甲", .author = "", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "", .price = 0.1});
        books.addBook({.table = kLiterature, .bookNumber = "KX2", .title = "乙", .author = "", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "", .price = 0.2});
        books.addBook({.table = kLiterature, .bookNumber = "KX3", .title = "丙", .author = "", .flag = "1", .classNumber = "I247", .isbn = "", .publisher = "", .price = std::nullopt});
        // KX4 and KX7 have flag 0, so they stay out of every picked sum until they are selected.
        books.addBook({.table = kLiterature, .bookNumber = "KX4", .title = "丁", .author = "", .flag = "0", .classNumber = "I247", .isbn = "", .publisher = "", .price = 99.0});
        books.addBook({.table = kIndustry, .bookNumber = "KX5", .title = "戊", .author = "", .flag = "1", .classNumber = "TP301", .isbn = "", .publisher = "", .price = 12345.5});
        books.addBook({.table = kIndustry, .bookNumber = "KX6", .title = "己", .author = "", .flag = "1", .classNumber = "TB1", .isbn = "", .publisher = "", .price = 1.25});
        books.addBook({.table = kIndustry, .bookNumber = "KX7", .title = "庚", .author = "", .flag = "0", .classNumber = "TB2", .isbn = "", .publisher = "", .price = 7.0});
    }
    db::Connection &c() { return books.connection(); }
};

std::string text(const BudgetSum &s)
{
    // Folds a sum into amount/picks/unpriced, so 12 fen over 3 picks with 1 unpriced reads as
    // 0.12/3/1.
    return amountText(s.fen) + "/" + std::to_string(s.picks) + "/" + std::to_string(s.unpriced);
}

std::string text(const std::vector<std::pair<std::string, BudgetSum>> &sums)
{
    // The names are written in the order the list holds them, so each expected string also fixes
    // that order.
    std::string out;
    for (const auto &[name, s] : sums)
        out += name + "=" + text(s) + ";";
    return out;
}

} // namespace

TEST(Budget, SumsThePicksPerCollectionAndTopClassInFen)
{
    Catalogue cat;
    EXPECT_TRUE(catalogueHasPrices(cat.c()));
    // 文学图书馆 sums 0.1 + 0.2 from KX1 and KX2 with KX3 unpriced, giving 0.30/3/1; 工业技术图书馆 sums
    // 12345.50 + 1.25 = 12346.75 over two picks.
    EXPECT_EQ(text(pickedSumsByCollection(cat.c())), "文学图书馆=0.30/3/1;工业技术图书馆=12346.75/2/0;");
    // Each class number goes under its leading letters: I247 under I, TB1 under TB, TP301 under
    // TP; TB holds only 1.25 because KX7 (TB2) is not picked.
    EXPECT_EQ(text(pickedSumsByTopClass(cat.c())), "I=0.30/3/1;TB=1.25/1/0;TP=12345.50/1/0;");
    // The whole catalogue: 0.30 + 12346.75 = 12347.05 over five picks, one of them unpriced.
    EXPECT_EQ(text(pickedSum(cat.c())), "12347.05/5/1");
}

TEST(Budget, ASelectionChangeAndASelectionToComeAreSummedByTheirRows)
{
    Catalogue cat;
    // What selecting the whole table would add: only the books not yet picked.
    EXPECT_EQ(text(sumToSelect(cat.c(), kIndustry, {})), "7.00/1/0");
    // KX3 is already picked, so selecting it would add nothing: no pick, and its missing price is
    // not counted either.
    EXPECT_EQ(text(sumToSelect(cat.c(), kLiterature, Condition{"KX号 = ?", {std::string("KX3")}})), "0.00/0/0");
    // KX4 had flag 0, so the change's rows hold just its row, priced 99.00.
    const auto one = setBookSelected(cat.c(), kLiterature, "KX4", "I247", true);
    EXPECT_EQ(text(sumOfRows(cat.c(), kLiterature, one.rowids)), "99.00/1/0");
    // Releasing the whole collection changes KX1, KX2, KX3 and the KX4 picked above: 0.1 + 0.2 +
    // 99 = 99.30 over four rows, with KX3 unpriced.
    const auto all = setBooksSelected(cat.c(), kLiterature, Condition{}, false);
    EXPECT_EQ(text(sumOfRows(cat.c(), kLiterature, all.rowids)), "99.30/4/1");
    EXPECT_EQ(text(sumOfRows(cat.c(), kLiterature, {})), "0.00/0/0");
}

TEST(Budget, SettingsAreReadFromTheBudgetSection)
{
    const struct {
        const char *ini;
        std::int64_t amountFen;
        double discount;
        int warn;
    } cases[] = {
        {"", 0, 1.0, 90},
        {"[Budget]\nAmount=50000\nDiscount=0.85\nWarnPercent=80\n", 5'000'000, 0.85, 80},
        {"[Budget]\nAmount=1234.56\nDiscount=85%\n", 123'456, 0.85, 90},
        {"[Budget]\nAmount=abc\nDiscount=0\nWarnPercent=150\n", 0, 1.0, 90},
        {"[Budget]\nDiscount=85\n", 0, 0.85, 90},
    };
    // Amount is in yuan and becomes fen, so 50000 gives 5,000,000. A discount written as 85% or as
    // 85 reads as 0.85. An unreadable amount gives 0. A discount of 0 falls back to 1.0, and a
    // WarnPercent of 150 falls back to 90.
    for (const auto &c : cases) {
        const BudgetSettings s = BudgetSettings::parse(c.ini);
        EXPECT_EQ(s.amountFen, c.amountFen) << c.ini;
        EXPECT_DOUBLE_EQ(s.discount, c.discount) << c.ini;
        EXPECT_EQ(s.warnPercent, c.warn) << c.ini;
    }
}

TEST(Budget, AChangeWarnsWhenItReachesTheWarningLevelAndAsksWhenItPassesTheBudget)
{
    BudgetSettings s;
    s.amountFen = 100'000; // ¥1,000.00, warning at ¥900.00
    BudgetSettings discounted = s;
    // With discount 0.5 the sum is halved before it meets the levels: 180,000 becomes 90,000 and
    // warns, 200,002 becomes 100,001 and is over, and 179,998 becomes 89,999 and is neither.
    discounted.discount = 0.5;
    const struct {
        const BudgetSettings *settings;
        std::int64_t before, after;
        BudgetCrossing crossing;
    } cases[] = {
        {&s, 0, 89'999, BudgetCrossing::None},
        {&s, 0, 90'000, BudgetCrossing::Warning},
        {&s, 89'999, 90'000, BudgetCrossing::Warning},
        {&s, 90'000, 95'000, BudgetCrossing::None}, // already warned
        {&s, 95'000, 100'000, BudgetCrossing::None}, // the whole budget, not beyond it
        {&s, 100'000, 100'001, BudgetCrossing::OverBudget},
        {&s, 0, 100'001, BudgetCrossing::OverBudget},
        {&s, 100'001, 120'000, BudgetCrossing::None}, // already beyond
        {&s, 120'000, 0, BudgetCrossing::None},       // a release
        {&discounted, 0, 180'000, BudgetCrossing::Warning},
        {&discounted, 0, 200'002, BudgetCrossing::OverBudget},
        {&discounted, 0, 179'998, BudgetCrossing::None},
    };
    // A result comes only when the change moves the sum from below a level to it or past it;
    // passing both levels at once reports OverBudget.
    for (const auto &c : cases)
        EXPECT_EQ(budgetCrossing(*c.settings, c.before, c.after), c.crossing) << c.before << " -> " << c.after;
    EXPECT_EQ(budgetCrossing(BudgetSettings{}, 0, 1'000'000'000), BudgetCrossing::None); // no budget set
}

TEST(Budget, Texts)
{
    const struct {
        std::int64_t fen;
        const char *amount;
        const char *money;
    } cases[] = {
        {0, "0.00", "¥0.00"},          {5, "0.05", "¥0.05"},
        {123'456, "1234.56", "¥1,234.56"}, {1'234'560, "12345.60", "¥12,345.60"},
        {100'000'000, "1000000.00", "¥1,000,000.00"}, {-150, "-1.50", "-¥1.50"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(amountText(c.fen), c.amount);
        EXPECT_EQ(moneyText(c.fen).toStdString(), c.money);
    }
    BudgetSettings s;
    // With no amount set, the line holds only the total and the unpriced count; the pick count 40
    // is not shown.
    EXPECT_EQ(budgetLine({1'234'560, 40, 3}, s).toStdString(), "合计 ¥12,345.60（无定价 3 本）");
    s.amountFen = 2'000'000;
    s.discount = 0.8;
    // The discount applies first, 1,234,560 × 0.8 = 987,648 fen, and the share is of that: 987,648
    // / 2,000,000 = 49.38%, shown as 49.4%.
    EXPECT_EQ(budgetLine({1'234'560, 40, 0}, s).toStdString(),
              "合计 ¥12,345.60，折后 ¥9,876.48，预算 ¥20,000.00 的 49.4%（无定价 0 本）");
}
