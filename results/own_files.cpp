#include "results/own_files.h"

#include "catalogue/database.h"
#include "core/settings.h"
#include "results/export_history.h"
#include "results/result_files.h"

#include <system_error>

namespace tavrin::results {
namespace {

bool sameFile(const std::filesystem::path &a, const std::filesystem::path &b)
{
    std::error_code ec;
    const bool aExists = std::filesystem::exists(a, ec);
    const bool bExists = std::filesystem::exists(b, ec);
    if (aExists && bExists) {
        const bool same = std::filesystem::equivalent(a, b, ec);
        return !ec && same;
    }
    if (aExists || bExists)
        return false;
    std::error_code ecA;
    std::error_code ecB;
    const auto canonicalA = std::filesystem::weakly_canonical(a, ecA);
    const auto canonicalB = std::filesystem::weakly_canonical(b, ecB);
    return !ecA && !ecB && canonicalA == canonicalB;
}

} // namespace

std::vector<std::filesystem::path> ownFiles(const std::filesystem::path &programDirectory, const Logs &logs)
{
    std::vector<std::filesystem::path> files;
    for (const char *name : {"class.mdb", kResultTemplateName, kAccessResultTemplateName, "testlevel.bin",
                             kSettingsFileName, "years.ini", "help.html", kHistoryFileName})
        files.push_back(programDirectory / name);
    files.push_back(resultTemplateFor(programDirectory));
    files.push_back(logs.operationLogPath());
    files.push_back(logs.exceptionLogPath());
    files.push_back(logs.statisticsErrorLogPath());
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        files.push_back(self);
    return files;
}

std::optional<std::string> ownFileRefusal(const std::filesystem::path &target,
                                          const std::vector<std::filesystem::path> &own)
{
    for (const auto &file : own)
        if (sameFile(target, file))
            return "不能把结果写入 " + target.string() + "：它是本程序使用的文件 " + file.string() +
                   "，请另选文件名。";
    if (db::isOpenDatabase(target))
        return "不能把结果写入 " + target.string() + "：本程序正打开着这个数据库，请另选文件名。";
    return std::nullopt;
}

} // namespace tavrin::results
