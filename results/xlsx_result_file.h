#pragma once
// The Excel result behind the one interface of result files, so that the
// export and the merge write and read it like the other kinds.

#include "results/result_files.h"
#include "results/xlsx_result_reader.h"
#include "results/xlsx_result_writer.h"

namespace tavrin::results {

// A record's 书名 is its Rest; author, date, ISBN, publisher, price and
// copies come from its byline (empty, and one copy, without one).
PickRow pickRowOf(const SaveDate &record);

class XlsxResultFileWriter : public ResultWriter {
public:
    explicit XlsxResultFileWriter(const std::filesystem::path &target) : writer_(target) {}
    void write(const SaveDate &record) override { writer_.write(pickRowOf(record)); }
    void commit() override { writer_.commit(); }

private:
    XlsxResultWriter writer_;
};

// Hands on each book with its 书名 as Rest and the rest of its values as
// the byline (bylineText()).
class XlsxResultFileReader : public ResultReader {
public:
    explicit XlsxResultFileReader(std::filesystem::path file) : file_(std::move(file)) {}
    void read(const RecordSink &sink) override;

private:
    std::filesystem::path file_;
};

} // namespace tavrin::results
