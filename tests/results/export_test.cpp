/*
 * Tests the export of selected books: exportSelectedBooks walks the collections in exportOrder,
 * reports each one to an ExportProgress, hands each selected book to a ResultWriter, and calls
 * commit only when every collection was read. exportCatalogue chooses the writer from the output
 * file's extension and reads the catalogue and template itself. The recording fakes capture what
 * the writer and the progress receive, and the Fixture ties a temporary catalogue and its logs
 * together. The round-trip test writes each kind and reads it back with the merge's readers. The
 * last tests check what the export refuses: unknown extensions, missing files, and targets that
 * are the catalogue or the template.
 */
#include "catalogue/catalogue_database.h"
#include "core/settings.h"
#include "results/export.h"

#include "catalogue/collections.h"
#include "core/gbk.h"
#include "results/catalogue_export.h"
#include "results/line_results.h"
#include "results/result_files.h"
#include "results/result_kind.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::results;

namespace {

// The result template that the settings beside a catalogue choose, as the
// export command reads it.
std::filesystem::path templateBeside(const std::filesystem::path &catalogue)
{
    // absolute() comes first so that a bare file name still yields its real directory; parent_path
    // of a relative name alone would be empty.
    const std::filesystem::path directory = std::filesystem::absolute(catalogue).parent_path();
    return tavrin::Settings::load(directory).resultTemplatePath(directory);
}

// The text result's column separator, spelled out here to build the expected bytes; it is also put
// inside a title to show a separator in a value survives.
const std::string kSep = "   |   ";

// Keeps only the book numbers, in write order; committed tells whether the export got as far as
// committing.
class RecordingWriter : public ResultWriter {
public:
    void write(const SaveDate &book) override { books.push_back(book.BookNumber); }
    void commit() override { committed = true; }
    std::vector<std::string> books;
    bool committed = false;
};

// Stores each collectionStarted name in call order and counts keepAlive calls.
class RecordingProgress : public ExportProgress {
public:
    void collectionStarted(std::string_view table) override { tables.emplace_back(table); }
    void keepAlive() override { ++keepAlives; }
    std::vector<std::string> tables;
    int keepAlives = 0;
};

// Members are built in declaration order, so dir exists before the catalogue and the logs are
// placed in it.
struct Fixture {
    test::TempDir dir;
    test::TestCatalogue catalogue{{.directory = dir.path()}};
    Logs logs{dir.path()};

    ExportOutcome run(ResultWriter &writer, ExportProgress *progress = nullptr)
    {
        // The flags are read at each run, so setFlag calls made earlier in a test take effect.
        return exportSelectedBooks(catalogue.connection(), readCollectionFlags(catalogue.connection()), writer, logs,
                                   progress);
    }
};

} // namespace

// Flagged collections are visited, and so is one that holds a selected book
// under a flag "0" (a catalogue edited elsewhere): the export writes every
// selected book.
TEST(Export, FollowsTheExportOrderAndTakesEverySelectedBook)
{
    Fixture f;
    f.catalogue.addBook({.table = "文学图书馆", .bookNumber = "L1", .title = "t", .author = "a", .flag = "1", .classNumber = "I2", .published = "d"});
    f.catalogue.addBook({.table = "文学图书馆", .bookNumber = "L2", .title = "t", .author = "a", .flag = "0", .classNumber = "I2", .published = "d"});
    f.catalogue.addBook({.table = "文学图书馆", .bookNumber = "L3", .title = "t", .author = "a", .flag = "1", .classNumber = "I2", .published = "d"});
    f.catalogue.addBook({.table = "工业技术图书馆", .bookNumber = "T1", .title = "t", .author = "a", .flag = "1", .classNumber = "TP", .published = "d"});
    f.catalogue.addBook({.table = "经典理论图书馆", .bookNumber = "C1", .title = "t", .author = "a", .flag = "1", .classNumber = "A1", .published = "d"});
    f.catalogue.addBook({.table = "哲学宗教图书馆", .bookNumber = "P1", .title = "t", .author = "a", .flag = "1", .classNumber = "B1", .published = "d"}); // selected, though its collection is not flagged
    for (int number : {9, 10, 1})
        f.catalogue.setFlag(number, true);

    RecordingWriter writer;
    RecordingProgress progress;
    const ExportOutcome outcome = f.run(writer, &progress);
    EXPECT_TRUE(outcome.ok) << outcome.errorText;
    EXPECT_EQ(outcome.booksWritten, 5);
    EXPECT_TRUE(writer.committed);
    // Writes follow the collection order, with C1 first, then T1, then 文学图书馆's books and P1 last;
    // L2, whose flag is "0", is left out.
    EXPECT_EQ(writer.books, (std::vector<std::string>{"C1", "T1", "L1", "L3", "P1"}));

    std::vector<std::string> expectedTables;
    // collectionStarted is called once for every collection in exportOrder, with an empty name for
    // each one not visited. Number 2 is expected beside the flagged 1, 9 and 10 because it is
    // visited for its selected book.
    for (int number : exportOrder())
        expectedTables.push_back(number == 1 || number == 9 || number == 10 || number == 2
                                     ? std::string(*collectionTable(number))
                                     : std::string());
    EXPECT_EQ(progress.tables, expectedTables);
}

