// The conversion of a vendor's Access catalogue of 1,000,000 books. No tool
// here writes an Access catalogue that large (its collection tables carry
// indexes, which the writer of Access files refuses), so the figure is put
// together from parts measured apart:
//
//  - convert-access-read: reading the real Access catalogue of the fixtures
//    (576 rows in 24 tables) through the converter's table source, per pass:
//    the fixed cost of the file and of its tables (a reading child process
//    each), which a catalogue of any size pays once.
//  - convert-access-rows: the same source reading an Access file of as many
//    rows as the generated catalogue holds books, all in one table (written
//    for the figure with the writer of Access results from the catalogue's
//    books): the cost per row of libmdb, the stream and its decoding. One run.
//  - convert-sqlite-side: the converter itself fed every row of the generated
//    1,000,000-book catalogue (read from SQLite as text, as the Access reader
//    hands rows over): tables, rows, indexes, password and the file on disk.
//    One run: it takes seconds.
//  - convert: the sum of the three.

#include "bench/figures.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"

#include "catalogue/access_convert.h"
#include "catalogue/collections.h"
#include "catalogue/schema.h"
#include "access/access_result_writer.h"
#include "results/result_files.h"

#include <iostream>

namespace tavrin::bench {
namespace {

namespace fs = std::filesystem;

// Counts what a source hands over.
struct CountingSink : catalogue::TableSink {
    std::int64_t rows = 0;
    void tables(const std::vector<catalogue::SourceTable> &) override {}
    void beginTable(std::size_t, const std::vector<access::Column> &) override {}
    void row(std::size_t, const catalogue::SourceRow &) override { ++rows; }
};

// The tables of a SQLite catalogue in the order of a vendor's file, row by
// row as text.
catalogue::TableSource sqliteSource(const fs::path &file, const std::string &password)
{
    return [file, password](catalogue::TableSink &sink) {
        db::Connection c(catalogueDatabase(file, password));
        std::vector<std::string> names = {schema::kCollectionsTable, schema::kClassTable};
        for (const Collection &collection : collections())
            names.emplace_back(collection.table);
        std::vector<catalogue::SourceTable> tables;
        for (const std::string &name : names) {
            db::Prepared count(c, "select count(*) from " + quoteTable(name));
            count.step();
            tables.push_back({name, count.integer(0)});
            count.reset();
        }
        sink.tables(tables);
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::vector<access::Column> columns;
            db::Prepared info(c, "select name, type from pragma_table_info(?)");
            info.bind(0, names[i]);
            while (info.step())
                columns.push_back({std::string(info.text(0)), info.text(1) == "INTEGER"});
            sink.beginTable(i, columns);
            db::Prepared rows(c, "select * from " + quoteTable(names[i]) + " order by rowid");
            catalogue::SourceRow row(columns.size());
            while (rows.step()) {
                for (std::size_t k = 0; k < columns.size(); ++k) {
                    const int column = static_cast<int>(k);
                    if (rows.isNull(column))
                        row[k].reset();
                    else
                        row[k] = std::string(rows.text(column));
                }
                sink.row(i, row);
            }
        }
    };
}

} // namespace

void runConvertFigures(const BenchContext &context, Report &report)
{
    const fs::path access = TAVRIN_ACCESS_CATALOGUE;
    require(fs::is_regular_file(access), "convert: no Access catalogue at " + access.string());

    // ---- reading the real Access file
    std::int64_t fixtureRows = 0;
    const std::vector<double> reads = measure(context.plan, [&] {
        CountingSink sink;
        catalogue::readAccessTables(access, sink);
        fixtureRows = sink.rows;
    });
    require(fixtureRows > 0, "convert: the Access catalogue has no rows");
    const double readMs = median(reads);
    report.add({"convert-access-read", readMs, std::nullopt});

    // ---- reading a million rows of an Access table through the same source
    const fs::path large = context.directory / "bench-access-rows.mdb";
    {
        access::AccessResultWriter writer(context.directory / kAccessResultTemplateFileName, large,
                                           schema::kResultTable,
                                           {schema::kBookNumber, schema::kTitle, schema::kAuthor, schema::kPublished,
                                            schema::kClassNumber});
        db::Connection c(catalogueDatabase(context.catalogue, context.password));
        for (const Collection &collection : collections()) {
            db::Prepared books(c, "select KX号, 书名, 作者, 出版日期, 分类号 from " + quoteTable(collection.table));
            std::vector<std::optional<std::string>> row(5);
            while (books.step()) {
                for (int k = 0; k < 5; ++k)
                    row[static_cast<std::size_t>(k)] = std::string(books.text(k));
                writer.appendRow(row);
            }
        }
        writer.commit();
    }
    CountingSink largeSink;
    Stopwatch largeWatch;
    catalogue::readAccessTables(large, largeSink);
    const double largeMs = largeWatch.milliseconds();
    fs::remove(large);
    report.add({"convert-access-rows", largeMs, std::nullopt});

    // ---- the converter on the generated catalogue
    const fs::path target = context.directory / "converted.mdb";
    catalogue::ConversionSummary summary;
    Stopwatch watch;
    summary = catalogue::convertCatalogue(sqliteSource(context.catalogue, context.password), target,
                                          {context.password, {}, nullptr});
    const double writeMs = watch.milliseconds();
    fs::remove(target);
    report.add({"convert-sqlite-side", writeMs, std::nullopt});

    const double estimate = readMs + largeMs + writeMs;
    std::cerr << "  Access reading: the fixture's " << fixtureRows << " rows in " << formatNumber(readMs)
              << " ms, " << largeSink.rows << " rows of one table in " << formatNumber(largeMs / 1000, 1)
              << " s; converter: " << summary.rows << " rows in " << formatNumber(writeMs / 1000, 1) << " s"
              << std::endl;
    report.add({"convert", estimate, std::nullopt});
}

} // namespace tavrin::bench
