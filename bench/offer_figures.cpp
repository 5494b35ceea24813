// Vendors' offers made into catalogues: a 100,000-row .xlsx (written with
// libxlsxwriter) and a file of 100,000 CNMARC records (written by the small
// ISO 2709 writer below), each made once into the bench's cache and imported
// into a fresh directory on every run. The time is the median of whole
// imports in this process; the memory is the peak resident size of a child
// process that does one import and nothing else.

#include "bench/figures.h"

#include "core/settings.h"
#include "offerimport/offer_import.h"

#include <xlsxwriter.h>

#include <array>
#include <fstream>
#include <iostream>
#include <random>

namespace tavrin::bench {
namespace fs = std::filesystem;
namespace {

constexpr int kOfferBooks = 100000;
constexpr const char *kChildPassword = "offer-bench";

// ---------------------------------------------------------------- the books

const std::array<const char *, 12> kWords = {"中国", "历史", "文学", "计算机", "网络", "数据", "教育",
                                             "经济", "艺术", "科学", "儿童", "故事"};
const std::array<const char *, 8> kForms = {"概论", "研究", "教程", "入门", "史话", "手册", "读本", "选集"};
const std::array<const char *, 8> kAuthors = {"王小波著", "张爱玲著", "钱钟书著", "沈从文著",
                                              "(美)卡特著", "刘慈欣著", "余华著", "林语堂编"};
const std::array<const char *, 8> kPublishers = {"人民文学出版社", "作家出版社", "重庆出版社", "中华书局",
                                                 "机械工业出版社", "清华大学出版社", "商务印书馆", "科学出版社"};
// The 22 basic classes, each with a few subclasses.
const std::array<const char *, 22> kClasses = {"A81", "B83", "C91", "D92", "E0", "F27", "G62", "H31",
                                               "I24", "TP3", "J2", "K20", "N49", "O13", "P1", "Q95",
                                               "R4", "S6", "U4", "V2", "X5", "Z22"};

struct OfferBook {
    std::string isbn, title, author, publisher, date, price, classNo, pages, copies;
};

std::string isbn13(int n)
{
    std::string body = "97875" + std::string(7 - std::to_string(n).size(), '0') + std::to_string(n);
    int sum = 0;
    for (std::size_t i = 0; i < 12; ++i)
        sum += (i % 2 == 0 ? 1 : 3) * (body[i] - '0');
    return body + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The same books every time: one in a hundred repeats an earlier ISBN.
std::vector<OfferBook> offerBooks()
{
    std::mt19937 random(20261216);
    std::vector<OfferBook> books;
    books.reserve(kOfferBooks);
    for (int i = 0; i < kOfferBooks; ++i) {
        OfferBook b;
        b.isbn = isbn13(i % 100 == 99 ? static_cast<int>(random() % static_cast<unsigned>(i)) : i);
        b.title = std::string(kWords[random() % kWords.size()]) + kWords[random() % kWords.size()] +
                  kForms[random() % kForms.size()] + "（第" + std::to_string(1 + i % 5) + "版）";
        b.author = kAuthors[random() % kAuthors.size()];
        b.publisher = kPublishers[random() % kPublishers.size()];
        b.date = std::to_string(1990 + random() % 36) + "." + std::to_string(1 + random() % 12);
        b.price = "CNY" + std::to_string(10 + random() % 190) + "." + std::to_string(random() % 10) + "0";
        b.classNo = std::string(kClasses[random() % kClasses.size()]) + std::to_string(random() % 10) + "." +
                    std::to_string(random() % 100);
        b.pages = std::to_string(80 + random() % 600) + "页";
        b.copies = std::to_string(1 + random() % 3);
        books.push_back(std::move(b));
    }
    return books;
}

// ---------------------------------------------------------------- the files

void writeXlsx(const fs::path &file, const std::vector<OfferBook> &books)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(file.c_str(), &options);
    if (!workbook)
        throw std::runtime_error("cannot write " + file.string());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "征订目录");
    const char *headers[] = {"ISBN", "书名", "作者", "出版社", "出版日期", "定价", "中图分类号", "页数", "复本数"};
    for (lxw_col_t c = 0; c < 9; ++c)
        worksheet_write_string(sheet, 0, c, headers[c], nullptr);
    for (std::size_t r = 0; r < books.size(); ++r) {
        const OfferBook &b = books[r];
        const std::string *cells[] = {&b.isbn, &b.title, &b.author, &b.publisher, &b.date,
                                      &b.price, &b.classNo, &b.pages, &b.copies};
        for (lxw_col_t c = 0; c < 9; ++c)
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r + 1), c, cells[c]->c_str(), nullptr);
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        throw std::runtime_error("cannot write " + file.string());
}

