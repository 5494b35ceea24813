#include "results/result_kind.h"

#include <string>

namespace tavrin::results {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithNoCase(std::string_view text, std::string_view tail)
{
    if (text.size() < tail.size())
        return false;
    const std::string_view end = text.substr(text.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (lowerAscii(end[i]) != lowerAscii(tail[i]))
            return false;
    return true;
}

} // namespace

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

std::optional<ResultKind> kindOfFileToRead(const std::filesystem::path &path)
{
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string_view four = std::string_view(name).substr(dot, 4);
    for (ResultKind kind : {ResultKind::Text, ResultKind::Tab, ResultKind::Database})
        if (four == extension(kind))
            return kind;
    return std::nullopt;
}

std::optional<ResultKind> kindFromExtension(const std::filesystem::path &path)
{
    const std::string ext = path.extension().string();
    for (ResultKind kind : {ResultKind::Text, ResultKind::Tab, ResultKind::Database})
        if (ext == extension(kind))
            return kind;
    return std::nullopt;
}

std::filesystem::path withExtension(const std::filesystem::path &path, ResultKind kind)
{
    const std::string text = path.string();
    if (endsWithNoCase(path.filename().string(), extension(kind)))
        return path;
    return std::filesystem::path(text + std::string(extension(kind)));
}

} // namespace tavrin::results
