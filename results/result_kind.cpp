#include "results/result_kind.h"

#include "core/ascii.h"

#include <string>

namespace tavrin::results {

namespace {

const ResultKindInfo &infoOf(ResultKind kind)
{
    for (const ResultKindInfo &info : kResultKinds)
        if (info.kind == kind)
            return info;
    return kResultKinds.back();
}

} // namespace

QStringList saveDialogFilters()
{
    QStringList filters;
    for (const ResultKindInfo &info : kResultKinds)
        filters << QString::fromUtf8(info.dialogFilter.data(), static_cast<qsizetype>(info.dialogFilter.size()));
    return filters;
}

ResultKind kindFromFilterIndex(int filterIndex)
{
    if (filterIndex >= 1 && filterIndex <= static_cast<int>(kResultKinds.size()))
        return kResultKinds[static_cast<std::size_t>(filterIndex - 1)].kind;
    return ResultKind::Database;
}

std::string_view extension(ResultKind kind) { return infoOf(kind).extension; }

std::optional<ResultKind> kindOfFile(const std::filesystem::path &path)
{
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string_view ext = std::string_view(name).substr(dot);
    for (const ResultKindInfo &info : kResultKinds)
        if (equalsIgnoringAsciiCase(ext, info.extension))
            return info.kind;
    return std::nullopt;
}

std::filesystem::path withExtension(const std::filesystem::path &path, ResultKind kind)
{
    if (kindOfFile(path) == kind)
        return path;
    return std::filesystem::path(path.string() + std::string(extension(kind)));
}

} // namespace tavrin::results
