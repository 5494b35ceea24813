#include "offerimport/offer_import.h"

#include "catalogue/catalogue_schema.h"
#include "catalogue/collections.h"
#include "catalogue/offer_columns.h"
#include "catalogue/schema.h"
#include "catalogue/table_names.h"
#include "categories/class_table_tree.h"
#include "core/file_io.h"
#include "core/gbk.h"
#include "core/isbn.h"
#include "core/replacement_file.h"
#include "core/settings.h"
#include "db/database.h"
#include "db/password.h"
#include "holdings/duplicate_key.h"
#include "offers/offer_reader.h"
#include "offers/offer_values.h"
#include "offerimport/book_numbers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

namespace tavrin::offerimport {
namespace fs = std::filesystem;
namespace {

using offers::Role;

std::string utf8(const QString &text) { return text.toStdString(); }
QString qtext(const std::string &text) { return QString::fromStdString(text); }
QString qpath(const fs::path &path) { return QString::fromStdString(path.string()); }

// Progress is told every this many items.
constexpr std::int64_t kProgressEvery = 500;

// ---------------------------------------------------------------- plain files

void writeAll(int fd, std::string_view bytes, const fs::path &shownAs)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ImportError("无法写入 " + shownAs.string() + "：" + std::strerror(n < 0 ? errno : ENOSPC));
        done += static_cast<std::size_t>(n);
    }
}

void syncFile(int fd, const fs::path &shownAs)
{
    if (::fsync(fd) != 0)
        throw ImportError("无法把 " + shownAs.string() + " 写到磁盘上：" + std::strerror(errno));
}

// A whole file under its temporary name, written and on the disk.
void writeWhole(ReplacementFile &file, std::string_view bytes)
{
    writeAll(file.descriptor(), bytes, file.target());
    syncFile(file.descriptor(), file.target());
}

// The reject file: one line per reject, written as it goes.
class RejectWriter {
public:
    explicit RejectWriter(ReplacementFile &file) : file_(file) {}

    void add(const QString &source, std::int64_t number, const QString &reason, const QString &raw)
    {
        appendField(utf8(source));
        buffer_ += '\t';
        buffer_ += std::to_string(number);
        buffer_ += '\t';
        appendField(utf8(reason));
        buffer_ += '\t';
        appendField(utf8(raw));
        buffer_ += '\n';
        if (buffer_.size() >= (std::size_t{1} << 18))
            flush();
    }

    void finish()
    {
        flush();
        syncFile(file_.descriptor(), file_.target());
    }

private:
    void appendField(const std::string &text)
    {
        for (const char c : text) {
            switch (c) {
            case '\t':
                buffer_ += "\\t";
                break;
            case '\n':
                buffer_ += "\\n";
                break;
            case '\r':
                buffer_ += "\\r";
                break;
            case '\\':
                buffer_ += "\\\\";
                break;
            default:
                buffer_ += c;
            }
        }
    }

    void flush()
    {
        writeAll(file_.descriptor(), buffer_, file_.target());
        buffer_.clear();
    }

    ReplacementFile &file_;
    std::string buffer_;
};

// ---------------------------------------------------------------- the books

// Where a kept book came from, for the duplicates that repeat it.
struct Place {
    std::uint32_t source = 0; // index into the source names
    std::int64_t number = 0;
};

struct ClassRow {
    int collection = 0;
    int level = 0;
    std::string parent;
};

