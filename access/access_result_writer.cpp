#include "access/access_result_writer.h"

#include "core/ascii.h"

#include "access/jet_page_image.h"
#include "access/jet_rows.h"
#include "access/jet_table_def.h"
#include "access/jet_text.h"
#include "access/jet_usage_maps.h"
#include "core/replacement_file.h"

#include <mdbtools.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tavrin::access {
namespace {

constexpr std::uint32_t kMaxPages = static_cast<std::uint32_t>(kMaxResultFileBytes / jet::kPageSize);
// Map pages that commit() may still append: one per reference slot.
constexpr std::uint32_t kMapPageReserve = 17;

std::string reason(int error) { return std::strerror(error); }


struct MdbCloser {
    void operator()(MdbHandle *mdb) const { mdb_close(mdb); }
};

// The first page of the definition of a user table, found through the
// file's catalogue; nullopt when there is no such table.
std::optional<std::uint32_t> findTable(const std::filesystem::path &file, std::string_view table)
{
    std::unique_ptr<MdbHandle, MdbCloser> mdb(mdb_open(file.c_str(), MDB_NOFLAGS));
    if (!mdb)
        throw FileError("无法打开 Access 文件 " + file.string());
    if (mdb->f->db_key != 0)
        throw FileError("Access 文件 " + file.string() + " 已加密，不能写入");
    // Names come out as UTF-8 whatever the environment says.
    mdb_iconv_close(mdb.get());
    mdb->iconv_in = iconv_open("UTF-8", "UTF-16LE");
    mdb->iconv_out = iconv_open("UTF-16LE", "UTF-8");
    if (mdb->iconv_in == reinterpret_cast<iconv_t>(-1) || mdb->iconv_out == reinterpret_cast<iconv_t>(-1))
        throw FileError("无法转换 Access 文件中的文字");
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE))
        throw FileError("无法读取 Access 文件 " + file.string() + " 的表目录");
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry) && equalsIgnoringAsciiCase(entry->object_name, table))
            return static_cast<std::uint32_t>(entry->table_pg);
    }
    return std::nullopt;
}

// Writes all of bytes at offset, through short writes and interruptions.
void writeAll(int fd, const unsigned char *bytes, std::size_t size, off_t offset, const std::filesystem::path &path)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, bytes, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError("无法写入文件 " + path.string() + "：" + reason(errno));
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

// The result under its temporary name beside the target (a ReplacementFile:
// locked while it is written, removed unless it was renamed onto the target).
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path &target) : file_(target) {}

    void writeAt(off_t offset, const unsigned char *bytes, std::size_t size)
    {
        writeAll(file_.descriptor(), bytes, size, offset, file_.temporaryPath());
    }

    // Reads what writeAt() wrote.
    void readAt(off_t offset, unsigned char *bytes, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::pread(file_.descriptor(), bytes, size, offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw FileError("无法读取文件 " + file_.temporaryPath().string() + "：" +
                                      (n < 0 ? reason(errno) : std::string("文件比预期短")));
            bytes += n;
            size -= static_cast<std::size_t>(n);
            offset += n;
        }
    }

    // Syncs the content, renames the file onto the target and syncs the
    // directory, so that the target is either the old file or the whole new one.
    void replaceTarget()
    {
        if (::fsync(file_.descriptor()) != 0)
            throw FileError("无法写入文件 " + file_.temporaryPath().string() + "：" + reason(errno));
        file_.commit();
        if (const int error = file_.folderSyncError()) {
            // The rename may not survive a crash; a result that may vanish
            // is not reported as written.
            ::unlink(file_.target().c_str());
            throw FileError("无法写入文件 " + file_.target().string() + "：" + reason(error));
        }
    }

private:
    ReplacementFile file_;
};

