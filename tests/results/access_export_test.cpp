// The export and the merge writing real Access results: whenever the result
// template is an Access file, the database result is one, and any reader of
// Access files reads exactly the rows written.

#include "catalogue/catalogue_database.h"
#include "core/settings.h"
#include "results/catalogue_export.h"
#include "results/line_results.h"
#include "results/result_files.h"
#include "results/result_kind.h"
#include "tests/support/mdb_tools.h"
#include "tests/support/test_catalogue.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>



using namespace tavrin;
using namespace tavrin::results;
namespace fs = std::filesystem;

namespace {

// The result template that the settings beside a catalogue choose, as the
// export command reads it.
std::filesystem::path templateBeside(const std::filesystem::path &catalogue)
{
    const std::filesystem::path directory = std::filesystem::absolute(catalogue).parent_path();
    return tavrin::Settings::load(directory).resultTemplatePath(directory);
}

// A catalogue of 10,000 picks in two collections, beside an Access result
// template chosen by the settings.
struct AccessExport {
    test::TempDir dir;
    fs::path catalogue;

    explicit AccessExport(const fs::path &templateFile)
    {
        test::TestCatalogue books({.directory = dir.path()});
        books.setFlag(9, true);
        books.setFlag(10, true);
        books.addSelected("文学图书馆", 5000, "KX1");
        db::Transaction t(books.connection());
        for (int i = 0; i < 5000; ++i)
            books.addBook({.table = "工业技术图书馆", .bookNumber = "KX2" + std::to_string(i), .title = "计算机, 网络" + std::to_string(i), .author = i % 3 ? "作者 \"甲\"" : "", .flag = "1", .classNumber = "TP3" + std::to_string(i % 40), .published = i % 4 ? "2001-0" + std::to_string(1 + i % 9) : ""});
        t.commit();
        catalogue = books.path();
        fs::copy_file(templateFile, dir / "sr-access.mdb");
        test::writeBytes(dir / kSettingsFileName, Settings::fileText("", "", "sr-access.mdb"));
    }
};

std::vector<test::AccessRow> rowsOfTextResult(const fs::path &text)
{
    std::vector<SaveDate> records;
    TextResultReader(text).readInto(records);
    std::vector<test::AccessRow> rows;
    for (const SaveDate &r : records) {
        // Rest of an exported line: author, date and title with their separators.
        std::string rest = r.Rest;
        std::vector<std::string> parts;
        for (std::size_t at; (at = rest.find(kTextSeparator)) != std::string::npos;) {
            parts.push_back(rest.substr(0, at));
            rest.erase(0, at + std::string(kTextSeparator).size());
        }
        parts.push_back(rest);
        EXPECT_EQ(parts.size(), 3u);
        rows.push_back({r.BookNumber, parts[2], parts[0], parts[1], r.ClassNumber});
    }
    return rows;
}

} // namespace

TEST(AccessExport, TenThousandPicksReadBackByAnyReaderAndByTheMerge)
{
    if (!test::haveMdbTools())
        GTEST_SKIP() << "mdbtools is not installed";
    AccessExport setup(test::fixture("access/result-template.mdb"));
    const Logs logs(setup.dir.path());
    EXPECT_EQ(exportCatalogue(catalogueDatabase(setup.catalogue, ""), setup.dir / "picks.txt", logs,
            templateBeside(setup.catalogue)), 10000);
    EXPECT_EQ(exportCatalogue(catalogueDatabase(setup.catalogue, ""), setup.dir / "picks.mdb", logs,
            templateBeside(setup.catalogue)), 10000);

    EXPECT_EQ(test::mdbCount(setup.dir / "picks.mdb", "挑书结果"), 10000);
    EXPECT_EQ(test::mdbExport(setup.dir / "picks.mdb", "挑书结果"),
              "KX号,书名,作者,出版日期,分类号\n" + test::csvLines(rowsOfTextResult(setup.dir / "picks.txt")));

    // The merge takes it as a database result.
    std::vector<SaveDate> merged;
    openResultReader(ResultKind::Database, setup.dir / "picks.mdb")->readInto(merged);
    ASSERT_EQ(merged.size(), 10000u);
    EXPECT_EQ(merged[0].BookNumber, "KX20"); // 工业技术图书馆 comes first in the export order
    EXPECT_EQ(merged[0].Rest, "计算机, 网络0");
    EXPECT_EQ(merged[0].ClassNumber, "TP30");
}

// A template that is not a result template, a folder that takes no file and
// a disk that fills up each end with a message, and no file at the target.
TEST(AccessExport, FailuresLeaveNoFileAtTheTarget)
{
    {
        AccessExport setup(test::fixture("access/holdings.mdb")); // no 挑书结果
        try {
            exportCatalogue(catalogueDatabase(setup.catalogue, ""), setup.dir / "picks.mdb", Logs(setup.dir.path()),
                    templateBeside(setup.catalogue));
            ADD_FAILURE() << "exported into a template without 挑书结果";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find("挑书结果"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(setup.dir / "picks.mdb"));
    }
    {
        AccessExport setup(test::fixture("access/result-template.mdb"));
        const fs::path readOnly = setup.dir / "read-only";
        fs::create_directory(readOnly);
        fs::permissions(setup.dir.path(), fs::perms::all, fs::perm_options::add);
        fs::permissions(setup.catalogue, fs::perms::all, fs::perm_options::add);
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        const int refused = test::runUnprivileged([&] {
            try {
                exportCatalogue(catalogueDatabase(setup.catalogue, ""), readOnly / "picks.mdb", Logs(readOnly),
                        templateBeside(setup.catalogue));
                return 1;
            } catch (const std::runtime_error &) {
                return 0;
            }
        });
        EXPECT_EQ(refused, 0);
        EXPECT_TRUE(fs::is_empty(readOnly));
    }
    {
        AccessExport setup(test::fixture("access/result-template.mdb"));
        test::writeBytes(setup.dir / "picks.mdb", "an older result");
        // The file size limit stands in for a full disk: the kernel refuses
        // the write the same way.
        {
            const tavrin::test::FileSizeLimit full(256 * 1024);
            EXPECT_THROW(exportCatalogue(catalogueDatabase(setup.catalogue, ""), setup.dir / "picks.mdb", Logs(setup.dir.path()),
                    templateBeside(setup.catalogue)),
                         std::runtime_error);
        }
        EXPECT_EQ(test::readBytes(setup.dir / "picks.mdb"), "an older result");
        for (const auto &entry : fs::directory_iterator(setup.dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
    }
}
