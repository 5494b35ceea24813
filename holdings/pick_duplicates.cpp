#include "holdings/pick_duplicates.h"

#include "catalogue/collections.h"
#include "catalogue/offer_columns.h"
#include "catalogue/schema.h"
#include "catalogue/selected_flag.h"
#include "catalogue/table_names.h"
#include "core/ascii.h"
#include "db/database.h"
#include "holdings/holdings_source.h"
#include "results/result_files.h"
#include "results/result_kind.h"
#include "results/result_record.h"

#include <QString>

#include <optional>
#include <unordered_map>

namespace tavrin::holdings {
namespace {

struct Pick {
    std::size_t collection = 0; // index into collections()
    std::int64_t rowid = 0;
    std::string bookNumber;
    std::string classNumber;
    std::string isbn;
    std::string title;
    DuplicateKey key;
    std::string foldedTitle;
    std::string titleAuthor; // the text key with the publisher left blank
    // The other copy, once found.
    std::optional<MatchRule> rule;
    std::string otherPlace;
    std::string otherBookNumber;
    bool otherInFile = false;
};

using Members = std::vector<std::size_t>;

// The picks of one text key, apart by whether they have a valid ISBN (a pick
// with one meets another with one by ISBN only).
struct TextGroup {
    Members withoutIsbn;
    Members withIsbn;
};

std::string numberKey(std::string_view bookNumber, std::string_view classNumber)
{
    return std::string(bookNumber) + '\x1f' + foldedAscii(classNumber);
}

class Finder {
public:
    Finder(db::Connection &catalogue, const PickProgress &progress) : catalogue_(catalogue), progress_(progress) {}

    bool readPicks(int total);
    void matchPicks();
    bool matchFile(const std::filesystem::path &file, const std::string &password, int done, int total);
    std::vector<PickDuplicate> duplicates() const;

private:
    bool step(std::string_view name, int done, int total) const { return !progress_ || progress_(name, done, total); }
    // Gives every member without another copy yet this one in the file.
    void markFromFile(const Members &members, MatchRule rule, const std::string &file, std::string_view bookNumber);
    void matchRecord(const results::RecordView &record, results::ResultKind kind, const std::string &file);
    static std::optional<std::size_t> firstOther(const Members &members, std::size_t self);

