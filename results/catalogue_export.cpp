#include "results/catalogue_export.h"

#include "db/database.h"
#include "results/export.h"
#include "results/own_files.h"
#include "results/result_files.h"
#include "results/result_kind.h"

#include <stdexcept>

namespace tavrin::results {

std::int64_t exportCatalogue(const db::ConnectionSettings &catalogueSettings, const std::filesystem::path &outfile, const Logs &logs,
                             const std::filesystem::path &resultTemplate)
{
    const auto kind = kindOfFile(outfile);
    if (!kind)
        throw std::runtime_error("结果文件 " + outfile.string() + " 的扩展名须是 .txt、.xls 或 .mdb");

    db::Connection catalogue(catalogueSettings);
    try {
        catalogue.open();
    } catch (const db::DbError &e) {
        throw std::runtime_error("无法打开书目数据库 " + catalogueSettings.describe() + "：" + e.what());
    }
    // Both a catalogue file's folder and this program's own stand for the
    // program directory: the catalogue, the template and the files beside
    // either are never a result.
    std::vector<std::filesystem::path> catalogueFile;
    if (catalogueSettings.engine == db::Engine::Sqlite)
        catalogueFile.push_back(catalogueSettings.file);
    std::vector<std::filesystem::path> own = companionOwnFiles(catalogueFile);
    own.insert(own.end(), {logs.operationLogPath(), logs.exceptionLogPath(), logs.statisticsErrorLogPath()});
    if (const auto refusal = ownFileRefusal(outfile, own))
        throw std::runtime_error(*refusal);
    const CollectionFlags flags = readCollectionFlags(catalogue);
    const std::unique_ptr<ResultWriter> writer =
        openResultWriter(*kind, outfile, {resultTemplate, std::nullopt, logs});
    const ExportOutcome outcome = exportSelectedBooks(catalogue, flags, *writer, logs);
    if (!outcome.ok)
        throw ExportError("导出失败：" + outcome.errorText);
    return outcome.booksWritten;
}

} // namespace tavrin::results
