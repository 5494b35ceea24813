#include "selection/budget.h"

#include "catalogue/collections.h"
#include "catalogue/offer_columns.h"
#include "catalogue/table_names.h"
#include "core/profile_file.h"
#include "core/program_files.h"
#include "db/database.h"
#include "db/dialect.h"

#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <map>

namespace tavrin {
namespace {

// The three sums over a set of books: fen of the priced ones, books, books
// without a numeric price.
std::string sumsOf(const db::Connection &catalogue)
{
    const std::string price = db::numberOrNull(catalogue.engine(), "定价");
    return "coalesce(sum(" + db::roundedWhole(catalogue.engine(), price + " * 100") + "), 0), count(*), count(*) - count(" +
           price + ")";
}

constexpr const char *kPicked = "选中标志 = '1'";
// A book a selection would add.
constexpr const char *kNotPicked = "(选中标志 is null or 选中标志 <> '1')";

BudgetSum readSums(db::Prepared &q)
{
    BudgetSum s;
    if (q.step()) {
        s.fen = q.integer(0);
        s.picks = q.integer(1);
        s.unpriced = q.integer(2);
    }
    q.reset();
    return s;
}

// A positive decimal number at the start of the text (digits, one point);
// nothing when there is none.
std::optional<double> leadingNumber(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::size_t j = i;
    bool point = false;
    while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || (text[j] == '.' && !point))) {
        point = point || text[j] == '.';
        ++j;
    }
    if (j == i || (j == i + 1 && text[i] == '.'))
        return std::nullopt;
    return std::strtod(text.substr(i, j - i).c_str(), nullptr);
}

} // namespace

std::int64_t BudgetSettings::costFen(std::int64_t listFen) const
{
    return static_cast<std::int64_t>(std::llround(static_cast<double>(listFen) * discount));
}

BudgetSettings BudgetSettings::parse(const std::string &iniText)
{
    const ProfileFile file = ProfileFile::parse(iniText);
    BudgetSettings s;
    if (const auto amount = leadingNumber(file.readString("Budget", "Amount")))
        s.amountFen = static_cast<std::int64_t>(std::llround(*amount * 100));
    if (auto rate = leadingNumber(file.readString("Budget", "Discount"))) {
        if (*rate > 1 && *rate <= 100)
            *rate /= 100; // 85 or 85% for 0.85
        if (*rate > 0 && *rate <= 1)
            s.discount = *rate;
    }
    if (const auto warn = leadingNumber(file.readString("Budget", "WarnPercent")); warn && *warn > 0 && *warn <= 100)
        s.warnPercent = static_cast<int>(*warn);
    return s;
}

BudgetSettings BudgetSettings::load(const std::filesystem::path &directory)
{
    std::string text;
    if (FILE *f = std::fopen((directory / kSettingsFileName).c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, n);
        std::fclose(f);
    }
    return parse(text);
}

BudgetCrossing budgetCrossing(const BudgetSettings &settings, std::int64_t beforeFen, std::int64_t afterFen)
{
    if (!settings.hasBudget() || afterFen <= beforeFen)
        return BudgetCrossing::None;
    const std::int64_t before = settings.costFen(beforeFen);
    const std::int64_t after = settings.costFen(afterFen);
    if (before <= settings.amountFen && after > settings.amountFen)
        return BudgetCrossing::OverBudget;
    if (before < settings.warnFen() && after >= settings.warnFen() && after <= settings.amountFen)
        return BudgetCrossing::Warning;
    return BudgetCrossing::None;
}

bool catalogueHasPrices(db::Connection &catalogue) { return catalogue::hasOfferColumns(catalogue); }

std::vector<std::pair<std::string, BudgetSum>> pickedSumsByCollection(db::Connection &catalogue)
{
    std::vector<std::pair<std::string, BudgetSum>> sums;
    for (const auto &c : collections()) {
        db::Prepared q(catalogue, "select " + sumsOf(catalogue) + " from " + quoteTable(c.table) + " where " + kPicked);
        const BudgetSum s = readSums(q);
        if (s.picks > 0)
            sums.emplace_back(std::string(c.table), s);
    }
    return sums;
}

