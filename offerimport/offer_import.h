#pragma once
// Vendors' offers made into a catalogue directory the program opens as it
// opens the one beside it: class.mdb, the tree file made from its 分类表,
// and the files the program needs beside them (years.ini, sr.mdb,
// sr-access.mdb, help.html, tavrin.ini).
//
// Each book of the offers goes into the collection its class number's
// first letter names, with 出版日期范围 from the first four digits of its
// date, a book number made from the book itself (book_numbers.h), and the
// columns ISBN (ISBN-13 when valid, else the text as given), 出版社, 定价
// (yuan) and 复本数. The offer's record of the book (every cell of a row, or
// the MARC record as MARCXML) is kept in 征订原始记录, so nothing the
// catalogue has no column for is lost. 分类表 holds every class number of a
// book and every class number that contains one, with captions from a 分类表
// the caller names, else the class number itself.
//
// What cannot be placed is rejected and the import goes on: a broken item
// of the reader, a record without title or class number, a class number
// whose letter is none of the 22 basic classes or too long for the tree
// file, and a book the offers gave before (the same valid ISBN; without a
// valid ISBN on either, the same title, first author and publisher). Each
// reject is a line of the reject file beside the catalogue (UTF-8):
//   file TAB row or record number TAB reason TAB the record as the offer gave it
// with tabs, line breaks and backslashes written as \t \n \r \\; a duplicate
// names the row it repeats. A worksheet without a header row (when the
// workbook has others) and the rest of a file that breaks off part way are
// lines too. A file that cannot be read at all ends the import.
//
// Every file is built under a temporary name (core/replacement_file.h) and
// takes its name only when all of them are complete; the catalogue is
// named last, never over an existing class.mdb. A failed or cancelled
// import leaves the directory as it was.

#include "core/program_files.h"
#include "offerimport/class_numbers.h"
#include "offers/column_map.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin::db {
class Connection;
}

namespace tavrin::offerimport {

inline constexpr const char *kRejectFileName = "导入退回记录.txt";

// The files that go beside the catalogue, as bytes. A file left out is not
// written (an existing one stays); sr.mdb is always made new.
struct CompanionFiles {
    std::optional<std::string> yearsIni;
    std::optional<std::string> helpPage;
    std::optional<std::string> accessResultTemplate;
    // tavrin.ini, written readable by its owner only.
    std::string settings;
};

struct ImportProgress {
    enum class Stage { Reading, Indexing };
    Stage stage = Stage::Reading;
    int file = 0;  // the file being read, from 1
    int files = 0;
    QString fileName;
    std::int64_t itemsRead = 0; // records and broken items of all files so far
    int percent = 0;            // of the file being read
};

struct ImportRequest {
    std::vector<QString> offers;
    std::filesystem::path outDir; // made when missing
    offers::ColumnMap columns;    // for the Excel and CSV offers
    ClassCaptions captions;
    std::string password; // of the new catalogue
    CompanionFiles companions;
    const std::atomic<bool> *cancel = nullptr;
    std::function<void(const ImportProgress &)> progress; // called on the importing thread
};

struct FileReport {
    QString file;
    std::int64_t read = 0; // records and broken items
    std::int64_t imported = 0;
    std::int64_t rejected = 0; // duplicates included
    std::int64_t duplicates = 0;
    // Worksheets not read and the rest of a file that broke off, for the user.
    QStringList problems;
};

struct ImportSummary {
    std::vector<FileReport> files;
    std::int64_t categories = 0; // rows of 分类表
    std::filesystem::path catalogue;
    std::filesystem::path treeFile;
    std::filesystem::path rejectFile;

    FileReport total() const;
};

// Why the import could not be done; the message is for the user (UTF-8).
class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ImportCancelled : public std::runtime_error {
public:
    ImportCancelled() : std::runtime_error("cancelled") {}
};

// Throws ImportError (nothing written) when outDir already holds a
// class.mdb, an offer cannot be read at all, or a file cannot be written;
// ImportCancelled when cancelled.
ImportSummary importOffers(const ImportRequest &request);

// The captions of a catalogue's 分类表 by normalised class number (the
// first row of a class number wins). Throws db::DbError.
ClassCaptions readClassCaptions(db::Connection &catalogue);

// The summary for the user, one line per file and the totals (the window's
// closing message).
QString summaryText(const ImportSummary &summary);

} // namespace tavrin::offerimport
