#include "access/access_result_writer.h"

#include "access/access_reader.h"
#include "access/jet_page_image.h"
#include "access/jet_table_def.h"
#include "access/jet_text.h"
#include "tests/support/data_memory_limit.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"
#include "tests/support/mdb_tools.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <cstdio>
#include <set>

using namespace tavrin;
using namespace tavrin::access;
using tavrin::access::AccessFile;
using tavrin::test::fixture;
using tavrin::test::readBytes;
using tavrin::test::TempDir;
using tavrin::test::writeBytes;
using tavrin::test::csvLines;
using tavrin::test::haveMdbTools;
using tavrin::test::mdbCount;
using tavrin::test::mdbExport;
namespace fs = std::filesystem;
namespace jet = tavrin::access::jet;

namespace {

using Row = tavrin::test::AccessRow;

const std::vector<std::string> kResultColumns = {"KX号", "书名", "作者", "出版日期", "分类号"};

fs::path resultTemplate() { return fixture("access/result-template.mdb"); }

// Rows with Chinese and ASCII text, empty strings, nulls, quotes and commas,
// a character whose low byte is zero (一, U+4E00), and titles of exactly the
// column's 255 characters.
Row bookRow(int i)
{
    static const std::vector<std::string> titles = {
        "自然文化", "选集基础（第2版）", "Data Structures, 2nd \"ed\"", "", "一二三 mixed ASCII",
        "〇·€ 全角，标点", "繁體書名·测试", "算法导论"};
    static const std::vector<std::string> authors = {"周勇", "Knuth, D.", "林军", "徐勇 编"};
    std::string title = titles[static_cast<std::size_t>(i) % titles.size()];
    if (i % 1000 == 999) {
        title.clear();
        for (int k = 0; k < 255; ++k)
            title += "书";
    }
    Row row;
    row.push_back("KX" + std::to_string(100000 + i));
    row.push_back(i % 7 == 3 ? std::nullopt : std::optional<std::string>(title));
    row.push_back(i % 5 == 0 ? std::nullopt
                             : std::optional<std::string>(i % 5 == 1 ? "" : authors[std::size_t(i) % authors.size()]));
    row.push_back(i % 11 == 0 ? std::nullopt : std::optional<std::string>(std::to_string(1990 + i % 30) + "-01"));
    row.push_back("TP" + std::to_string(i % 400));
    return row;
}

std::vector<Row> bookRows(int count)
{
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(bookRow(i));
    return rows;
}

void writeResult(const fs::path &target, const std::vector<Row> &rows, const fs::path &templateFile = resultTemplate())
{
    AccessResultWriter writer(templateFile, target, "挑书结果", kResultColumns);
    for (const Row &row : rows)
        writer.appendRow(row);
    writer.commit();
}

std::vector<std::string> filesIn(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> fileImage(const fs::path &file)
{
    const std::string bytes = readBytes(file);
    return {bytes.begin(), bytes.end()};
}

// Every page of the file is used by the database's map of free pages as far
// as the map reaches, and every page past the end is free.
void expectGlobalMapCoversFile(const fs::path &file)
{
    jet::PageImage image(fileImage(file));
    const auto row = image.row(jet::rowPointer(1, 0));
    ASSERT_EQ(row[0], 0) << "inline map";
    const std::uint32_t start = jet::get32(row.data() + 1);
    const std::uint32_t capacity = static_cast<std::uint32_t>((row.size() - 5) * 8);
    ASSERT_LE(start, image.pageCount()) << "the map reaches the end of the file";
    ASSERT_GT(start + capacity, image.pageCount());
    for (std::uint32_t i = 0; i < capacity; ++i) {
        const bool free = (row[5 + i / 8] >> (i % 8) & 1) != 0;
        ASSERT_EQ(free, start + i >= image.pageCount()) << "page " << start + i;
    }
}

} // namespace

TEST(AccessResultWriter, TenThousandRowsReadBackExactlyThroughMdbToolsAndTheReader)
{
    TempDir dir;
    const fs::path target = dir / "result.mdb";
    const std::vector<Row> rows = bookRows(10000);
    writeResult(target, rows);

    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"result.mdb"}) << "no temporary file is left";
    const AccessFile file(target);
    EXPECT_EQ(file.format(), tavrin::access::Format::Jet4);
    const auto table = file.readTable("挑书结果");
    ASSERT_EQ(table.rows.size(), rows.size());
    EXPECT_EQ(table.rows, rows);

    if (haveMdbTools()) {
        EXPECT_EQ(mdbCount(target, "挑书结果"), 10000);
        EXPECT_EQ(mdbExport(target, "挑书结果"), "KX号,书名,作者,出版日期,分类号\n" + csvLines(rows));
    }

    // Only the new pages and the bookkeeping changed: the map of free pages
    // (page 1), the table definition and the page holding its usage maps.
    const std::string before = readBytes(resultTemplate());
    const std::string after = readBytes(target);
    ASSERT_GT(after.size(), before.size());
    std::set<std::size_t> changed;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            changed.insert(i / jet::kPageSize);
    jet::PageImage image(fileImage(target));
    const jet::TableDef def = jet::readTableDef(image, 24);
    EXPECT_EQ(def.rowCount, 10000u);
    EXPECT_EQ(changed, (std::set<std::size_t>{1, 24, def.usedPagesMap >> 8}));
    expectGlobalMapCoversFile(target);
}

