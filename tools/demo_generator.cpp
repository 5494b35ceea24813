#include "tools/demo_generator.h"
#include "catalogue/table_names.h"

#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"
#include "db/database.h"
#include "db/password.h"
#include "catalogue/schema.h"
#include "core/settings.h"
#include "core/unique_fd.h"
#include "tools/access_template_data.h"
#include "tools/help_page.h"
#include "tools/tree_builder.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <numeric>
#include <stdexcept>

namespace tavrin::tools {
namespace {

// Splits total in proportion to weights, every share rounded down and the
// rest handed out by the largest remainders (ties to the earlier entry).
std::vector<std::int64_t> apportion(std::int64_t total, const std::vector<std::int64_t> &weights)
{
    std::vector<std::int64_t> shares(weights.size(), 0);
    const std::int64_t sum = std::accumulate(weights.begin(), weights.end(), std::int64_t{0});
    if (sum <= 0 || total <= 0)
        return shares;
    std::vector<std::int64_t> remainders(weights.size());
    std::int64_t given = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        shares[i] = total / sum * weights[i] + total % sum * weights[i] / sum;
        remainders[i] = total % sum * weights[i] % sum;
        given += shares[i];
    }
    std::vector<std::size_t> order(weights.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
    for (std::size_t k = 0; given < total; k = (k + 1) % order.size()) {
        if (weights[order[k]] > 0) {
            ++shares[order[k]];
            ++given;
        }
    }
    return shares;
}

// The settings hold the catalogue password: the file is its owner's alone
// from the moment it exists.
void writePrivateFile(const std::filesystem::path &path, std::string_view text)
{
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd)
        throw std::runtime_error("Cannot write '" + path.string() + "': " + std::strerror(errno));
    int error = ::fchmod(fd.get(), 0600) == 0 ? 0 : errno;
    for (std::size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else
            error = n < 0 ? errno : EIO;
    }
    const int closeError = fd.close();
    if (error == 0)
        error = closeError;
    if (error != 0)
        throw std::runtime_error("Cannot write '" + path.string() + "': " + std::strerror(error));
}

void writeTextFile(const std::filesystem::path &path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out)
        throw std::runtime_error("Cannot write '" + path.string() + "'.");
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

void insertCollectionsAndClasses(db::Connection &c, const DemoPlan &plan)
{
    using namespace schema;
    const auto &list = collections();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto &demo = demoCollections()[i];
        const std::string table(list[i].table);
        const std::string prefix(demo.prefix);
        c.execute(db::Statement(std::string("insert into ") + quoteTable(kCollectionsTable) + " (" + kNumber +
                                    ", " + kCollectionCode + ", " + kClassNumber + ", " + kCollectionFlag +
                                    ") values (?, ?, ?, ?)",
                                {std::int64_t{list[i].number}, table, prefix, std::string(kUntouched)}));
        const std::string insertClass = std::string("insert into ") + quoteTable(kClassTable) + " (" +
                                        kClassNumber + ", " + kClassName + ", " + kLevel + ", " + kContainedIn +
                                        ", " + kCollectionCode + ") values (?, ?, ?, ?, ?)";
        c.execute(db::Statement(insertClass, {prefix, std::string(demo.className), std::string("1"),
                                              std::string(), table}));
        for (const DemoClass &cls : plan.collections[i].classes)
            c.execute(db::Statement(insertClass,
                                    {cls.classNo, cls.name, std::to_string(cls.level), cls.parent, table}));
    }
}

void insertBooks(db::Connection &c, const DemoPlan &plan, std::uint64_t seed)
{
    using namespace schema;
    DemoRandom random(seed);
    std::int64_t bookNumber = 1000000;
    std::string title, author, date, pages, kx;
    const auto &list = collections();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto &collection = plan.collections[i];
        const std::string table(list[i].table);
        // The books of a collection arrive in no particular class order, as
        // they would from a vendor: the leaf of each book is shuffled.
        std::vector<std::uint32_t> leafOfBook;
        leafOfBook.reserve(static_cast<std::size_t>(collection.books));
        for (std::size_t k = 0; k < collection.classes.size(); ++k)
            leafOfBook.insert(leafOfBook.end(), static_cast<std::size_t>(collection.leafBooks[k]),
                              static_cast<std::uint32_t>(k));
        random.shuffle(leafOfBook);

        db::Prepared insert(c, std::string("insert into ") + quoteTable(table) + " (" + kTitle + ", " +
                                       kAuthor + ", " + kPublished + ", " + kYear + ", " + kPages + ", " +
                                       kBookNumber + ", " + kClassNumber + ", " + kSelected + ", " +
                                       kCollectionCode + ") values (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const std::uint32_t leafIndex : leafOfBook) {
            const DemoClass &leaf = collection.classes[leafIndex];
            title = demoTitle(random, leaf);
            author = demoAuthor(random);
            const int year = demoYear(random);
            date = std::to_string(year) + "-" + twoDigits(1 + static_cast<int>(random.below(12)));
            pages = std::to_string(80 + random.below(320) + random.below(320));
            kx = "KX" + std::to_string(bookNumber++);
            insert.bind(0, title);
            insert.bind(1, author);
            insert.bind(2, date);
            insert.bind(3, std::int64_t{year});
            insert.bind(4, pages);
            insert.bind(5, kx);
            insert.bind(6, leaf.classNo);
            insert.bind(7, std::string_view(kNotSelected));
            insert.bind(8, table);
            insert.run();
        }
    }
}

} // namespace

