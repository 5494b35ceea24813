// Writers killed part way (real child processes ended with SIGKILL while they
// write): nothing takes the target's name, what they left under temporary
// names goes with the next export or import, and a live writer's file is
// never touched.

#include "core/settings.h"
#include "catalogue/collections.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/table_names.h"
#include "db/database.h"
#include "results/catalogue_export.h"
#include "holdings/holdings_import.h"
#include "results/result_files.h"
#include "results/result_kind.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/killed_child.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tavrin;
using namespace tavrin::results;
using namespace tavrin::holdings;
namespace fs = std::filesystem;

namespace {

// The result template that the settings beside a catalogue choose, as the
// export command reads it.
std::filesystem::path templateBeside(const std::filesystem::path &catalogue)
{
    const std::filesystem::path directory = std::filesystem::absolute(catalogue).parent_path();
    return tavrin::Settings::load(directory).resultTemplatePath(directory);
}

// Far below every file the writers make here, and above the catalogue's
// shared-memory index (32 KB), which the export and the import make first.
constexpr std::uint64_t kKilledAt = 64 * 1024;

std::vector<std::string> names(const fs::path &dir)
{
    std::vector<std::string> out;
    for (const auto &entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A catalogue with 20,000 selected books (over a megabyte of text result)
// and the two result templates beside it.
struct ExportSetup {
    test::TempDir dir;
    fs::path catalogue;
    test::TempDir out; // where the results go

    ExportSetup()
    {
        {
            test::TestCatalogue c({.directory = dir.path()});
            c.setFlag(9, true);
            c.addSelected("文学图书馆", 20000, "KX");
            catalogue = c.path();
        }
        test::makeTemplate(dir / "sr.mdb");
        fs::copy_file(test::fixture("access/result-template.mdb"), dir / "sr-access.mdb");
    }

    void useTemplate(const char *name) const
    {
        test::writeBytes(dir / "tavrin.ini", std::string("[Tavrin]\nResultTemplate=") + name + "\n");
    }
};

} // namespace

TEST(KilledWriters, LeaveTheTargetAsItWasAndTheNextExportRemovesWhatTheyLeft)
{
    ExportSetup setup;
    const struct {
        const char *target;
        const char *resultTemplate;
    } cases[] = {
        {"导出结果.txt", "sr.mdb"},
        {"导出结果.xls", "sr.mdb"},
        {"导出结果.mdb", "sr.mdb"},        // a SQLite result, killed with its journal beside it
        {"导出结果.mdb", "sr-access.mdb"}, // a real Access result
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.target) + " from " + c.resultTemplate);
        setup.useTemplate(c.resultTemplate);
        const fs::path target = setup.out / c.target;
        test::writeBytes(target, "OLD");

        const bool killed = test::runKilledAtFileSize(kKilledAt, [&] {
            exportCatalogue(catalogueDatabase(setup.catalogue, ""), target, Logs(setup.dir.path()), templateBeside(setup.catalogue));
        });
        ASSERT_TRUE(killed) << "the export ended before the file size limit";
        EXPECT_EQ(test::readBytes(target), "OLD");
        EXPECT_GT(names(setup.out.path()).size(), 1u) << "the killed export left its temporary file";

        // The next export, to another name, finds no live writer of them.
        EXPECT_EQ(exportCatalogue(catalogueDatabase(setup.catalogue, ""), setup.out / "next.txt", Logs(setup.dir.path()),
                templateBeside(setup.catalogue)), 20000);
        EXPECT_EQ(names(setup.out.path()), (std::vector<std::string>{"next.txt", c.target}));
        EXPECT_EQ(test::readBytes(target), "OLD");
        fs::remove(setup.out / "next.txt");
        fs::remove(target);
    }
}

