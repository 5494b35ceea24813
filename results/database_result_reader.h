#pragma once
// Reading a database result: "select * from 挑书结果", each row in the order
// the database returns it, KX号 as BookNumber, 书名 as Rest, 分类号 as
// ClassNumber. The file may be a SQLite result or a real Access file; the
// rows are handed on as they are read, never all held at once.

#include "results/result_files.h"

namespace tavrin::results {

class DatabaseResultReader : public ResultReader {
public:
    // password: the catalogue password setting, which a database without a
    // password ignores.
    DatabaseResultReader(std::filesystem::path file, std::string password)
        : file_(std::move(file)), password_(std::move(password))
    {
    }
    void read(const RecordSink &sink) override;

private:
    std::filesystem::path file_;
    std::string password_;
};

} // namespace tavrin::results