std::int64_t DemoPlan::booksUnder(std::size_t collection, std::string_view classNo) const
{
    const auto &plan = collections.at(collection);
    std::int64_t books = 0;
    for (std::size_t k = 0; k < plan.classes.size(); ++k)
        if (std::string_view(plan.classes[k].classNo).starts_with(classNo))
            books += plan.leafBooks[k];
    return books;
}

DemoPlan planDemoCatalogue(std::int64_t books)
{
    if (books < 0)
        throw std::invalid_argument("The number of books cannot be negative.");
    const auto demo = demoCollections();
    // The largest collection takes its fifth first; the others share the rest.
    std::int64_t largest = books / 5;
    std::vector<std::int64_t> weights;
    for (const auto &c : demo)
        weights.push_back(c.weight);
    std::vector<std::int64_t> perCollection = apportion(books - largest, weights);

    DemoPlan plan;
    for (std::size_t i = 0; i < demo.size(); ++i) {
        DemoPlan::CollectionPlan c;
        c.books = demo[i].weight == 0 ? largest : perCollection[i];
        c.classes = demoClasses(i);
        std::vector<std::int64_t> leafWeights;
        for (const auto &cls : c.classes)
            leafWeights.push_back(cls.weight);
        c.leafBooks = apportion(c.books, leafWeights);
        plan.collections.push_back(std::move(c));
    }
    return plan;
}

void writeDemoCatalogue(const std::filesystem::path &file, const DemoPlan &plan, std::uint64_t seed,
                        const std::string &password)
{
    db::createDatabaseFile(file);
    db::Connection c(db::sqliteFile(file));
    // The file is new and is thrown away if anything fails, so the load
    // needs neither a journal nor synchronous writes; the indexes are built
    // once the rows are in, which is much faster than keeping them up to date.
    c.executeScript("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    catalogue::createCatalogueTables(c);
    {
        db::Transaction transaction(c);
        insertCollectionsAndClasses(c, plan);
        insertBooks(c, plan, seed);
        transaction.commit();
    }
    catalogue::createCatalogueIndexes(c);
    db::setDatabasePassword(c, password);
    c.executeScript("PRAGMA journal_mode=WAL;");
    c.close();
}

std::string yearsIniText()
{
    struct Interval {
        int type, begin, end;
    };
    constexpr Interval intervals[] = {{1, 1990, 0}, {2, 1990, 1994}, {2, 1995, 1999}, {3, 2000, 2004}, {4, 2005, 0}};
    std::string text = "[Count]\r\nIntervalCount=" + std::to_string(std::size(intervals)) + "\r\n";
    for (std::size_t i = 0; i < std::size(intervals); ++i) {
        const Interval &v = intervals[i];
        text += "[Interval" + std::to_string(i + 1) + "]\r\n";
        text += "IntervalType=" + std::to_string(v.type) + "\r\n";
        text += "BYear=" + std::to_string(v.begin) + "\r\n";
        // Types 1 (before) and 4 (from) use the first year only.
        if (v.type == 2 || v.type == 3)
            text += "EYear=" + std::to_string(v.end) + "\r\n";
    }
    return text;
}

void writeResultTemplate(const std::filesystem::path &file)
{
    db::createDatabaseFile(file);
    db::Connection c(db::sqliteFile(file));
    catalogue::createResultTable(c);
    c.close();
}

GenerateSummary generateDemo(const GenerateOptions &options)
{
    if (options.password.empty())
        throw std::invalid_argument("No catalogue password: give one with --password or in tavrin.ini beside "
                                    "the tool.");
    const DemoPlan plan = planDemoCatalogue(options.books);
    const auto &dir = options.outDir;
    std::filesystem::create_directories(dir);
    const auto catalogueFile = dir / kCatalogueFileName;
    const auto resultFile = dir / kResultTemplateFileName;
    const auto accessResultFile = dir / kAccessResultTemplateFileName;
    for (const auto &file : {catalogueFile, resultFile, accessResultFile})
        if (std::filesystem::exists(file))
            throw std::runtime_error("'" + file.string() +
                                     "' already exists; remove it first or choose another directory.");

    // The catalogue is written under a working name and renamed when it is
    // complete, so that a failed run never leaves a partial class.mdb.
    auto working = catalogueFile;
    working += ".part";
    std::filesystem::remove(working);
    try {
        writeDemoCatalogue(working, plan, options.seed, options.password);
        std::filesystem::rename(working, catalogueFile);
    } catch (...) {
        std::error_code ec;
        for (const char *suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(working.string() + suffix, ec);
        throw;
    }

    writeCategoryTreeFile(catalogueFile, options.password, dir / kTreeFileName);
    writeTextFile(dir / kYearsFileName, yearsIniText());
    writeResultTemplate(resultFile);
    writeTextFile(accessResultFile, accessResultTemplateBytes());
    writeTextFile(dir / kHelpFileName, helpPageHtml());
    writePrivateFile(dir / kSettingsFileName, Settings::fileText(options.password));

    GenerateSummary summary;
    summary.books = options.books;
    for (const auto &c : plan.collections)
        summary.categories += 1 + c.classes.size();
    return summary;
}

} // namespace tavrin::tools
