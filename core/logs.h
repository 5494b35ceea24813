#pragma once
// The program keeps no log on screen: failed statements and a few records go
// to plain files in the log directory, as GBK bytes.

#include "core/program_files.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin {

// Appends the GBK bytes of a UTF-8 text to a file, byte for byte, creating
// the file when missing (never its directory). Returns false and writes
// nothing when the file cannot be opened. Safe to call from several threads:
// each call writes its bytes in one piece.
bool AppendToFile(const std::filesystem::path &path, std::string_view utf8Text);
// The same for bytes that are already in their final form.
bool AppendBytesToFile(const std::filesystem::path &path, std::string_view bytes);

// The log files of one log directory.
class Logs {
public:
    explicit Logs(std::filesystem::path directory = {});

    const std::filesystem::path &directory() const { return directory_; }
    std::filesystem::path operationLogPath() const { return directory_ / kOperationLogName; }
    std::filesystem::path exceptionLogPath() const { return directory_ / kExceptionLogName; }
    std::filesystem::path statisticsErrorLogPath() const { return directory_ / kStatisticsErrorLogName; }

    // Appends a text to the operation log; every "\n" is stored as CR LF and
    // nothing else is interpreted (a "%" stays a "%"). A failure is silent.
    void WriteLog(std::string_view utf8Text) const;

    // An exception-log record: the book number, the message and CR LF, with
    // nothing between number and message. The record is written whole even
    // when two threads write at once.
    void writeException(std::string_view bookNumber, std::string_view message) const;

private:
    std::filesystem::path directory_;
};

} // namespace tavrin
