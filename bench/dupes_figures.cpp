// The check against the holdings and the budget: 50,000 held books (a SQLite
// 学校馆藏 with titles and authors taken from the catalogue, every tenth one
// altered so that it matches nothing) checked against the whole catalogue,
// marks written; and the running sum of the picks refreshed after a tick.
// The budget figures give the working copy the offer's columns (added
// columns, prices on one category); the group runs last.

#include "bench/figures.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/collections.h"
#include "catalogue/table_names.h"
#include "db/database.h"
#include "holdings/holdings_check.h"
#include "selection/budget.h"
#include "selection/selection_ops.h"

#include <iostream>

namespace tavrin::bench {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kHeldBooks = 50000;

fs::path makeHoldings(const BenchContext &context)
{
    const fs::path file = context.directory / "bench-holdings.db";
    fs::remove(file);
    db::createDatabaseFile(file);
    db::Connection catalogue(catalogueDatabase(context.catalogue, context.password));
    catalogue.attach(file, "held");
    catalogue.executeScript("create table held.学校馆藏 (KX号 text, 书名 text, 作者 text, 出版社 text, ISBN text)");
    std::int64_t books = 0;
    for (const auto &c : collections()) {
        db::Prepared count(catalogue, "select count(*) from " + quoteTable(c.table));
        books += count.step() ? count.integer(0) : 0;
    }
    const std::int64_t step = std::max<std::int64_t>(1, books / kHeldBooks);
    {
        db::Transaction t(catalogue);
        for (const auto &c : collections())
            catalogue.execute(db::Statement(
                "insert into held.学校馆藏 select KX号, case when (rowid / ?) % 10 = 0 then 书名 || '（修订版）' else 书名 end, "
                "作者, '', '' from " + quoteTable(c.table) + " where rowid % ? = 0",
                {step, step}));
        t.commit();
    }
    catalogue.execute(db::Statement("delete from held.学校馆藏 where rowid > ?", {kHeldBooks}));
    catalogue.detach("held");
    return file;
}

void addOfferColumns(const BenchContext &context)
{
    db::Connection catalogue(catalogueDatabase(context.catalogue, context.password));
    if (catalogueHasPrices(catalogue))
        return;
    std::string sql;
    for (const auto &c : collections())
        sql += "alter table " + quoteTable(c.table) + " add column ISBN TEXT; alter table " + quoteTable(c.table) +
               " add column 出版社 TEXT; alter table " + quoteTable(c.table) + " add column 定价 REAL; alter table " +
               quoteTable(c.table) + " add column 复本数 INTEGER;\n";
    catalogue.executeScript(sql);
    catalogue.execute(db::Statement("update " + quoteTable(context.leaf.table) +
                                        " set 定价 = (rowid % 9000) / 100.0 + 5 where 分类号 = ?",
                                    {context.leaf.classNo}));
}

} // namespace

void runDupesFigures(const BenchContext &context, Report &report)
{
    const fs::path holdingsFile = makeHoldings(context);
    std::size_t matched = 0;
    const RunPlan plan{1, std::min(context.plan.runs, 5)};
    const std::vector<double> times = measure(plan, [&] {
        db::Connection catalogue(catalogueDatabase(context.catalogue, context.password));
        holdings::HoldingsIndex index;
        holdings::addHoldingsFile(index, holdingsFile, catalogue);
        matched = holdings::markHeldBooks(catalogue, index).size();
    });
    require(matched >= static_cast<std::size_t>(kHeldBooks * 8 / 10),
            "the check found too few held books (" + std::to_string(matched) + ")");
    std::cerr << "  duplicates: " << matched << " of " << kHeldBooks << " held books marked" << std::endl;
    report.add({"duplicates-50k", median(times), std::nullopt});

    addOfferColumns(context);
    db::Connection catalogue(catalogueDatabase(context.catalogue, context.password));
    const std::string table = context.leaf.table;
    std::string bookNumber, classNumber;
    {
        db::Prepared q(catalogue, "select KX号, 分类号 from " + quoteTable(table) + " where 分类号 = ? limit 1");
        q.bind(0, context.leaf.classNo);
        require(q.step(), "no book in the leaf category");
        bookNumber = std::string(q.text(0));
        classNumber = std::string(q.text(1));
    }
    BudgetSum running = pickedSum(catalogue);
    const BudgetSettings settings = BudgetSettings::parse("[Budget]\nAmount=50000\nDiscount=0.85\n");
    bool select = true;
    QString line;
    // The tick itself is untimed; the refresh of the total after it is timed.
    SelectionChange change = setBookSelected(catalogue, table, bookNumber, classNumber, select);
    const std::vector<double> refresh = measure(
        context.plan,
        [&] {
            const BudgetSum moved = sumOfRows(catalogue, table, change.rowids);
            running += select ? moved : -moved;
            line = budgetLine(running, settings);
        },
        [&] {
            select = !select;
            change = setBookSelected(catalogue, table, bookNumber, classNumber, select);
        });
    if (select)
        setBookSelected(catalogue, table, bookNumber, classNumber, false);
    require(pickedSum(catalogue).picks == 0, "the budget figure left a pick behind");
    report.add({"budget-after-tick", median(refresh), std::nullopt});

    const std::vector<double> recount = measure(plan, [&] { running = pickedSum(catalogue); });
    report.add({"budget-recount", median(recount), std::nullopt});
}

} // namespace tavrin::bench