// One CNMARC record in the ISO 2709 frame, UTF-8 as 100 $a says.
class MarcRecord {
public:
    void control(const char *tag, const std::string &data) { add(tag, data); }
    void field(const char *tag, std::initializer_list<std::pair<char, const std::string *>> subfields)
    {
        std::string body = "  ";
        for (const auto &[code, text] : subfields) {
            body += '\x1f';
            body += code;
            body += *text;
        }
        add(tag, body);
    }
    std::string bytes() const
    {
        const std::size_t base = 24 + directory_.size() + 1;
        const std::size_t length = base + data_.size() + 1;
        char leader[25];
        std::snprintf(leader, sizeof leader, "%05zunam0 22%05zu   450 ", length, base);
        return std::string(leader, 24) + directory_ + '\x1e' + data_ + '\x1d';
    }

private:
    void add(const char *tag, const std::string &body)
    {
        char entry[13];
        std::snprintf(entry, sizeof entry, "%s%04zu%05zu", tag, body.size() + 1, data_.size());
        directory_ += entry;
        data_ += body;
        data_ += '\x1e';
    }

    std::string directory_;
    std::string data_;
};

void writeMarc(const fs::path &file, const std::vector<OfferBook> &books)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string general = "20261216d2026    em y0chiy50      ea";
    for (std::size_t i = 0; i < books.size(); ++i) {
        const OfferBook &b = books[i];
        MarcRecord r;
        r.control("001", "BENCH" + std::to_string(i + 1));
        r.field("010", {{'a', &b.isbn}, {'d', &b.price}});
        r.field("100", {{'a', &general}});
        r.field("200", {{'a', &b.title}, {'f', &b.author}});
        r.field("210", {{'c', &b.publisher}, {'d', &b.date}});
        r.field("215", {{'a', &b.pages}});
        r.field("690", {{'a', &b.classNo}});
        out << r.bytes();
    }
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

struct OfferFiles {
    fs::path xlsx, marc;
};

// The offers in the cache, written the first time (under a working name,
// renamed when complete).
OfferFiles cachedOffers(const fs::path &cache)
{
    const fs::path dir = cache / "offers";
    fs::create_directories(dir);
    OfferFiles files{dir / ("offer-" + std::to_string(kOfferBooks) + ".xlsx"),
                     dir / ("offer-" + std::to_string(kOfferBooks) + ".mrc")};
    std::vector<OfferBook> books;
    for (const auto &[file, write] : {std::pair{files.xlsx, &writeXlsx}, std::pair{files.marc, &writeMarc}}) {
        if (fs::exists(file))
            continue;
        if (books.empty())
            books = offerBooks();
        const fs::path working = file.string() + ".writing";
        const Stopwatch watch;
        write(working, books);
        fs::rename(working, file);
        std::cerr << "  wrote " << file.string() << " in " << formatNumber(watch.milliseconds(), 0) << " ms"
                  << std::endl;
    }
    return files;
}

offerimport::ImportSummary importOnce(const fs::path &offer, const fs::path &out)
{
    fs::remove_all(out);
    offerimport::ImportRequest request;
    request.offers = {QString::fromStdString(offer.string())};
    request.outDir = out;
    request.password = kChildPassword;
    request.companions.settings = Settings::fileText(kChildPassword);
    return offerimport::importOffers(request);
}

double childPeakMb(const fs::path &offer, const fs::path &out)
{
    return runSelfChild({kOfferChildOption, offer.string(), out.string()}, "import-offer").peakMb;
}

} // namespace

int runOfferChild(const fs::path &offer, const fs::path &out)
{
    try {
        const auto summary = importOnce(offer, out);
        return summary.total().imported > 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::cerr << "import child: " << e.what() << std::endl;
        return 1;
    }
}

void runOfferFigures(const BenchContext &context, Report &report)
{
    const OfferFiles files = cachedOffers(context.cache);
    const fs::path out = context.directory / "offer-catalogue";
    // A whole import takes seconds: a few runs give a steady median.
    const RunPlan plan{1, std::min(context.plan.runs, 3)};
    for (const auto &[name, file] : {std::pair{"import-offer-xlsx", files.xlsx}, std::pair{"import-offer-marc", files.marc}}) {
        offerimport::ImportSummary summary;
        const std::vector<double> times = measure(plan, [&] { summary = importOnce(file, out); });
        const offerimport::FileReport total = summary.total();
        require(total.read == kOfferBooks && total.imported + total.rejected == kOfferBooks && total.imported > 0,
                std::string(name) + ": " + std::to_string(total.read) + " read, " + std::to_string(total.imported) +
                    " imported");
        std::cerr << "  " << name << ": " << total.imported << " books imported, " << total.duplicates
                  << " duplicates, " << summary.categories << " categories" << std::endl;
        report.add({name, median(times), std::nullopt});
        const double peak = childPeakMb(file, out);
        report.add({std::string(name) + "-peak-mb", peak, std::nullopt});
        fs::remove_all(out);
    }
}

} // namespace tavrin::bench