    db::Connection &catalogue_;
    const PickProgress &progress_;
    std::vector<Pick> picks_;
    std::unordered_map<std::string, Members> byIsbn_;
    std::unordered_map<std::string, TextGroup> byText_;
    std::unordered_map<std::string, Members> byTitleAuthor_;
    std::unordered_map<std::string, Members> byNumber_;
};

bool Finder::readPicks(int total)
{
    const bool offerColumns = catalogue::hasOfferColumns(catalogue_);
    const auto &all = collections();
    for (std::size_t c = 0; c < all.size(); ++c) {
        const std::string table(all[c].table);
        if (!step(table, static_cast<int>(c), total))
            return false;
        // Catalogues without the offer's columns compare by title and first
        // author alone (their publisher reads as blank).
        const std::string columns = std::string("rowid, ") + schema::kBookNumber + ", " + schema::kClassNumber + ", " +
                                    schema::kTitle + ", " + schema::kAuthor + ", " +
                                    (offerColumns ? db::quoteIdentifier(schema::kIsbn) + ", " + schema::kPublisher
                                                  : std::string("'', ''"));
        db::Prepared rows(catalogue_, "select " + columns + " from " + quoteTable(table) + " where " +
                                          std::string(flagFilterCondition(FlagFilter::Selected)) + " order by rowid");
        while (rows.step()) {
            Pick p;
            p.collection = c;
            p.rowid = rows.integer(0);
            p.bookNumber = rows.text(1);
            p.classNumber = rows.text(2);
            p.title = rows.text(3);
            p.isbn = rows.text(5);
            p.key = keyOf(rows.text(5), rows.text(3), rows.text(4), rows.text(6));
            p.foldedTitle = foldedText(QString::fromUtf8(p.title.data(), static_cast<qsizetype>(p.title.size())));
            p.titleAuthor = keyOf(std::string_view{}, rows.text(3), rows.text(4), std::string_view{}).text;
            const std::size_t at = picks_.size();
            if (p.key.hasIsbn())
                byIsbn_[p.key.isbn13].push_back(at);
            if (!p.key.text.empty()) {
                TextGroup &g = byText_[p.key.text];
                (p.key.hasIsbn() ? g.withIsbn : g.withoutIsbn).push_back(at);
            }
            if (!p.titleAuthor.empty())
                byTitleAuthor_[p.titleAuthor].push_back(at);
            byNumber_[numberKey(p.bookNumber, p.classNumber)].push_back(at);
            picks_.push_back(std::move(p));
        }
    }
    return true;
}

std::optional<std::size_t> Finder::firstOther(const Members &members, std::size_t self)
{
    for (const std::size_t m : members)
        if (m != self)
            return m;
    return std::nullopt;
}

void Finder::matchPicks()
{
    for (std::size_t i = 0; i < picks_.size(); ++i) {
        Pick &p = picks_[i];
        std::optional<std::size_t> other;
        MatchRule rule = MatchRule::Isbn;
        if (p.key.hasIsbn())
            other = firstOther(byIsbn_[p.key.isbn13], i);
        if (!other && !p.key.text.empty()) {
            const TextGroup &g = byText_[p.key.text];
            rule = MatchRule::TitleAuthorPublisher;
            other = firstOther(g.withoutIsbn, i);
            if (!other && !p.key.hasIsbn())
                other = firstOther(g.withIsbn, i);
        }
        if (!other)
            continue;
        const Pick &q = picks_[*other];
        p.rule = rule;
        p.otherPlace = std::string(collections()[q.collection].table);
        p.otherBookNumber = q.bookNumber;
    }
}

void Finder::markFromFile(const Members &members, MatchRule rule, const std::string &file,
                          std::string_view bookNumber)
{
    for (const std::size_t m : members) {
        Pick &p = picks_[m];
        if (p.rule)
            continue;
        p.rule = rule;
        p.otherPlace = file;
        p.otherBookNumber = std::string(bookNumber);
        p.otherInFile = true;
    }
}

void Finder::matchRecord(const results::RecordView &record, results::ResultKind kind, const std::string &file)
{
    using results::ResultKind;
    if (kind == ResultKind::Excel) {
        const auto byline = results::bylineFromText(record.Byline);
        const DuplicateKey key = byline ? keyOf(byline->isbn, record.Rest, byline->author, byline->publisher)
                                        : keyOf(std::string_view{}, record.Rest, std::string_view{}, std::string_view{});
        if (key.hasIsbn())
            if (const auto found = byIsbn_.find(key.isbn13); found != byIsbn_.end())
                markFromFile(found->second, MatchRule::Isbn, file, record.BookNumber);
        if (key.text.empty())
            return;
        if (const auto found = byText_.find(key.text); found != byText_.end()) {
            markFromFile(found->second.withoutIsbn, MatchRule::TitleAuthorPublisher, file, record.BookNumber);
            if (!key.hasIsbn())
                markFromFile(found->second.withIsbn, MatchRule::TitleAuthorPublisher, file, record.BookNumber);
        }
        return;
    }

    // Text and tab lines hold 作者, 出版日期 and 书名 after the class number;
    // a database row its 书名 alone.
    std::string_view title = record.Rest;
    std::string_view author;
    if (kind != ResultKind::Database) {
        const std::string_view separator = kind == ResultKind::Text ? results::kTextSeparator : "\t";
        const std::size_t first = title.find(separator);
        const std::size_t second =
            first == std::string_view::npos ? first : title.find(separator, first + separator.size());
        if (second != std::string_view::npos) {
            author = title.substr(0, first);
            title.remove_prefix(second + separator.size());
        }
    }
    if (const auto found = byNumber_.find(numberKey(record.BookNumber, record.ClassNumber)); found != byNumber_.end()) {
        const std::string folded = foldedText(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
        for (const std::size_t m : found->second)
            if (!folded.empty() && picks_[m].foldedTitle == folded)
                markFromFile({m}, MatchRule::BookNumber, file, record.BookNumber);
    }
    if (kind == ResultKind::Database || author.empty())
        return;
    const std::string key = keyOf(std::string_view{}, title, author, std::string_view{}).text;
    if (key.empty())
        return;
    if (const auto found = byTitleAuthor_.find(key); found != byTitleAuthor_.end())
        markFromFile(found->second, MatchRule::TitleAuthor, file, record.BookNumber);
}

bool Finder::matchFile(const std::filesystem::path &file, const std::string &password, int done, int total)
{
    const std::string name = file.filename().string();
    if (!step(name, done, total))
        return false;
    const auto kind = results::kindOfFile(file);
    if (!kind)
        throw HoldingsError("不是结果文件（.txt、.xls、.mdb 或 .xlsx）：" + file.string());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw HoldingsError("找不到结果文件：" + file.string());
    try {
        const auto reader = results::openResultReader(*kind, file, password);
        reader->read([&](const results::RecordView &record) { matchRecord(record, *kind, name); });
    } catch (const FileError &e) {
        throw HoldingsError("无法读取结果文件 " + file.string() + "：" + e.what());
    }
    return true;
}

std::vector<PickDuplicate> Finder::duplicates() const
{
    std::vector<PickDuplicate> out;
    for (const Pick &p : picks_) {
        if (!p.rule)
            continue;
        out.push_back({std::string(collections()[p.collection].table), p.rowid, p.bookNumber, p.classNumber, p.isbn,
                       p.title, *p.rule, p.otherPlace, p.otherBookNumber, p.otherInFile});
    }
    return out;
}

} // namespace

std::vector<PickDuplicate> findPickDuplicates(db::Connection &catalogue,
                                              const std::vector<std::filesystem::path> &resultFiles,
                                              const std::string &password, const PickProgress &progress,
                                              bool *stopped)
{
    if (stopped)
        *stopped = false;
    Finder finder(catalogue, progress);
    const int tables = static_cast<int>(collections().size());
    const int total = tables + static_cast<int>(resultFiles.size());
    bool going = finder.readPicks(total);
    if (going)
        finder.matchPicks();
    for (std::size_t i = 0; going && i < resultFiles.size(); ++i)
        going = finder.matchFile(resultFiles[i], password, tables + static_cast<int>(i), total);
    if (going && progress)
        going = progress({}, total, total);
    if (!going) {
        if (stopped)
            *stopped = true;
        return {};
    }
    return finder.duplicates();
}

std::string pickDuplicateLine(const PickDuplicate &d)
{
    return d.table + '\t' + d.bookNumber + '\t' + d.isbn + '\t' + std::string(matchRuleName(d.rule)) + '\t' +
           d.otherPlace + '\t' + d.otherBookNumber;
}

} // namespace tavrin::holdings
