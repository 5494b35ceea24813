#pragma once
// The task record: a small file written into the program directory at every
// orderly end, named by the local time of the end (MMDDhhmmss.log, ten digits
// and ".log", nothing else counts), holding in GBK the last category worked
// on and the selection counter:
//
//   <table>-><category name>|<count>      when a category was chosen and count > 0
//   没有对分类进行操作|<count>            otherwise
//
// The next start finds it and offers to continue the task or start anew.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace tavrin {

struct TaskRecord {
    std::string name; // file name without directory
    std::string text; // the whole content, as UTF-8

    // The number after the last "|" (a category name may hold "|"); 0 when it
    // is not a whole number.
    std::int64_t count() const;
    // "MM月DD日hh时mm分" from the name: the month, day, hour and minute of the end.
    QString endTime() const;
};

// Exactly ten decimal digits followed by ".log".
bool isTaskRecordName(std::string_view fileName);
// "MMDDhhmmss.log" of a local time.
std::string taskRecordName(const std::tm &local);
// The record's content for the state at the end.
std::string taskRecordText(const std::string &table, const std::string &categoryName, std::int64_t count);

// The newest record of a directory (the greatest name); nothing when there
// is none or it cannot be read.
std::optional<TaskRecord> findTaskRecord(const std::filesystem::path &directory);

// Writes the record for this moment: completely, under a temporary name that
// is then renamed, and only then deletes the older records. Returns false
// when it cannot be written (the old records then stay).
bool writeTaskRecord(const std::filesystem::path &directory, const std::string &text, std::time_t now);

} // namespace tavrin