TEST(AccessResultWriter, WithoutRowsTheResultIsTheTemplateByteForByte)
{
    TempDir dir;
    writeResult(dir / "empty.mdb", {});
    EXPECT_EQ(readBytes(dir / "empty.mdb"), readBytes(resultTemplate()));
}

TEST(AccessResultWriter, AppendsToAnAceTableAndKeepsItsRows)
{
    TempDir dir;
    const fs::path holdings = fixture("access/holdings.accdb");
    const fs::path target = dir / "holdings.accdb";
    std::vector<Row> added;
    {
        AccessResultWriter writer(holdings, target, "学校馆藏", {"书名", "KX号"});
        EXPECT_EQ(writer.format(), tavrin::access::Format::Ace);
        for (int i = 0; i < 500; ++i) {
            const Row book = bookRow(i);
            writer.appendRow({book[1], book[0]});
            added.push_back({book[0], book[1], std::nullopt});
        }
        EXPECT_EQ(writer.rowsAppended(), 500u);
        writer.commit();
    }

    auto expected = AccessFile(holdings).readTable("学校馆藏").rows;
    ASSERT_EQ(expected.size(), 60u);
    expected.insert(expected.end(), added.begin(), added.end());
    EXPECT_EQ(AccessFile(target).readTable("学校馆藏").rows, expected);
    if (haveMdbTools()) {
        EXPECT_EQ(mdbCount(target, "学校馆藏"), 560);
        EXPECT_EQ(mdbExport(target, "学校馆藏"), mdbExport(holdings, "学校馆藏") + csvLines(added));
    }
}

TEST(AccessResultWriter, RefusesTemplatesItCannotWriteAndLeavesNothing)
{
    TempDir dir;
    writeBytes(dir / "text.mdb", std::string(8192, 'x'));
    const struct {
        fs::path templateFile;
        std::string table;
        std::vector<std::string> columns;
        std::string says;
    } cases[] = {
        {dir / "missing.mdb", "挑书结果", kResultColumns, "不存在"},
        {dir / "text.mdb", "挑书结果", kResultColumns, "不是 Access 文件"},
        {fixture("access/holdings.mdb"), "挑书结果", kResultColumns, "没有表 挑书结果"},
        {fixture("access/catalogue.mdb"), "文学图书馆", {"KX号"}, "有索引"},
        {resultTemplate(), "挑书结果", {"KX号", "定价"}, "没有列 定价"},
        {fixture("access/holdings.mdb"), "学校馆藏", {"KX号", "入藏日期"}, "入藏日期 不是文本列"},
        {resultTemplate(), "挑书结果", {"KX号", "kx号"}, "给出了两次"},
    };
    const fs::path out = dir / "out";
    fs::create_directory(out);
    for (const auto &c : cases) {
        try {
            AccessResultWriter writer(c.templateFile, out / "result.mdb", c.table, c.columns);
            ADD_FAILURE() << "accepted " << c.templateFile << " " << c.table;
        } catch (const FileError &e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fs::is_empty(out)) << c.says;
    }
}

