#pragma once
// The kinds of result file, how a file name maps to one, and the file
// types the save dialogs (the export's and the merge's) offer for them.

#include <QStringList>

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tavrin::results {

// The value is the 1-based index of the file type in the save dialogs, whose
// types are offered in this order.
enum class ResultKind { Text = 1, Tab = 2, Database = 3, Excel = 4 };

// Each kind with its extension and its file type in the save dialogs, in the
// dialogs' order.
struct ResultKindInfo {
    ResultKind kind;
    std::string_view extension;
    std::string_view dialogFilter;
};
inline constexpr std::array<ResultKindInfo, 4> kResultKinds = {{
    {ResultKind::Text, ".txt", "*.txt"},
    {ResultKind::Tab, ".xls", "*.xls"},
    {ResultKind::Database, ".mdb", "*.mdb"},
    {ResultKind::Excel, ".xlsx", "*.xlsx"},
}};

// The file types of a save dialog for a result, in the order of the kinds.
QStringList saveDialogFilters();
// The kind of the dialog's chosen file type (1-based): any index past the
// list, or before it, is Database.
ResultKind kindFromFilterIndex(int filterIndex);
// ".txt", ".xls", ".mdb" or ".xlsx".
std::string_view extension(ResultKind kind);

// The kind a file's name gives, the one rule for files read and written
// alike: the text from the last dot of the file name to its end is ".txt",
// ".xls", ".mdb" or ".xlsx" in any letter case ("结果.TXT" is a text result).
// Nothing for any other name ("a.xlsm", "a.txt.bak", "a").
std::optional<ResultKind> kindOfFile(const std::filesystem::path &path);

// The path with the kind's extension appended, unless its name already gives
// that kind ("导出结果.txt" and "导出结果.TXT" stay as they are).
std::filesystem::path withExtension(const std::filesystem::path &path, ResultKind kind);

} // namespace tavrin::results
