// The import of holdings: 20,000 held books against the whole catalogue,
// backup included, through the same job the window's worker runs. Every run
// deletes books for good, so each one works on a fresh copy of the cached
// catalogue, made (and written to the disk) before the clock starts.

#include "bench/figures.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"

#include "catalogue/collections.h"
#include "core/unique_fd.h"
#include "db/database.h"
#include "holdings/holdings_import.h"
#include "tools/demo_generator.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace tavrin::bench {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kHeldBooks = 20000;
// The import rewrites the catalogue and its backup on every run: a few runs tell enough.
constexpr int kMaxImportRuns = 5;

void writeToDisk(const fs::path &file)
{
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    require(fd && ::fsync(fd.get()) == 0, "cannot write " + file.string() + " to the disk");
}

// A fresh copy of the cached catalogue (never opened by the bench) at target.
void freshCatalogue(const fs::path &cached, const fs::path &target)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        fs::remove(target.string() + suffix);
    fs::copy_file(cached, target);
    const fs::path wal = cached.string() + "-wal";
    if (fs::exists(wal))
        fs::copy_file(wal, target.string() + "-wal");
    writeToDisk(target);
}

// kHeldBooks books spread evenly over every collection, each tenth of them
// written in lower case so that the case-blind match is part of the work.
std::vector<std::string> heldNumbers(const db::ConnectionSettings &settings)
{
    db::Connection catalogue(settings);
    std::int64_t books = 0;
    for (const auto &c : collections()) {
        db::Prepared count(catalogue, "select count(*) from " + quoteTable(c.table));
        books += count.step() ? count.integer(0) : 0;
    }
    // A few more candidates than needed (every step-th book of each
    // collection), thinned out evenly.
    const std::int64_t step = std::max<std::int64_t>(1, books * 20 / (kHeldBooks * 21));
    std::vector<std::string> candidates;
    for (const auto &c : collections()) {
        db::Prepared rows(catalogue, "select KX号 from " + quoteTable(c.table) + " where rowid % ? = 0");
        rows.bind(0, step);
        while (rows.step())
            candidates.emplace_back(rows.text(0));
    }
    const std::size_t wanted = std::min<std::size_t>(candidates.size(), kHeldBooks);
    std::vector<std::string> numbers;
    for (std::size_t i = 0; i < wanted; ++i) {
        std::string number = candidates[i * candidates.size() / wanted];
        if (i % 10 == 0)
            for (char &ch : number)
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch - 'A' + 'a');
        numbers.push_back(std::move(number));
    }
    return numbers;
}

void writeHoldings(const fs::path &file, const std::vector<std::string> &numbers)
{
    fs::remove(file);
    db::createDatabaseFile(file);
    db::Connection holdings(db::withRollbackJournal(db::sqliteFile(file)));
    holdings.executeScript("CREATE TABLE 学校馆藏 (KX号 TEXT, 书名 TEXT, 入藏日期 TEXT)");
    db::Transaction transaction(holdings);
    db::Prepared insert(holdings, "INSERT INTO 学校馆藏 VALUES (?, '馆藏图书', '2020-09-01')");
    for (const std::string &n : numbers) {
        insert.bind(0, n);
        insert.run();
    }
    transaction.commit();
}

} // namespace

void runImportFigures(const BenchContext &context, Report &report)
{
    const fs::path cached = context.directory.parent_path() / kCatalogueFileName;
    const fs::path work = context.directory / "import";
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path catalogue = work / kCatalogueFileName;
    const fs::path holdings = work / "馆藏.mdb";

    const db::ConnectionSettings connection = catalogueDatabase(catalogue, context.password);
    freshCatalogue(cached, catalogue);
    const std::vector<std::string> numbers = heldNumbers(connection);
    writeHoldings(holdings, numbers);
    const auto held = static_cast<std::int64_t>(numbers.size());
    if (held != kHeldBooks)
        std::cerr << "  the catalogue is small: the import holds " << held << " books" << std::endl;

    RunPlan plan = context.plan;
    plan.warmups = 1;
    plan.runs = std::min(plan.runs, kMaxImportRuns);
    fs::path backup;
    const std::vector<double> times = measure(
        plan,
        [&] {
            const auto outcome = holdings::importHoldings(connection, holdings);
            require(outcome.ok() && outcome.deleted() == held,
                    "import-holdings: " + holdings::importMessage(outcome));
            backup = outcome.backup;
        },
        [&] {
            fs::remove(backup);
            freshCatalogue(cached, catalogue);
        });
    fs::remove_all(work);
    report.add({"import-holdings", median(times), std::nullopt});
}

} // namespace tavrin::bench