// A template larger than any result may be is refused from its size: none of
// it is read, so a huge file costs no memory. The attempt runs in a child
// process that may not take another 256 MB, which reading the 1 GiB file
// would need.
TEST(AccessResultWriter, ATemplateTooLargeIsRefusedBeforeAnyOfItIsRead)
{
    TempDir dir;
    const fs::path large = dir / "large.mdb";
    fs::copy_file(resultTemplate(), large);
    fs::resize_file(large, kMaxResultFileBytes + 64 * 1024); // sparse: no disk taken
    const fs::path out = dir / "out";
    fs::create_directory(out);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        rlimit memory{};
        memory.rlim_cur = memory.rlim_max =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (256u << 20);
        ::setrlimit(RLIMIT_AS, &memory);
        int status = 2;
        try {
            AccessResultWriter writer(large, out / "result.mdb", "挑书结果", kResultColumns);
        } catch (const FileError &e) {
            status = std::string(e.what()).find("过大") != std::string::npos ? 0 : 3;
        } catch (...) {
            status = 4; // out of memory: the file was being read
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2 accepted, 3 another refusal, 4 out of memory";
    EXPECT_TRUE(fs::is_empty(out));
}

TEST(AccessResultWriter, ARowThatCannotBeStoredFailsAloneAndTheFileStaysWhole)
{
    TempDir dir;
    const fs::path target = dir / "result.mdb";
    std::vector<Row> kept;
    {
        AccessResultWriter writer(resultTemplate(), target, "挑书结果", kResultColumns);
        const Row tooLong = {std::string(31, 'K'), "书", "", "", ""};
        const Row notUtf8 = {"KX1", "\xff\xfe", "", "", ""};
        for (int i = 0; i < 300; ++i) {
            kept.push_back(bookRow(i));
            writer.appendRow(kept.back());
            if (i % 100 == 50) {
                try {
                    writer.appendRow(tooLong);
                    ADD_FAILURE() << "a 31-character KX号 was taken";
                } catch (const AccessRowError &e) {
                    EXPECT_NE(std::string(e.what()).find("KX号"), std::string::npos) << e.what();
                    EXPECT_NE(std::string(e.what()).find("30"), std::string::npos) << e.what();
                }
                EXPECT_THROW(writer.appendRow(notUtf8), AccessRowError);
            }
        }
        EXPECT_EQ(writer.rowsAppended(), 300u);
        writer.commit();
        EXPECT_THROW(writer.appendRow(kept.front()), FileError);
    }
    EXPECT_EQ(AccessFile(target).readTable("挑书结果").rows, kept);
    if (haveMdbTools()) {
        EXPECT_EQ(mdbCount(target, "挑书结果"), 300);
    }
}

TEST(AccessResultWriter, WithoutCommitNothingIsLeftAndAnOldTargetStays)
{
    TempDir dir;
    writeBytes(dir / "result.mdb", "old result");
    {
        AccessResultWriter writer(resultTemplate(), dir / "result.mdb", "挑书结果", kResultColumns);
        writer.appendRow(bookRow(1));
        EXPECT_EQ(filesIn(dir.path()).size(), 2u) << "the temporary copy sits beside the target";
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"result.mdb"});
    EXPECT_EQ(readBytes(dir / "result.mdb"), "old result");
}