TEST(Export, WindowIsKeptAliveButNotPerBook)
{
    Fixture f;
    f.catalogue.setFlag(9, true);
    // 3000 selected books with numbers from the prefix KX.
    f.catalogue.addSelected("文学图书馆", 3000, "KX");
    RecordingWriter writer;
    RecordingProgress progress;
    ASSERT_TRUE(f.run(writer, &progress).ok);
    EXPECT_EQ(writer.books.size(), 3000u);
    EXPECT_GE(progress.keepAlives, kCollectionCount);
    // At least one keep-alive per collection and at most one more per 64 books: with 3000 books
    // that is kCollectionCount plus 3000 / 64 = 46 extra, far fewer than one per book.
    EXPECT_LE(progress.keepAlives, kCollectionCount + 3000 / 64);
}

TEST(Export, UnreadableCollectionStopsTheExportAndIsLogged)
{
    Fixture f;
    f.catalogue.addBook({.table = "经典理论图书馆", .bookNumber = "C1", .title = "t", .author = "a", .flag = "1", .classNumber = "A1", .published = "d"});
    f.catalogue.addBook({.table = "文学图书馆", .bookNumber = "L1", .title = "t", .author = "a", .flag = "1", .classNumber = "I2", .published = "d"});
    for (int number : {1, 10, 9})
        f.catalogue.setFlag(number, true);
    // The flagged 工业技术图书馆 is dropped. It is visited after 经典理论图书馆, so C1 is already written and
    // 文学图书馆 is never reached.
    f.catalogue.connection().executeScript("DROP TABLE 工业技术图书馆");

    RecordingWriter writer;
    const ExportOutcome outcome = f.run(writer);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.errorText.find("工业技术图书馆"), std::string::npos) << outcome.errorText;
    EXPECT_EQ(writer.books, std::vector<std::string>{"C1"}) << "nothing after the failed collection";
    EXPECT_FALSE(writer.committed) << "a half result never takes the target's place";
    // The log holds exactly this line, GBK-encoded with CRLF, with its wording as the export
    // writes it.
    EXPECT_EQ(test::readBytes(f.logs.operationLogPath()),
              toGbk("Open Database failer: no such table: 工业技术图书馆\r\n"));
}

TEST(Export, CollectionFlagsAreReadByNumber)
{
    Fixture f;
    f.catalogue.setFlag(3, true);
    f.catalogue.setFlag(17, true);
    // Values other than exactly "1" do not flag a collection.
    f.catalogue.connection().executeScript("update 图书馆表 set 选择标志 = ' 1' where 编号 = 4;"
                                           "update 图书馆表 set 选择标志 = null where 编号 = 5");
    const CollectionFlags flags = readCollectionFlags(f.catalogue.connection());
    // Flags are indexed by number - 1, so collection 3 sits at index 2.
    for (int number = 1; number <= kCollectionCount; ++number)
        EXPECT_EQ(flags[static_cast<std::size_t>(number - 1)], number == 3 || number == 17) << number;

    // A flag row missing for one number, or a missing flag table, makes reading the flags throw
    // instead of giving a partial answer.
    f.catalogue.connection().executeScript("delete from 图书馆表 where 编号 = 7");
    EXPECT_THROW(readCollectionFlags(f.catalogue.connection()), ExportError);
    f.catalogue.connection().executeScript("DROP TABLE 图书馆表");
    EXPECT_THROW(readCollectionFlags(f.catalogue.connection()), ExportError);
}

