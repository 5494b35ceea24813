#include "results/own_files.h"
#include "core/open_databases.h"

#include "db/database.h"
#include "db/job_lock.h"
#include "textindex/text_index.h"
#include "core/program_dir.h"
#include "core/settings.h"
#include "results/export_history.h"

#include <system_error>

namespace tavrin::results {
namespace {

// The files a program directory holds under fixed names.
constexpr const char *kFixedNames[] = {kResultTemplateFileName, kAccessResultTemplateFileName, kTreeFileName,
                                       kSettingsFileName,       kYearsFileName,                kHelpFileName,
                                       kHistoryFileName,        kProgramFileName,              kCompanionFileName};

std::filesystem::path absolutePath(const std::filesystem::path &path)
{
    std::error_code ec;
    auto result = std::filesystem::absolute(path, ec);
    return ec ? path : result;
}

std::filesystem::path resolvedPath(const std::filesystem::path &path)
{
    std::error_code ec;
    auto result = std::filesystem::weakly_canonical(path, ec);
    return ec ? std::filesystem::path() : result;
}

// The path by which a file is named: its folder resolved, its own name as
// it is (a link is not followed to what it names).
std::filesystem::path namedPath(const std::filesystem::path &path)
{
    const std::filesystem::path absolute = absolutePath(path);
    const auto folder = resolvedPath(absolute.parent_path());
    return folder.empty() ? std::filesystem::path() : folder / absolute.filename();
}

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
    const auto canonicalA = resolvedPath(a);
    return !canonicalA.empty() && canonicalA == resolvedPath(b);
}

void append(std::vector<std::filesystem::path> &to, const std::vector<std::filesystem::path> &files)
{
    to.insert(to.end(), files.begin(), files.end());
}

} // namespace

std::vector<std::filesystem::path> catalogueFiles(const std::filesystem::path &catalogue)
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path index = textindex::indexPathFor(catalogue);
    for (const auto &database : {catalogue, index}) {
        files.push_back(database);
        for (const char *journal : {"-journal", "-wal", "-shm"})
            files.push_back(database.string() + journal);
    }
    files.push_back(db::jobLockFile(catalogue));
    return files;
}

std::vector<std::filesystem::path> ownFiles(const std::filesystem::path &programDirectory, const Logs &logs,
                                            const std::filesystem::path &resultTemplate)
{
    std::vector<std::filesystem::path> files = catalogueFiles(programDirectory / kCatalogueFileName);
    for (const char *name : kFixedNames)
        files.push_back(programDirectory / name);
    files.push_back(resultTemplate);
    files.push_back(logs.operationLogPath());
    files.push_back(logs.exceptionLogPath());
    files.push_back(logs.statisticsErrorLogPath());
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        files.push_back(self);
    return files;
}

std::vector<std::filesystem::path> companionOwnFiles(const std::vector<std::filesystem::path> &catalogues,
                                                     const std::vector<std::filesystem::path> &directories)
{
    std::vector<std::filesystem::path> programDirectories{programDirectory()};
    for (const auto &catalogue : catalogues)
        programDirectories.push_back(absolutePath(catalogue).parent_path());
    for (const auto &directory : directories)
        programDirectories.push_back(absolutePath(directory));
    std::vector<std::filesystem::path> files;
    // Each directory's own settings name its logs and its result template.
    for (const auto &directory : programDirectories) {
        const Settings settings = Settings::load(directory);
        append(files, ownFiles(directory, Logs(settings.logDirectory), settings.resultTemplatePath(directory)));
    }
    for (const auto &catalogue : catalogues)
        append(files, catalogueFiles(absolutePath(catalogue)));
    return files;
}

std::optional<std::string> ownFileRefusal(const std::filesystem::path &target,
                                          const std::vector<std::filesystem::path> &own,
                                          const std::filesystem::path &product)
{
    const std::filesystem::path madeHere = product.empty() ? std::filesystem::path() : namedPath(product);
    for (const auto &file : own) {
        if (!madeHere.empty() && namedPath(file) == madeHere)
            continue;
        if (sameFile(target, file))
            return "不能把结果写入 " + target.string() + "：它是本程序使用的文件 " + file.string() +
                   "，请另选文件名。";
    }
    if (isOpenDatabase(target))
        return "不能把结果写入 " + target.string() + "：本程序正打开着这个数据库，请另选文件名。";
    return std::nullopt;
}

} // namespace tavrin::results