std::vector<std::pair<std::string, BudgetSum>> pickedSumsByTopClass(db::Connection &catalogue)
{
    std::map<std::string, BudgetSum> byClass;
    for (const auto &c : collections()) {
        db::Prepared q(catalogue, std::string("select upper(case when upper(substr(分类号, 1, 1)) = 'T' and "
                                              "upper(substr(分类号, 2, 1)) between 'A' and 'Z' then substr(分类号, 1, 2) "
                                              "else substr(分类号, 1, 1) end) as top, ") +
                                      sumsOf(catalogue) + " from " + quoteTable(c.table) + " where " + kPicked + " group by top");
        while (q.step()) {
            BudgetSum s{q.integer(1), q.integer(2), q.integer(3)};
            byClass[std::string(q.text(0))] += s;
        }
    }
    return {byClass.begin(), byClass.end()};
}

BudgetSum totalOf(const std::vector<std::pair<std::string, BudgetSum>> &sums)
{
    BudgetSum total;
    for (const auto &s : sums)
        total += s.second;
    return total;
}

BudgetSum pickedSum(db::Connection &catalogue) { return totalOf(pickedSumsByCollection(catalogue)); }

namespace {

// The books named by row id that also meet a condition on the table ("" for none).
BudgetSum sumOfRowsWhere(db::Connection &catalogue, std::string_view table, std::span<const std::int64_t> rowids,
                         std::string_view also)
{
    BudgetSum total;
    if (rowids.empty())
        return total;
    const std::string from = std::string(" from ") + quoteTable(table);
    const std::string extra = also.empty() ? std::string() : " and " + std::string(also);
    if (rowids.size() == 1) {
        db::Prepared q(catalogue, "select " + sumsOf(catalogue) + from + " where rowid = ?" + extra);
        q.bind(0, rowids[0]);
        return readSums(q);
    }
    // Many rows (a whole category): the ids go in as one bound list.
    db::Prepared q(catalogue, "select " + sumsOf(catalogue) + from + " where " + db::inNumberList(catalogue, "rowid") + extra);
    q.bindAll({db::listValue(rowids)});
    return readSums(q);
}

} // namespace

BudgetSum sumOfRows(db::Connection &catalogue, std::string_view table, std::span<const std::int64_t> rowids)
{
    return sumOfRowsWhere(catalogue, table, rowids, {});
}

BudgetSum sumToSelectRows(db::Connection &catalogue, std::string_view table, std::span<const std::int64_t> rowids)
{
    return sumOfRowsWhere(catalogue, table, rowids, kNotPicked);
}

BudgetSum sumToSelect(db::Connection &catalogue, std::string_view table, const Condition &where)
{
    const std::string chosen = where.sql.empty() ? std::string() : "(" + where.sql + ") and ";
    db::Prepared q(catalogue, "select " + sumsOf(catalogue) + " from " + quoteTable(table) + " where " + chosen +
                                  std::string(kNotPicked));
    q.bindAll(where.params);
    return readSums(q);
}

std::string amountText(std::int64_t fen)
{
    const bool negative = fen < 0;
    const std::uint64_t a = negative ? static_cast<std::uint64_t>(-(fen + 1)) + 1 : static_cast<std::uint64_t>(fen);
    std::string cents = std::to_string(a % 100);
    if (cents.size() < 2)
        cents.insert(0, "0");
    return (negative ? "-" : "") + std::to_string(a / 100) + "." + cents;
}

QString moneyText(std::int64_t fen)
{
    const std::string plain = amountText(fen);
    const auto point = plain.find('.');
    std::string whole = plain.substr(0, point);
    const bool negative = !whole.empty() && whole[0] == '-';
    if (negative)
        whole.erase(0, 1);
    for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3)
        whole.insert(static_cast<std::size_t>(i), ",");
    return QString::fromUtf8((negative ? "-¥" : "¥") + whole + plain.substr(point));
}

QString budgetLine(const BudgetSum &sum, const BudgetSettings &settings)
{
    QString line = QStringLiteral("合计 ") + moneyText(sum.fen);
    if (settings.discount < 1.0)
        line += QStringLiteral("，折后 ") + moneyText(settings.costFen(sum.fen));
    if (settings.hasBudget()) {
        const std::int64_t cost = settings.costFen(sum.fen);
        line += QStringLiteral("，预算 ") + moneyText(settings.amountFen) + QStringLiteral(" 的 ") +
                QString::number(static_cast<double>(cost) * 100.0 / static_cast<double>(settings.amountFen), 'f', 1) +
                QStringLiteral("%");
    }
    line += QStringLiteral("（无定价 ") + QString::number(sum.unpriced) + QStringLiteral(" 本）");
    return line;
}

} // namespace tavrin