// The pages of the result that are done with wait in the temporary file.
class TemporaryPages : public jet::PageFile {
public:
    explicit TemporaryPages(TemporaryFile &file) : file_(file) {}
    void writePage(std::uint32_t number, const unsigned char *bytes) override
    {
        file_.writeAt(static_cast<off_t>(number) * static_cast<off_t>(jet::kPageSize), bytes, jet::kPageSize);
    }
    void readPage(std::uint32_t number, unsigned char *bytes) override
    {
        file_.readAt(static_cast<off_t>(number) * static_cast<off_t>(jet::kPageSize), bytes, jet::kPageSize);
    }

private:
    TemporaryFile &file_;
};

// The largest template that leaves room for a row page and the map pages
// commit() may add.
constexpr std::uint64_t kMaxTemplateBytes = std::uint64_t{kMaxPages - kMapPageReserve - 1} * jet::kPageSize;

// The template's bytes; one too large is refused from its size, before any
// of it is read.
std::vector<unsigned char> readTemplate(const std::filesystem::path &file)
{
    try {
        const std::string bytes = readWholeFile(file, kMaxTemplateBytes);
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    } catch (const FileTooLargeError &) {
        throw FileError("文件过大");
    }
}

} // namespace

struct AccessResultWriter::Impl {
    access::Format format = access::Format::NotAccess;
    std::string tableName;
    std::optional<jet::PageImage> image;
    jet::TableDef table;
    std::vector<std::size_t> targets; // table column of each named column
    std::optional<jet::DataPageWriter> pages;
    std::optional<TemporaryFile> file;
    std::optional<TemporaryPages> pageFile;
    std::uint64_t appended = 0;
    bool finished = false;

    void checkTable(const std::vector<std::string> &columns);
    void commit();
};

void AccessResultWriter::Impl::checkTable(const std::vector<std::string> &columns)
{
    const std::string in = "表 " + tableName;
    if (table.logicalIndexes != 0 || table.physicalIndexes != 0)
        throw FileError(in + " 有索引，不能写入（请在模板中删除该表的索引和主键）");
    for (const jet::ColumnDef &c : table.columns) {
        if (c.autoNumber())
            throw FileError(in + " 的列 " + c.name + " 是自动编号列，不能写入");
        if (c.calculated())
            throw FileError(in + " 的列 " + c.name + " 是计算列，不能写入");
        if (c.type == jet::kComplexColumn)
            throw FileError(in + " 的列 " + c.name + " 是多值列，不能写入");
    }
    for (const std::string &name : columns) {
        std::size_t found = table.columns.size();
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (equalsIgnoringAsciiCase(table.columns[i].name, name))
                found = i;
        if (found == table.columns.size())
            throw FileError(in + " 没有列 " + name);
        if (table.columns[found].type != jet::kTextColumn)
            throw FileError(in + " 的列 " + name + " 不是文本列");
        for (std::size_t earlier : targets)
            if (earlier == found)
                throw FileError("列 " + name + " 给出了两次");
        targets.push_back(found);
    }
}

AccessResultWriter::AccessResultWriter(const std::filesystem::path &templateFile,
                                       const std::filesystem::path &target, std::string_view table,
                                       const std::vector<std::string> &columns)
    : impl_(std::make_unique<Impl>())
{
    const std::string what = "结果模板 " + templateFile.string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(templateFile, ec))
        throw FileError(what + " 不存在");
    if (std::filesystem::equivalent(templateFile, target, ec))
        throw FileError("结果文件不能写在模板 " + templateFile.string() + " 上");
    impl_->format = access::detectFormat(templateFile);
    if (impl_->format == access::Format::NotAccess)
        throw FileError(what + " 不是 Access 文件");
    if (impl_->format == access::Format::Jet3)
        throw FileError(what + " 是 Access 97 格式，只能写入 Access 2000 及以后的格式");
    impl_->tableName = std::string(table);

    try {
        // Its size is known before libmdb or this writer reads any of it.
        const std::uintmax_t size = std::filesystem::file_size(templateFile, ec);
        if (!ec && size > kMaxTemplateBytes)
            throw FileError("文件过大");
        const auto tablePage = findTable(templateFile, table);
        if (!tablePage)
            throw FileError("没有表 " + impl_->tableName);
        impl_->image.emplace(readTemplate(templateFile));
        if (impl_->image->pageCount() + kMapPageReserve >= kMaxPages)
            throw FileError("文件过大");
        impl_->table = jet::readTableDef(*impl_->image, *tablePage);
        impl_->checkTable(columns);
        for (std::uint32_t map : {impl_->table.usedPagesMap, impl_->table.freePagesMap, jet::kGlobalUsageMap})
            jet::checkUsageMap(*impl_->image, map);
    } catch (const FileError &e) {
        throw FileError(what + "：" + e.what());
    }

    impl_->pages.emplace(*impl_->image, impl_->table.page);
    impl_->file.emplace(target);
    impl_->pageFile.emplace(*impl_->file);
    impl_->image->setFile(&*impl_->pageFile);
    impl_->image->writeHeld();
}

