#include "results/result_kind.h"

#include "core/ascii.h"

#include <string>

namespace tavrin::results {

ResultKind kindFromFilterIndex(int filterIndex)
{
    switch (filterIndex) {
    case 1:
        return ResultKind::Text;
    case 2:
        return ResultKind::Tab;
    default:
        return ResultKind::Database;
    }
}

std::string_view extension(ResultKind kind)
{
    switch (kind) {
    case ResultKind::Text:
        return ".txt";
    case ResultKind::Tab:
        return ".xls";
    case ResultKind::Database:
        break;
    }
    return ".mdb";
}

std::optional<ResultKind> kindOfFile(const std::filesystem::path &path)
{
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string_view ext = std::string_view(name).substr(dot);
    for (ResultKind kind : {ResultKind::Text, ResultKind::Tab, ResultKind::Database})
        if (equalsIgnoringAsciiCase(ext, extension(kind)))
            return kind;
    return std::nullopt;
}

std::filesystem::path withExtension(const std::filesystem::path &path, ResultKind kind)
{
    if (kindOfFile(path) == kind)
        return path;
    return std::filesystem::path(path.string() + std::string(extension(kind)));
}

} // namespace tavrin::results