class CatalogueLoader {
public:
    CatalogueLoader(db::Connection &connection, const ImportRequest &request, RejectWriter &rejects)
        : connection_(connection), request_(request), rejects_(rejects),
          recordInsert_(connection, "insert into " + quoteTable(schema::kOfferRecordTable) + " (" +
                                        schema::kBookNumber + ", " + schema::kCollectionCode + ", " +
                                        schema::kSourceFile + ", " + schema::kSourcePlace + ", " +
                                        schema::kRawRecord + ") values (?, ?, ?, ?, ?)")
    {
        for (const Collection &c : collections()) {
            using namespace schema;
            inserts_[static_cast<std::size_t>(c.number - 1)] = std::make_unique<db::Prepared>(
                connection, std::string("insert into ") + quoteTable(c.table) + " (" + kTitle + ", " + kAuthor +
                                ", " + kPublished + ", " + kYear + ", " + kPages + ", " + kBookNumber + ", " +
                                kClassNumber + ", " + kSelected + ", " + kCollectionCode + ", " + kIsbn + ", " +
                                kPublisher + ", " + kPrice + ", " + kCopies +
                                ") values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        }
    }

    // Reads every worksheet of an offer (the one table of a CSV or MARC file).
    void readFile(const QString &path, int index, FileReport &report)
    {
        progress_.file = index;
        progress_.fileName = path;
        progress_.percent = 0;
        tell();
        QStringList sheets;
        try {
            sheets = offers::offerSheetNames(path);
        } catch (const offers::OfferError &e) {
            throw ImportError("无法读取征订目录 " + utf8(path) + "：" + utf8(e.message()));
        }
        if (sheets.isEmpty())
            throw ImportError("征订目录 " + utf8(path) + " 中没有工作表");
        int opened = 0;
        QString firstProblem;
        for (const QString &sheet : std::as_const(sheets)) {
            offers::OfferOptions options;
            options.sheet = sheet;
            options.columns = request_.columns;
            std::unique_ptr<offers::OfferReader> reader;
            const QString source = sheet.isEmpty() ? path : path + u'#' + sheet;
            try {
                reader = offers::openOffer(path, options);
            } catch (const offers::OfferError &e) {
                if (firstProblem.isEmpty())
                    firstProblem = e.message();
                // A workbook's other sheets may be notes or totals: one
                // without a header is passed over and said so.
                if (sheets.size() > 1) {
                    const QString problem = QStringLiteral("工作表“%1”没有导入：%2").arg(sheet, e.message());
                    report.problems.append(problem);
                    rejects_.add(source, 0, problem, {});
                }
                continue;
            }
            ++opened;
            readSheet(*reader, source, report);
        }
        if (opened == 0)
            throw ImportError("无法读取征订目录 " + utf8(path) + "：" + utf8(firstProblem));
    }

    // 图书馆表 and 分类表.
    std::int64_t finish()
    {
        using namespace schema;
        db::Prepared collection(connection_, std::string("insert into ") + quoteTable(kCollectionsTable) + " (" +
                                                 kNumber + ", " + kCollectionCode + ", " + kClassNumber + ", " +
                                                 kCollectionFlag + ") values (?, ?, ?, ?)");
        db::Prepared category(connection_, std::string("insert into ") + quoteTable(kClassTable) + " (" +
                                               kClassNumber + ", " + kClassName + ", " + kLevel + ", " +
                                               kContainedIn + ", " + kCollectionCode + ") values (?, ?, ?, ?, ?)");
        std::int64_t rows = 0;
        for (const Collection &c : collections()) {
            const std::string letter(collectionClassLetter(c.number));
            const std::string table(c.table);
            collection.bind(0, std::int64_t{c.number});
            collection.bind(1, table);
            collection.bind(2, letter);
            collection.bind(3, std::string_view(kUntouched));
            collection.run();
            // The collection's own category; the tree shows the table's name for it.
            category.bind(0, letter);
            category.bind(1, caption(letter, table));
            category.bind(2, std::string_view("1"));
            category.bind(3, std::string_view());
            category.bind(4, table);
            category.run();
            ++rows;
        }
        for (const auto &[classNo, row] : classes_) {
            if (row.level == 1)
                continue;
            category.bind(0, classNo);
            category.bind(1, caption(classNo, classNo));
            category.bind(2, std::to_string(row.level));
            category.bind(3, row.parent);
            category.bind(4, std::string(*collectionTable(row.collection)));
            category.run();
            ++rows;
        }
        return rows;
    }

    void tellIndexing()
    {
        progress_.stage = ImportProgress::Stage::Indexing;
        tell();
    }

    void setFileCount(int files) { progress_.files = files; }

private:
    void readSheet(offers::OfferReader &reader, const QString &source, FileReport &report)
    {
        const auto sourceIndex = static_cast<std::uint32_t>(sources_.size());
        sources_.push_back(source);
        // A table counts rows, a MARC file records.
        sourceUnits_.push_back(reader.header() ? QStringLiteral("行") : QStringLiteral("条记录"));
        std::int64_t last = 0;
        try {
            while (std::optional<offers::OfferItem> item = reader.next()) {
                checkCancel();
                ++report.read;
                ++progress_.itemsRead;
                if (const auto *broken = std::get_if<offers::BrokenItem>(&*item)) {
                    last = broken->origin.number;
                    reject(report, source, last, broken->reason, {});
                } else {
                    const auto &record = std::get<offers::OfferRecord>(*item);
                    last = record.origin.number;
                    take(record, sourceIndex, report);
                }
                if (progress_.itemsRead % kProgressEvery == 0) {
                    progress_.percent = reader.percentDone();
                    tell();
                }
            }
        } catch (const offers::OfferError &e) {
            const QString problem =
                (last > 0 ? QStringLiteral("第%1%2之后的部分无法读取：").arg(last).arg(sourceUnits_[sourceIndex])
                          : QStringLiteral("无法读取：")) +
                e.message();
            report.problems.append(problem);
            rejects_.add(source, last, problem, {});
        }
        progress_.percent = 100;
        tell();
    }

    void take(const offers::OfferRecord &record, std::uint32_t sourceIndex, FileReport &report)
    {
        const QString &source = sources_[sourceIndex];
        const std::int64_t number = record.origin.number;
        const QString &title = record.field(Role::Title);
        if (title.isEmpty())
            return reject(report, source, number, QStringLiteral("没有书名"), record.rawText());
        const QString classText = normalizeClassNumber(record.field(Role::ClassNumber));
        if (classText.isEmpty())
            return reject(report, source, number, QStringLiteral("没有分类号"), record.rawText());
        const std::string classNo = utf8(classText);
        const std::optional<int> collection = collectionOfClassNumber(classNo);
        if (!collection)
            return reject(report, source, number,
                          QStringLiteral("分类号“%1”不属于22个基本大类（A-Z）中的任何一个").arg(classText),
                          record.rawText());
        if (toGbk(classNo).size() > kMaxClassNumberBytes)
            return reject(report, source, number,
                          QStringLiteral("分类号“%1”超过%2个字符，分类树中放不下")
                              .arg(classText)
                              .arg(kMaxClassNumberBytes),
                          record.rawText());

        const Isbn isbn = Isbn::parse(record.field(Role::Isbn));
        const holdings::DuplicateKey key = holdings::keyOf(record.field(Role::Isbn), title,
                                                           record.field(Role::Author), record.field(Role::Publisher));
        if (const auto first = repeated(key)) {
            ++report.duplicates;
            const QString where = QStringLiteral("%1 第%2%3")
                                      .arg(sources_[first->second.source])
                                      .arg(first->second.number)
                                      .arg(sourceUnits_[first->second.source]);
            const QString rule = first->first == holdings::MatchRule::Isbn ? QStringLiteral("ISBN 相同")
                                                                          : QStringLiteral("书名、作者、出版社相同");
            return reject(report, source, number, QStringLiteral("与 %1重复（%2）").arg(where, rule),
                          record.rawText());
        }
        remember(key, {sourceIndex, number});

        BookFields fields;
        fields.isbn13 = isbn.isbn13();
        fields.isbnText = record.field(Role::Isbn);
        fields.title = title;
        fields.author = record.field(Role::Author);
        fields.publisher = record.field(Role::Publisher);
        fields.published = record.field(Role::PublicationDate);
        fields.classNumber = classText;
        const std::string bookNumber = numbers_.next(fields);
        const std::string table(*collectionTable(*collection));

        db::Prepared &insert = *inserts_[static_cast<std::size_t>(*collection - 1)];
        insert.bind(0, utf8(title));
        insert.bind(1, utf8(fields.author));
        insert.bind(2, utf8(fields.published));
        if (const auto year = offers::yearOf(fields.published))
            insert.bind(3, std::int64_t{*year});
        else
            insert.bindNull(3);
        insert.bind(4, utf8(record.field(Role::Pages)));
        insert.bind(5, bookNumber);
        insert.bind(6, classNo);
        insert.bind(7, std::string_view(schema::kNotSelected));
        insert.bind(8, table);
        bindText(insert, 9, isbn.isValid() ? isbn.isbn13() : fields.isbnText);
        bindText(insert, 10, fields.publisher);
        // The price goes in as its decimal text, which the REAL column
        // stores as a number.
        if (const auto fen = offers::priceInFen(record.field(Role::Price)))
            insert.bind(11, utf8(offers::formatFen(*fen)));
        else
            insert.bindNull(11);
        if (const auto copies = offers::copiesOf(record.field(Role::Copies)))
            insert.bind(12, std::int64_t{*copies});
        else
            insert.bindNull(12);
        insert.run();

        recordInsert_.bind(0, bookNumber);
        recordInsert_.bind(1, table);
        recordInsert_.bind(2, utf8(source));
        recordInsert_.bind(3, number);
        recordInsert_.bind(4, utf8(record.rawText()));
        recordInsert_.run();

        addClass(classNo, *collection);
        ++report.imported;
    }

    static void bindText(db::Prepared &insert, int index, const QString &text)
    {
        if (text.isEmpty())
            insert.bindNull(index);
        else
            insert.bind(index, utf8(text));
    }

    void reject(FileReport &report, const QString &source, std::int64_t number, const QString &reason,
                const QString &raw)
    {
        ++report.rejected;
        rejects_.add(source, number, reason, raw);
    }

    // The kept book this one repeats, and by which rule.
    std::optional<std::pair<holdings::MatchRule, Place>> repeated(const holdings::DuplicateKey &key) const
    {
        if (key.hasIsbn()) {
            if (const auto it = byIsbn_.find(key.isbn13); it != byIsbn_.end())
                return std::pair{holdings::MatchRule::Isbn, it->second};
            // Books with different valid ISBNs are other editions; only a
            // kept book without one can match by its texts.
            if (!key.text.empty())
                if (const auto it = byTextWithoutIsbn_.find(key.text); it != byTextWithoutIsbn_.end())
                    return std::pair{holdings::MatchRule::TitleAuthorPublisher, it->second};
            return std::nullopt;
        }
        if (!key.text.empty())
            if (const auto it = byText_.find(key.text); it != byText_.end())
                return std::pair{holdings::MatchRule::TitleAuthorPublisher, it->second};
        return std::nullopt;
    }

    void remember(const holdings::DuplicateKey &key, Place place)
    {
        if (key.hasIsbn())
            byIsbn_.emplace(key.isbn13, place);
        if (!key.text.empty()) {
            byText_.emplace(key.text, place);
            if (!key.hasIsbn())
                byTextWithoutIsbn_.emplace(key.text, place);
        }
    }

    void addClass(const std::string &classNo, int collection)
    {
        if (classes_.count(classNo))
            return;
        const std::vector<std::string> prefixes = classPrefixes(classNo);
        for (std::size_t i = 0; i < prefixes.size(); ++i)
            classes_.emplace(prefixes[i],
                             ClassRow{collection, static_cast<int>(i) + 1, i == 0 ? std::string() : prefixes[i - 1]});
    }

    std::string caption(const std::string &classNo, const std::string &fallback) const
    {
        const auto it = request_.captions.find(classNo);
        return it != request_.captions.end() && !it->second.empty() ? it->second : fallback;
    }

    void checkCancel() const
    {
        if (request_.cancel && request_.cancel->load(std::memory_order_relaxed))
            throw ImportCancelled();
    }

    void tell()
    {
        if (request_.progress)
            request_.progress(progress_);
    }

    db::Connection &connection_;
    const ImportRequest &request_;
    RejectWriter &rejects_;
    std::array<std::unique_ptr<db::Prepared>, kCollectionCount> inserts_;
    db::Prepared recordInsert_;
    BookNumbers numbers_;
    std::vector<QString> sources_;
    std::vector<QString> sourceUnits_;
    std::unordered_map<std::string, Place> byIsbn_;
    std::unordered_map<std::string, Place> byText_;
    std::unordered_map<std::string, Place> byTextWithoutIsbn_;
    std::map<std::string, ClassRow> classes_;
    ImportProgress progress_;
};

// A new catalogue in the temporary file: tables, books, 分类表, indexes and
// the password; returns the tree its 分类表 gives.
std::vector<TreeNode> writeCatalogue(const fs::path &file, const ImportRequest &request, RejectWriter &rejects,
                                     ImportSummary &summary)
{
    db::Connection connection(db::withRollbackJournal(db::sqliteFile(file)));
    // The file is new and is thrown away if anything fails, so the load
    // needs neither a journal nor synchronous writes; it reaches the disk as
    // a whole before it gets its name.
    connection.executeScript("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536; "
                             "PRAGMA temp_store=MEMORY;");
    catalogue::createOfferCatalogueTables(connection);
    CatalogueLoader loader(connection, request, rejects);
    loader.setFileCount(static_cast<int>(request.offers.size()));
    {
        db::Transaction transaction(connection);
        for (std::size_t i = 0; i < request.offers.size(); ++i) {
            summary.files.push_back({request.offers[i], 0, 0, 0, 0, {}});
            loader.readFile(request.offers[i], static_cast<int>(i) + 1, summary.files.back());
        }
        summary.categories = loader.finish();
        transaction.commit();
    }
    loader.tellIndexing();
    catalogue::createCatalogueIndexes(connection);
    if (request.cancel && request.cancel->load())
        throw ImportCancelled();
    db::setDatabasePassword(connection, request.password);
    std::vector<TreeNode> tree = buildCategoryTree(connection);
    connection.executeScript("PRAGMA journal_mode=WAL;");
    connection.close();
    return tree;
}

void makeResultTemplate(ReplacementFile &file)
{
    {
        db::Connection connection(db::withRollbackJournal(db::sqliteFile(file.temporaryPath())));
        catalogue::createResultTable(connection);
        connection.close();
    }
    syncFile(file.descriptor(), file.target());
}

} // namespace

FileReport ImportSummary::total() const
{
    FileReport t;
    for (const FileReport &f : files) {
        t.read += f.read;
        t.imported += f.imported;
        t.rejected += f.rejected;
        t.duplicates += f.duplicates;
        t.problems += f.problems;
    }
    return t;
}

ImportSummary importOffers(const ImportRequest &request)
{
    if (request.offers.empty())
        throw ImportError("没有给出征订目录");
    std::error_code ec;
    const fs::path dir = fs::absolute(request.outDir, ec);
    if (ec)
        throw ImportError("无法使用目录 " + request.outDir.string() + "：" + ec.message());
    const fs::path catalogue = dir / kCatalogueFileName;
    if (fs::exists(catalogue, ec) || fs::is_symlink(catalogue, ec))
        throw ImportError("目录 " + dir.string() + " 中已有 class.mdb；请另选一个目录。");
    const bool made = !fs::exists(dir, ec);
    if (made && !fs::create_directories(dir, ec) && ec)
        throw ImportError("无法建立目录 " + dir.string() + "：" + ec.message());

    ImportSummary summary;
    try {
        ReplacementFile catalogueFile(catalogue);
        ReplacementFile rejectFile(dir / kRejectFileName);
        RejectWriter rejects(rejectFile);
        std::vector<TreeNode> tree;
        try {
            tree = writeCatalogue(catalogueFile.temporaryPath(), request, rejects, summary);
        } catch (const db::DbError &e) {
            throw ImportError("无法写入书目库 " + catalogue.string() + "：" + e.what());
        }
        syncFile(catalogueFile.descriptor(), catalogue);
        rejects.finish();

        ReplacementFile treeFile(dir / kTreeFileName);
        writeWhole(treeFile, writeTree(tree));
        ReplacementFile resultTemplate(dir / kResultTemplateFileName);
        try {
            makeResultTemplate(resultTemplate);
        } catch (const db::DbError &e) {
            throw ImportError("无法写入 " + resultTemplate.target().string() + "：" + e.what());
        }
        ReplacementFile settings(dir / kSettingsFileName);
        // The settings hold the catalogue password.
        if (::fchmod(settings.descriptor(), 0600) != 0)
            throw ImportError("无法写入 " + settings.target().string() + "：" + std::strerror(errno));
        writeWhole(settings, request.companions.settings);
        std::vector<std::unique_ptr<ReplacementFile>> others;
        const std::pair<const char *, const std::optional<std::string> *> companions[] = {
            {kYearsFileName, &request.companions.yearsIni},
            {kHelpFileName, &request.companions.helpPage},
            {kAccessResultTemplateFileName, &request.companions.accessResultTemplate},
        };
        for (const auto &[name, bytes] : companions) {
            if (!*bytes)
                continue;
            others.push_back(std::make_unique<ReplacementFile>(dir / name));
            writeWhole(*others.back(), **bytes);
        }

        // Everything is complete: the files take their names, the catalogue last.
        for (auto &file : others)
            file->commit();
        settings.commit();
        resultTemplate.commit();
        rejectFile.commit();
        treeFile.commit();
        catalogueFile.commitAsNewFile();
    } catch (const FileError &e) {
        if (made)
            fs::remove(dir, ec);
        throw ImportError(e.what());
    } catch (...) {
        // A directory made for this import goes again when it stayed empty.
        if (made)
            fs::remove(dir, ec);
        throw;
    }
    summary.catalogue = catalogue;
    summary.treeFile = dir / kTreeFileName;
    summary.rejectFile = dir / kRejectFileName;
    return summary;
}

ClassCaptions readClassCaptions(db::Connection &catalogue)
{
    using namespace schema;
    ClassCaptions captions;
    db::Query query(catalogue);
    query.setSql(std::string("select ") + kClassNumber + ", " + kClassName + " from " + quoteTable(kClassTable) +
                 " order by rowid");
    query.open();
    for (; !query.eof(); query.next()) {
        const std::string classNo = utf8(normalizeClassNumber(qtext(query.text(kClassNumber))));
        if (!classNo.empty())
            captions.emplace(classNo, query.text(kClassName));
    }
    query.close();
    return captions;
}

QString summaryText(const ImportSummary &summary)
{
    QString text;
    auto line = [&](const QString &name, const FileReport &r) {
        text += QStringLiteral("%1：读取 %2 条，导入 %3 条，退回 %4 条（其中重复 %5 条）\n")
                    .arg(name)
                    .arg(r.read)
                    .arg(r.imported)
                    .arg(r.rejected)
                    .arg(r.duplicates);
        for (const QString &problem : r.problems)
            text += QStringLiteral("    ") + problem + u'\n';
    };
    for (const FileReport &f : summary.files)
        line(f.file, f);
    if (summary.files.size() > 1) {
        FileReport total = summary.total();
        total.problems.clear();
        line(QStringLiteral("合计"), total);
    }
    text += QStringLiteral("分类：%1 个\n退回记录：%2").arg(summary.categories).arg(qpath(summary.rejectFile));
    return text;
}

} // namespace tavrin::offerimport