TEST(KilledWriters, AKilledImportLeavesNoBackupUnderTheBackupsName)
{
    test::TempDir dir;
    const fs::path catalogue = dir / "class.mdb";
    test::TestCatalogue({.directory = dir.path(), .accessRows = test::fixture("access/catalogue.mdb")});
    ASSERT_GT(fs::file_size(catalogue), 2 * kKilledAt);
    // Holdings that hold one book of every collection that has any.
    const fs::path holdings = dir / "holdings.db";
    std::vector<std::string> held;
    {
        db::Connection c(catalogueDatabase(catalogue, ""));
        for (const auto &collection : collections()) {
            db::Prepared q(c, "select KX号 from " + quoteTable(collection.table) + " limit 1");
            if (q.step())
                held.emplace_back(q.text(0));
        }
    }
    ASSERT_FALSE(held.empty());
    db::createDatabaseFile(holdings);
    {
        db::Connection h(db::sqliteFile(holdings));
        h.executeScript("create table 学校馆藏 (KX号 text)");
        for (const auto &number : held)
            h.execute(db::Statement("insert into 学校馆藏 values (?)", {number}));
    }
    const auto books = [](const fs::path &file) {
        db::Connection c(catalogueDatabase(file, ""));
        long long all = 0;
        for (const auto &collection : collections()) {
            db::Prepared q(c, "select count(*) from " + quoteTable(collection.table));
            all += q.step() ? q.integer(0) : 0;
        }
        return all;
    };
    const long long before = books(catalogue);
    const auto backups = [&] {
        std::vector<std::string> found;
        for (const auto &name : names(dir.path()))
            if (name.rfind("class-导入前备份-", 0) == 0)
                found.push_back(name);
        return found;
    };

    // Killed while it copies the catalogue: the copy is the only file the
    // import writes before it deletes books.
    const bool killed = test::runKilledAtFileSize(kKilledAt, [&] {
        importHoldings(catalogueDatabase(catalogue, ""), holdings);
    });
    ASSERT_TRUE(killed) << "the import ended before the file size limit";
    EXPECT_EQ(books(catalogue), before) << "no book was deleted";
    for (const auto &name : backups())
        EXPECT_FALSE(name.ends_with(".mdb")) << "a broken copy named as a backup: " << name;

    // The next import makes the one backup, whole, and leaves nothing else.
    const auto outcome = importHoldings(catalogueDatabase(catalogue, ""), holdings);
    ASSERT_TRUE(outcome.ok()) << importMessage(outcome);
    EXPECT_EQ(outcome.deleted(), static_cast<long long>(held.size()));
    ASSERT_EQ(backups(), std::vector<std::string>{outcome.backup.filename().string()});
    EXPECT_EQ(books(outcome.backup), before);
}

TEST(KilledWriters, AFileIsRemovedOnlyOnceItsWriterIsGone)
{
    test::TempDir dir;
    test::makeTemplate(dir / "sr.mdb");
    const DatabaseResultSettings database{dir / "sr.mdb", std::nullopt, Logs(dir.path())};
    const SaveDate record{"KX1", "书", "I2", nullptr};
    const auto exportOne = [&](const char *name) {
        const auto writer = openResultWriter(ResultKind::Text, dir / name, database);
        writer->write(record);
        writer->commit();
    };

    // Another process writes a text and a database result (the latter in
    // its transaction, its journal beside it) and lives on.
    test::WaitingChild child([&](const std::function<void()> &ready) {
        const auto text = openResultWriter(ResultKind::Text, dir / "a.txt", database);
        const auto base = openResultWriter(ResultKind::Database, dir / "a.mdb", database);
        for (int i = 0; i < 2000; ++i) {
            text->write(record);
            base->write(record);
        }
        ready();
    });
    ASSERT_TRUE(child.waitUntilReady());
    const std::vector<std::string> written = names(dir.path());
    ASSERT_EQ(written.size(), 4u) << "sr.mdb, two temporary files and a journal: " << ::testing::PrintToString(written);
    EXPECT_TRUE(std::any_of(written.begin(), written.end(),
                            [](const std::string &n) { return n.ends_with("-journal"); }));

    // Nor does a writer of this process lose its file to an export beside it.
    const auto mine = openResultWriter(ResultKind::Tab, dir / "mine.xls", database);
    mine->write(record);
    exportOne("b.txt");
    std::vector<std::string> expected = written;
    expected.push_back("b.txt");
    std::sort(expected.begin(), expected.end());
    const auto live = names(dir.path());
    EXPECT_EQ(live.size(), expected.size() + 1) << "and this process's own temporary file";
    for (const auto &name : expected)
        EXPECT_TRUE(std::find(live.begin(), live.end(), name) != live.end()) << name << " was removed while written";
    mine->commit();

    ASSERT_TRUE(child.kill());
    exportOne("c.txt");
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"b.txt", "c.txt", "mine.xls", "sr.mdb"}));
}