TEST(AccessResultWriter, AReadOnlyDirectoryGetsNoFile)
{
    TempDir dir;
    const fs::path readOnly = dir / "read-only";
    fs::create_directory(readOnly);
    // Everything the attempt reads lies in the temporary directory, open to all.
    const fs::path templateFile = dir / "template.mdb";
    fs::copy_file(resultTemplate(), templateFile);
    ::chmod(templateFile.c_str(), 0644);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(readOnly.c_str(), 0555);
    const fs::path target = readOnly / "result.mdb";

    // Permissions do not stop root, so as root the attempt runs in a child
    // process under an unprivileged user.
    auto attempt = [&] {
        try {
            AccessResultWriter writer(templateFile, target, "挑书结果", kResultColumns);
            writer.appendRow(bookRow(1));
            writer.commit();
            return 1;
        } catch (const FileError &e) {
            return std::string(e.what()).find(readOnly.string()) != std::string::npos ? 0 : 2;
        }
    };
    EXPECT_EQ(tavrin::test::runUnprivileged(attempt), 0);
    ::chmod(readOnly.c_str(), 0755);
    EXPECT_TRUE(fs::is_empty(readOnly));
}

// A write that fails part way through (the file size limit stands in for a
// full disk: the kernel refuses the write the same way) leaves the old
// target as it was and no temporary file.
TEST(AccessResultWriter, AWriteFailureAtCommitLeavesTheOldTargetAndNoTemporaryFile)
{
    TempDir dir;
    const fs::path target = dir / "result.mdb";
    writeBytes(target, "old result");
    AccessResultWriter writer(resultTemplate(), target, "挑书结果", kResultColumns);
    for (const Row &row : bookRows(5000))
        writer.appendRow(row);

    {
        const tavrin::test::FileSizeLimit full(256 * 1024);
        try {
            writer.commit();
            ADD_FAILURE() << "commit passed the file size limit";
        } catch (const FileError &e) {
            EXPECT_NE(std::string(e.what()).find("无法写入"), std::string::npos) << e.what();
        }
    }

    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"result.mdb"});
    EXPECT_EQ(readBytes(target), "old result");
    EXPECT_THROW(writer.commit(), FileError);
}

// A template whose text columns use Unicode compression and whose table map
// is inline, as Access makes them: long rows need more pages than the inline
// map and the map of free pages cover, so the table map becomes a reference
// map and the map of free pages moves on.
// The result template with Unicode compression on every text column and an
// empty map of the table's pages, written into dir.
fs::path compressedTemplate(const TempDir &dir)
{
    jet::PageImage image(fileImage(resultTemplate()));
    const jet::TableDef def = jet::readTableDef(image, 24);
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        unsigned char *block = image.page(24) + 63 + 25 * i;
        EXPECT_EQ(block[0], jet::kTextColumn);
        block[16] |= 0x01;
    }
    auto usedMap = image.row(def.usedPagesMap);
    std::fill(usedMap.begin(), usedMap.end(), 0);
    const fs::path templateFile = dir / "compressed.mdb";
    const std::vector<unsigned char> bytes = image.bytes();
    writeBytes(templateFile, std::string(bytes.begin(), bytes.end()));
    return templateFile;
}

TEST(AccessResultWriter, CompressedColumnsAndMapsThatOutgrowTheirInlineForm)
{
    TempDir dir;
    const fs::path templateFile = compressedTemplate(dir);
    jet::PageImage templateImage(fileImage(templateFile));
    const jet::TableDef def = jet::readTableDef(templateImage, 24);

    std::vector<Row> rows;
    for (int i = 0; i < 6000; ++i) {
        Row row = bookRow(i);
        std::string title = i % 2 ? "ASCII title " : "书名";
        while (title.size() < (i % 2 ? 250u : 750u))
            title += i % 2 ? "a" : "长";
        row[1] = title;
        rows.push_back(row);
    }
    writeResult(dir / "result.mdb", rows, templateFile);

    jet::PageImage result(fileImage(dir / "result.mdb"));
    ASSERT_GT(result.pageCount(), 600u);
    EXPECT_EQ(result.row(def.usedPagesMap)[0], 1) << "reference map";
    const std::vector<unsigned char> image = result.bytes();
    const std::string bytes(image.begin(), image.end());
    EXPECT_NE(bytes.find("\xff\xfe" "ASCII title aaa"), std::string::npos) << "ASCII text is stored compressed";
    expectGlobalMapCoversFile(dir / "result.mdb");
    EXPECT_EQ(AccessFile(dir / "result.mdb").readTable("挑书结果").rows, rows);
    if (haveMdbTools()) {
        EXPECT_EQ(mdbCount(dir / "result.mdb", "挑书结果"), 6000);
        EXPECT_EQ(mdbExport(dir / "result.mdb", "挑书结果"), "KX号,书名,作者,出版日期,分类号\n" + csvLines(rows));
    }
}

