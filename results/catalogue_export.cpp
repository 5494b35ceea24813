#include "results/catalogue_export.h"

#include "catalogue/database.h"
#include "results/export.h"
#include "results/result_files.h"
#include "results/result_kind.h"

#include <stdexcept>

namespace tavrin::results {

std::int64_t exportCatalogue(const std::filesystem::path &cataloguePath, const std::string &password,
                             const std::filesystem::path &outfile, const Logs &logs)
{
    const std::string ext = outfile.extension().string();
    ResultKind kind;
    if (ext == extension(ResultKind::Text))
        kind = ResultKind::Text;
    else if (ext == extension(ResultKind::Tab))
        kind = ResultKind::Tab;
    else if (ext == extension(ResultKind::Database))
        kind = ResultKind::Database;
    else
        throw std::runtime_error("结果文件 " + outfile.string() + " 的扩展名须是 .txt、.xls 或 .mdb");

    db::Connection catalogue(db::catalogueConnectionString(cataloguePath, password));
    try {
        catalogue.open();
    } catch (const db::DbError &e) {
        throw std::runtime_error("无法打开书目数据库 " + cataloguePath.string() + "：" + e.what());
    }
    const CollectionFlags flags = readCollectionFlags(catalogue);
    const std::unique_ptr<ResultWriter> writer =
        createResultWriter(kind, outfile, cataloguePath.parent_path() / kResultTemplateName, logs);
    const ExportOutcome outcome = exportSelectedBooks(catalogue, flags, *writer, logs);
    if (!outcome.ok)
        throw ExportError("导出失败：" + outcome.errorText);
    return outcome.booksWritten;
}

} // namespace tavrin::results
