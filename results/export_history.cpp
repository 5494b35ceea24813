#include "results/export_history.h"

#include "core/logs.h"

#include <algorithm>

namespace tavrin::results {

std::string historyLine(const std::filesystem::path &resultPath, const std::tm &t)
{
    std::string path = resultPath.string();
    std::replace_if(path.begin(), path.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    // Composed piece by piece: the path is text, never a format.
    return std::to_string(t.tm_mon + 1) + "月" + std::to_string(t.tm_mday) + "日" + std::to_string(t.tm_hour) +
           "时" + std::to_string(t.tm_min) + "分:  " + path + "\r\n";
}

void noteExport(const std::filesystem::path &programDirectory, const std::filesystem::path &resultPath)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    AppendToFile(programDirectory / kHistoryFileName, historyLine(resultPath, local));
}

} // namespace tavrin::results
