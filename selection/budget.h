#pragma once
// What the picks cost: the sum of the 定价 of the selected books, kept in
// whole fen so that sums never drift, with the number of picks and of picks
// without a price. Only catalogues made from an offer have prices; the
// others have no budget at all.
//
// The budget settings are the section [Budget] of tavrin.ini:
//
//   [Budget]
//   Amount=50000       the money there is, in yuan; empty or 0: no budget
//   Discount=0.85      the vendor's rate on the list price (八五折); 85 or
//                      85% read alike; empty: none
//   WarnPercent=90     a tick that reaches this share of Amount warns once
//
// Amount and the warning are compared with the discounted cost of the picks;
// books without a price count nothing.

#include "browse/category_scope.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct BudgetSum {
    std::int64_t fen = 0;      // the list prices, in fen (0.01 yuan)
    std::int64_t picks = 0;
    std::int64_t unpriced = 0; // picks without a price

    BudgetSum &operator+=(const BudgetSum &o)
    {
        fen += o.fen;
        picks += o.picks;
        unpriced += o.unpriced;
        return *this;
    }
    BudgetSum operator-() const { return {-fen, -picks, -unpriced}; }
    bool operator==(const BudgetSum &) const = default;
};

struct BudgetSettings {
    std::int64_t amountFen = 0;   // 0: no budget
    double discount = 1.0;        // rate on the list price, (0, 1]
    int warnPercent = 90;

    bool hasBudget() const { return amountFen > 0; }
    // The expected cost of books with this list price sum, in fen.
    std::int64_t costFen(std::int64_t listFen) const;
    // The cost from which on a tick warns.
    std::int64_t warnFen() const { return amountFen * warnPercent / 100; }

    static BudgetSettings load(const std::filesystem::path &directory);
    static BudgetSettings parse(const std::string &iniText);
};

// What a change of the picks from one sum to another crosses.
enum class BudgetCrossing {
    None,
    Warning,    // reaches the warning level, stays within the budget
    OverBudget, // goes beyond the budget
};
BudgetCrossing budgetCrossing(const BudgetSettings &settings, std::int64_t beforeFen, std::int64_t afterFen);

// Whether the catalogue's collections carry prices at all.
bool catalogueHasPrices(db::Connection &catalogue);

// The picks of each collection that has any, in 编号 order.
std::vector<std::pair<std::string, BudgetSum>> pickedSumsByCollection(db::Connection &catalogue);
// The picks per top class of the 中图 classification (the class number's
// first letter; TB..TV stay apart under T), in letter order.
std::vector<std::pair<std::string, BudgetSum>> pickedSumsByTopClass(db::Connection &catalogue);
BudgetSum totalOf(const std::vector<std::pair<std::string, BudgetSum>> &sums);
// Every pick of the catalogue (the recount).
BudgetSum pickedSum(db::Connection &catalogue);

// The books named by row id (those of a selection change), whatever their flag.
BudgetSum sumOfRows(db::Connection &catalogue, std::string_view table, std::span<const std::int64_t> rowids);
// The books named by row id that a selection would add (those not picked yet).
BudgetSum sumToSelectRows(db::Connection &catalogue, std::string_view table, std::span<const std::int64_t> rowids);
// The books of the condition that a selection would add (those not picked yet).
BudgetSum sumToSelect(db::Connection &catalogue, std::string_view table, const Condition &where);

// "12345.60": yuan with two decimals.
std::string amountText(std::int64_t fen);
// "¥12,345.60": with thousands separators.
QString moneyText(std::int64_t fen);
// The line beside the counter: "合计 ¥12,345.60（无定价 3 本）", with the
// expected cost after a discount and the share of a budget when set.
QString budgetLine(const BudgetSum &sum, const BudgetSettings &settings);

} // namespace tavrin
