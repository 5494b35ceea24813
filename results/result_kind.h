#pragma once
// The three kinds of result file and how a file name maps to one.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavrin::results {

// The value is the 1-based index of the file type in the save dialog, whose
// types are offered in this order.
enum class ResultKind { Text = 1, Tab = 2, Database = 3 };

// 1 is Text, 2 is Tab, any other index Database.
ResultKind kindFromFilterIndex(int filterIndex);
// ".txt", ".xls" or ".mdb".
std::string_view extension(ResultKind kind);

// The kind of a file to read, from the four characters that begin at the last
// dot of its file name, compared exactly (case included): ".txt", ".xls",
// ".mdb". Nothing when the name gives none of these; such a file is not read.
std::optional<ResultKind> kindOfFileToRead(const std::filesystem::path &path);

// The kind a file to write is named for on the command line: its extension
// exactly ".txt", ".xls" or ".mdb". Nothing for any other name.
std::optional<ResultKind> kindFromExtension(const std::filesystem::path &path);

// The path with the kind's extension appended, unless its name already ends
// with that extension in any letter case ("导出结果.txt" stays as it is).
std::filesystem::path withExtension(const std::filesystem::path &path, ResultKind kind);

} // namespace tavrin::results