AccessResultWriter::~AccessResultWriter() = default;

void AccessResultWriter::appendRow(const std::vector<std::optional<std::string>> &values)
{
    Impl &d = *impl_;
    if (d.finished)
        throw FileError("结果文件已经写完，不能再添加行");
    if (values.size() != d.targets.size())
        throw std::invalid_argument("appendRow: " + std::to_string(values.size()) + " values for " +
                                    std::to_string(d.targets.size()) + " columns");

    std::vector<std::optional<std::string>> stored(d.table.columns.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            continue;
        const jet::ColumnDef &column = d.table.columns[d.targets[i]];
        const auto text = jet::utf16FromUtf8(*values[i]);
        if (!text)
            throw AccessRowError("列 " + column.name + " 的值不是有效的 UTF-8 文字");
        const std::size_t limit = column.length / 2u;
        if (text->size() > limit)
            throw AccessRowError("列 " + column.name + " 的值有 " + std::to_string(text->size()) +
                                 " 个字符，超过该列的长度 " + std::to_string(limit) + "：" + *values[i]);
        stored[d.targets[i]] = jet::encodeText(*text, column.compressedText());
    }
    const std::string row = jet::packRow(d.table, stored);
    if (row.size() > jet::kMaxRowSize)
        throw AccessRowError("该行有 " + std::to_string(row.size()) + " 字节，超过一页能容纳的 " +
                             std::to_string(jet::kMaxRowSize) + " 字节");
    if (d.table.rowCount + d.appended >= UINT32_MAX ||
        (!d.pages->fitsCurrentPage(row.size()) && d.image->pageCount() + 1 + kMapPageReserve > kMaxPages))
        throw FileError("结果文件将超过 " + std::to_string(kMaxResultFileBytes >> 20) + " MB，不能再添加行");
    d.pages->add(row);
    ++d.appended;
}

void AccessResultWriter::Impl::commit()
{
    if (appended > 0) {
        const auto &newPages = pages->pages();
        jet::addOwnedPages(*image, table.usedPagesMap, newPages);
        // The last page is worth offering to later inserts when a row still
        // fits on it.
        const std::vector<std::optional<std::string>> nulls(table.columns.size());
        if (pages->freeOnLastPage() >= jet::packRow(table, nulls).size() + 2)
            jet::addPagesWithRoom(*image, table.freePagesMap, {newPages.back()});
        jet::markPagesUsed(*image, newPages.front());
        jet::writeRowCount(*image, table.page, static_cast<std::uint32_t>(table.rowCount + appended));
    }
    image->writeHeld();
    file->replaceTarget();
}

void AccessResultWriter::commit()
{
    Impl &d = *impl_;
    if (d.finished)
        throw FileError("结果文件已经写完");
    d.finished = true;
    try {
        d.commit();
    } catch (...) {
        d.image->setFile(nullptr);
        d.pageFile.reset();
        d.file.reset();
        throw;
    }
    d.pages.reset();
    d.image.reset();
    d.pageFile.reset();
    d.file.reset();
}

std::uint64_t AccessResultWriter::rowsAppended() const
{
    return impl_->appended;
}

access::Format AccessResultWriter::format() const
{
    return impl_->format;
}

} // namespace tavrin::access