// Each kind written by the export and read back by the merge's readers.
TEST(Export, ResultFilesRoundTrip)
{
    Fixture f;
    f.catalogue.setFlag(9, true);
    f.catalogue.setFlag(10, true);
    f.catalogue.addBook({.table = "工业技术图书馆", .bookNumber = "KX1", .title = "黄金时代", .author = "王小波", .flag = "1", .classNumber = "TP31", .published = "1997-05"});
    // A title holding the text separator and an empty author test the two places where the columns
    // could be misread.
    f.catalogue.addBook({.table = "文学图书馆", .bookNumber = "KX2", .title = "书名里有" + kSep + "分隔符", .author = "", .flag = "1", .classNumber = "I24", .published = "2001"});
    // The database writer is built from this template.
    test::makeTemplate(f.dir / "sr.mdb");

    // Text lines are KX号, class, author, date and title joined by kSep, end in "\r\r\n" and are
    // GBK-encoded; the tab lines below use tabs and end in "\r\n".
    const std::string textLines =
        toGbk("KX1" + kSep + "TP31" + kSep + "王小波" + kSep + "1997-05" + kSep + "黄金时代") + "\r\r\n" +
        toGbk("KX2" + kSep + "I24" + kSep + "" + kSep + "2001" + kSep + "书名里有" + kSep + "分隔符") + "\r\r\n";
    const std::string tabLines = toGbk("KX1\tTP31\t王小波\t1997-05\t黄金时代") + "\r\n" +
                                 toGbk("KX2\tI24\t\t2001\t书名里有" + kSep + "分隔符") + "\r\n";

    const DatabaseResultSettings database{f.dir / "sr.mdb", std::nullopt, f.logs};
    const auto exportTo = [&](ResultKind kind, const std::filesystem::path &target) {
        const auto writer = openResultWriter(kind, target, database);
        return f.run(*writer).ok;
    };
    const auto readBack = [](ResultKind kind, const std::filesystem::path &file) {
        std::vector<SaveDate> records;
        openResultReader(kind, file)->readInto(records);
        return records;
    };
    const auto writeBack = [&](ResultKind kind, const std::filesystem::path &target,
                               const std::vector<SaveDate> &records) {
        const auto writer = openResultWriter(kind, target, database);
        for (const SaveDate &r : records)
            writer->write(r);
        writer->commit();
    };
    // Text: the title's separator stays in Rest, and the merge writes the line back unchanged.
    {
        ASSERT_TRUE(exportTo(ResultKind::Text, f.dir / "r.txt"));
        EXPECT_EQ(test::readBytes(f.dir / "r.txt"), textLines);
        const std::vector<SaveDate> records = readBack(ResultKind::Text, f.dir / "r.txt");
        // Rest is everything after the class column. KX2's empty author makes its Rest start with
        // kSep, and the title's own kSep stays inside it.
        EXPECT_EQ(records, (std::vector<SaveDate>{
                               {"KX1", "王小波" + kSep + "1997-05" + kSep + "黄金时代", "TP31"},
                               {"KX2", kSep + "2001" + kSep + "书名里有" + kSep + "分隔符", "I24"}}));
        writeBack(ResultKind::Text, f.dir / "merged.txt", records);
        // Writing the records read back gives the exported bytes exactly.
        EXPECT_EQ(test::readBytes(f.dir / "merged.txt"), textLines);
    }
    // Tab.
    {
        ASSERT_TRUE(exportTo(ResultKind::Tab, f.dir / "r.xls"));
        EXPECT_EQ(test::readBytes(f.dir / "r.xls"), tabLines);
        const std::vector<SaveDate> records = readBack(ResultKind::Tab, f.dir / "r.xls");
        // In the tab kind kSep is plain text, so only the tabs split the columns.
        EXPECT_EQ(records, (std::vector<SaveDate>{{"KX1", "王小波\t1997-05\t黄金时代", "TP31"},
                                                  {"KX2", "\t2001\t书名里有" + kSep + "分隔符", "I24"}}));
        writeBack(ResultKind::Tab, f.dir / "merged.xls", records);
        EXPECT_EQ(test::readBytes(f.dir / "merged.xls"), tabLines);
    }
    // Database: title as Rest; merged into a text result it gives three columns.
    {
        ASSERT_TRUE(exportTo(ResultKind::Database, f.dir / "r.mdb"));
        const std::vector<SaveDate> records = readBack(ResultKind::Database, f.dir / "r.mdb");
        // A database result carries only the title as Rest.
        EXPECT_EQ(records, (std::vector<SaveDate>{{"KX1", "黄金时代", "TP31"},
                                                  {"KX2", "书名里有" + kSep + "分隔符", "I24"}}));
        writeBack(ResultKind::Text, f.dir / "db.txt", records);
        // Written as text, a database record gives three columns: KX号, class and title.
        EXPECT_EQ(test::readBytes(f.dir / "db.txt"),
                  toGbk("KX1" + kSep + "TP31" + kSep + "黄金时代\r\r\nKX2" + kSep + "I24" + kSep + "书名里有" + kSep +
                        "分隔符\r\r\n"));
    }
}

