#pragma once
// The two line layouts of result files, text and tab: their readers and
// writers.
//
// Reading: the file is decoded from GBK and cut into lines at CR LF, a lone
// CR or a lone LF (the break is not part of the line); a last line without a
// break is a line too. It is read a piece at a time, each piece ending at a
// line break, which is always a whole character of its own in GBK: the
// records are those of the whole file decoded at once.
//  - Text: a line gives a record when it holds two "   |   ": BookNumber
//    before the first, ClassNumber between the two, Rest after the second;
//    other lines (the empty ones between CR CR LF ends included) are skipped.
//  - Tab: every line gives a record: BookNumber before the first TAB,
//    ClassNumber up to the next TAB, Rest after it; a field stays empty when
//    its TAB is missing.
// Writing: BookNumber, ClassNumber, then the byline's author and date when
// the record has them, then Rest, joined by the separator and ended by the
// layout's line end.

#include "core/replacement_file.h"
#include "results/result_files.h"

#include <string_view>

namespace tavrin::results {

struct LineLayout {
    std::string_view separator;
    std::string_view lineEnd;
};

inline constexpr LineLayout kTextLayout{"   |   ", "\r\r\n"};
inline constexpr LineLayout kTabLayout{"\t", "\r\n"};

class TextResultReader : public ResultReader {
public:
    explicit TextResultReader(std::filesystem::path file) : file_(std::move(file)) {}
    void read(const RecordSink &sink) override;

private:
    std::filesystem::path file_;
};

class TabResultReader : public ResultReader {
public:
    explicit TabResultReader(std::filesystem::path file) : file_(std::move(file)) {}
    void read(const RecordSink &sink) override;

private:
    std::filesystem::path file_;
};

// The readers' work on the bytes of a whole file (GBK).
void parseTextResult(std::string_view gbkBytes, std::vector<SaveDate> &records);
void parseTabResult(std::string_view gbkBytes, std::vector<SaveDate> &records);

// Calls f with the text of a file (decoded from GBK) in pieces that end at a
// line break or at the end of the file, none cut between the CR and the LF
// of a CR LF; about pieceBytes of the file at a time (more when a line is
// longer). Throws FileError naming the file when it cannot be read.
void forEachPieceOfLines(const std::filesystem::path &file, const std::function<void(std::string_view)> &f,
                         std::size_t pieceBytes = std::size_t{1} << 20);

class LineResultWriter : public ResultWriter {
public:
    void write(const SaveDate &record) override;
    void commit() override;

protected:
    LineResultWriter(const std::filesystem::path &target, LineLayout layout);

private:
    ReplacementFile file_;
    GbkFileWriter out_;
    LineLayout layout_;
};

class TextResultWriter : public LineResultWriter {
public:
    explicit TextResultWriter(const std::filesystem::path &target) : LineResultWriter(target, kTextLayout) {}
};

class TabResultWriter : public LineResultWriter {
public:
    explicit TabResultWriter(const std::filesystem::path &target) : LineResultWriter(target, kTabLayout) {}
};

} // namespace tavrin::results