TEST(JetText, CompressesOnlyWhereAccessCanReadItBack)
{
    const struct {
        std::u16string text;
        std::string stored;
    } cases[] = {
        {u"KX1", std::string("\xff\xfe" "KX1", 5)},
        {u"", ""},
        {u"书", std::string("\x66\x4e", 2)},                          // not shorter
        {u"一a", std::string("\x00\x4e" "a\x00", 4)},                // 一 has a zero low byte
        {u"书ABCDEF", std::string("\xff\xfe\x00\x66\x4e\x00" "ABCDEF", 12)},
        {u"ABCD书E", std::string("\xff\xfe" "ABCD\x00\x66\x4e\x00" "E", 11)}, // a lone narrow character too
        {u"书名ABC", std::string("\x66\x4e\x0d\x54" "A\0B\0C\0", 10)},      // compressed would be longer
    };
    for (const auto &c : cases) {
        EXPECT_EQ(jet::encodeText(c.text, true), c.stored);
        EXPECT_EQ(jet::decodeText(jet::encodeText(c.text, true)), jet::decodeText(jet::encodeText(c.text, false)));
    }
    EXPECT_EQ(jet::decodeText(jet::encodeText(*jet::utf16FromUtf8("选集基础（第2版）𠀀"), true)), "选集基础（第2版）𠀀");
    for (const char *bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe4\xb8"})
        EXPECT_FALSE(jet::utf16FromUtf8(bad)) << bad;
}

namespace {

// The compressed form as a reader takes it that counts every zero byte of
// the value as a change of mode, wherever it stands: the value is cut at
// each zero byte, and the pieces are read in one-byte and two-byte mode by
// turns.
std::u16string readEveryZeroAsAChangeOfMode(const std::string &stored)
{
    std::u16string text;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(stored[i]); };
    if (stored.size() < 2 || byte(0) != 0xff || byte(1) != 0xfe) {
        for (std::size_t i = 0; i + 1 < stored.size(); i += 2)
            text += static_cast<char16_t>(byte(i) | byte(i + 1) << 8);
        return text;
    }
    bool oneByte = true;
    std::size_t start = 2;
    for (std::size_t end = 2; end <= stored.size(); ++end) {
        if (end < stored.size() && byte(end) != 0)
            continue;
        if (oneByte) {
            for (std::size_t i = start; i < end; ++i)
                text += static_cast<char16_t>(byte(i));
        } else {
            for (std::size_t i = start; i < end; i += 2)
                text += i + 1 < end ? static_cast<char16_t>(byte(i) | byte(i + 1) << 8) : u'\ufffd';
        }
        oneByte = !oneByte;
        start = end + 1;
    }
    return text;
}

std::string utf16le(const std::u16string &text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

struct CompressedCase {
    const char *name;
    std::string title; // UTF-8
    std::string stored;
};

// Short Latin runs between Chinese characters are where a two-byte run could
// hold a zero byte.
const std::vector<CompressedCase> &compressedCases()
{
    static const std::vector<CompressedCase> cases = {
        {"ASCII only", "KX100001", std::string("\xff\xfe" "KX100001", 10)},
        {"Chinese only", "自然文化", utf16le(u"自然文化")},
        {"ASCII, then Chinese, then ASCII", "ABCDEFGH书I", std::string("\xff\xfe" "ABCDEFGH\x00\x66\x4e\x00" "I", 15)},
        {"one Latin character between Chinese ones", "Python Programming第4版",
         std::string("\xff\xfe" "Python Programming\x00\x2c\x7b\x00" "4\x00\x48\x72", 28)},
        {"the title that came back damaged", "Python第4版",
         std::string("\xff\xfe" "Python\x00\x2c\x7b\x00" "4\x00\x48\x72", 16)},
        {"compressed would be longer", "书名A", utf16le(u"书名A")},
        {"a character past ASCII below U+0100", "Café au lait 咖啡",
         std::string("\xff\xfe" "Caf\xe9 au lait \x00\x96\x54\x61\x55", 20)},
        {"full-width brackets and a digit", "C程序设计（第3版）", utf16le(u"C程序设计（第3版）")},
        {"a character whose low byte is zero", "ABCDEFGH一", utf16le(u"ABCDEFGH一")},
    };
    return cases;
}

} // namespace

TEST(JetText, CompressedTextReadsTheSameToEveryReader)
{
    for (const CompressedCase &c : compressedCases()) {
        const std::u16string text = *jet::utf16FromUtf8(c.title);
        const std::string stored = jet::encodeText(text, true);
        EXPECT_EQ(stored, c.stored) << c.name;
        EXPECT_EQ(readEveryZeroAsAChangeOfMode(stored), text) << c.name;
        EXPECT_EQ(jet::decodeText(stored), c.title) << c.name;
    }
}

// The same values in a file whose text columns use Unicode compression, read
// back by mdbtools and by the program's own reader.
TEST(AccessResultWriter, CompressedTextReadsBackThroughMdbTools)
{
    TempDir dir;
    const fs::path templateFile = compressedTemplate(dir);
    std::vector<Row> rows;
    for (const CompressedCase &c : compressedCases())
        rows.push_back({"KX" + std::to_string(rows.size()), c.title, std::nullopt, std::nullopt, "TP"});
    writeResult(dir / "result.mdb", rows, templateFile);

    const std::string bytes = readBytes(dir / "result.mdb");
    for (const CompressedCase &c : compressedCases())
        EXPECT_NE(bytes.find(c.stored), std::string::npos) << c.name;
    EXPECT_EQ(AccessFile(dir / "result.mdb").readTable("挑书结果").rows, rows);
    ASSERT_TRUE(haveMdbTools()) << "mdb-export reads the file as another reader";
    EXPECT_EQ(mdbExport(dir / "result.mdb", "挑书结果"), "KX号,书名,作者,出版日期,分类号\n" + csvLines(rows));
}

// A result many times larger than the memory the writer may take: in a child
// process whose data memory may grow by 16 MB at most, 100,000 rows with
// long titles (about 56 MB of pages) are written; every row reads back.
TEST(AccessResultWriter, MemoryStaysBoundedWhateverTheNumberOfRows)
{
    TempDir dir;
    constexpr int kRows = 100000;
    std::string longTitle;
    for (int k = 0; k < 248; ++k)
        longTitle += "书";
    const auto row = [&](int i) {
        Row r = bookRow(i);
        r[1] = longTitle + std::to_string(i);
        return r;
    };
    const fs::path target = dir / "result.mdb";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test::limitDataMemoryGrowth(std::size_t{24} << 20);
        try {
            AccessResultWriter writer(resultTemplate(), target, "挑书结果", kResultColumns);
            for (int i = 0; i < kRows; ++i)
                writer.appendRow(row(i));
            writer.commit();
            ::_exit(0);
        } catch (...) {
            ::_exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the writer ended abnormally";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the writer failed within its memory";

    EXPECT_GT(fs::file_size(target), std::uintmax_t{48} << 20);
    const auto table = AccessFile(target).readTable("挑书结果");
    ASSERT_EQ(table.rows.size(), std::size_t{kRows});
    for (int i = 0; i < kRows; i += 997)
        EXPECT_EQ(table.rows[static_cast<std::size_t>(i)], row(i)) << "row " << i;
    EXPECT_EQ(table.rows.back(), row(kRows - 1));
    expectGlobalMapCoversFile(target);
    ASSERT_TRUE(haveMdbTools());
    EXPECT_EQ(mdbCount(target, "挑书结果"), kRows);
}