TEST(CatalogueExport, KindComesFromTheOutputName)
{
    test::TempDir dir;
    std::filesystem::path cataloguePath;
    {
        test::TestCatalogue catalogue({.directory = dir.path()});
        catalogue.setFlag(9, true);
        catalogue.addSelected("文学图书馆", 3, "KX");
        cataloguePath = catalogue.path();
    }
    test::makeTemplate(dir / "sr.mdb");
    test::TempDir out;
    const Logs logs(out.path());

    // The letter case of the extension does not count, as for the merge.
    for (const char *name : {"r.txt", "r.xls", "r.mdb", "r.TXT", "r.Xls"}) {
        // Each target first holds 100000 bytes; a longer file or extra records afterwards would
        // show it was extended rather than replaced.
        test::writeBytes(out / name, std::string(100000, 'z')); // replaced, not extended
        EXPECT_EQ(exportCatalogue(catalogueDatabase(cataloguePath, ""), out / name, logs, templateBeside(cataloguePath)), 3) << name;
        std::vector<SaveDate> records;
        // kindOfFile gives the kind from the name alone; every name in this loop has a known
        // extension.
        openResultReader(*kindOfFile(out / name), out / name)->readInto(records);
        ASSERT_EQ(records.size(), 3u) << name;
        EXPECT_EQ(records[0].BookNumber, "KX0") << name;
        EXPECT_EQ(records[2].BookNumber, "KX2") << name;
    }

    // An unknown extension, a missing catalogue, and an .mdb target whose template was removed
    // each throw.
    EXPECT_THROW(exportCatalogue(catalogueDatabase(cataloguePath, ""), out / "r.csv", logs,
            templateBeside(cataloguePath)), std::runtime_error);
    EXPECT_THROW(exportCatalogue(catalogueDatabase(dir / "none.mdb", ""), out / "r.txt", logs,
            templateBeside(dir / "none.mdb")), std::runtime_error);
    std::filesystem::remove(dir / "sr.mdb");
    EXPECT_THROW(exportCatalogue(catalogueDatabase(cataloguePath, ""), out / "r2.mdb", logs,
            templateBeside(cataloguePath)), std::runtime_error);
}

TEST(CatalogueExport, ReadsAnAccessCatalogue)
{
    // The fixture flags 工业技术图书馆 (7 selected books) and 文学图书馆 (9);
    // the export order puts 工业技术图书馆 first.
    test::TempDir out;
    const Logs logs(out.path());
    // 16 is the 7 books of 工业技术图书馆 plus the 9 of 文学图书馆.
    EXPECT_EQ(exportCatalogue(catalogueDatabase(test::fixture("access/catalogue.mdb"), ""), out / "r.xls", logs,
            templateBeside(test::fixture("access/catalogue.mdb"))), 16);
    std::vector<SaveDate> records;
    TabResultReader(out / "r.xls").readInto(records);
    ASSERT_EQ(records.size(), 16u);
    EXPECT_TRUE(records[0].ClassNumber.starts_with("TP")) << records[0].ClassNumber;
    // Records 0 to 6 are the seven TP books; record 7 is the first of 文学图书馆.
    EXPECT_TRUE(records[6].ClassNumber.starts_with("TP")) << records[6].ClassNumber;
    EXPECT_TRUE(records[7].ClassNumber.starts_with("I2")) << records[7].ClassNumber;
    EXPECT_EQ(records[7].BookNumber, "KX100140");
}

TEST(CatalogueExport, NeverWritesOverTheCatalogueOrTheTemplate)
{
    test::TempDir dir;
    std::filesystem::path cataloguePath;
    {
        test::TestCatalogue catalogue({.directory = dir.path()});
        catalogue.setFlag(9, true);
        catalogue.addSelected("文学图书馆", 3, "KX");
        cataloguePath = catalogue.path();
    }
    test::makeTemplate(dir / "sr.mdb");
    // The hard link is the catalogue under another name, so the refusal must recognise the file
    // itself, not only its name.
    std::filesystem::create_hard_link(cataloguePath, dir / "another-name.mdb");
    const std::string catalogueBytes = test::readBytes(cataloguePath);
    const std::string templateBytes = test::readBytes(dir / "sr.mdb");
    const Logs logs(dir.path());
    // class.mdb is the catalogue's own name here, sr.mdb is the template, and another-name.mdb is
    // the link.
    for (const char *name : {"class.mdb", "sr.mdb", "another-name.mdb"}) {
        try {
            exportCatalogue(catalogueDatabase(cataloguePath, ""), dir / name, logs, templateBeside(cataloguePath));
            ADD_FAILURE() << name;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find("不能把结果写入"), std::string::npos) << name << ": " << e.what();
        }
    }
    // Byte comparison shows that neither file was touched, not even partly.
    EXPECT_EQ(test::readBytes(cataloguePath), catalogueBytes);
    EXPECT_EQ(test::readBytes(dir / "sr.mdb"), templateBytes);
}
