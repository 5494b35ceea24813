#include "results/result_files.h"

#include "results/database_result_reader.h"
#include "results/database_result_writer.h"
#include "results/line_results.h"
#include "results/result_kind.h"
#include "results/xlsx_result_file.h"

namespace tavrin::results {

void ResultReader::readInto(std::vector<SaveDate> &records)
{
    read([&](const RecordView &r) {
        records.push_back({std::string(r.BookNumber), std::string(r.Rest), std::string(r.ClassNumber), nullptr});
    });
}

std::unique_ptr<ResultReader> openResultReader(ResultKind kind, const std::filesystem::path &file,
                                               const std::string &password)
{
    switch (kind) {
    case ResultKind::Text:
        return std::make_unique<TextResultReader>(file);
    case ResultKind::Tab:
        return std::make_unique<TabResultReader>(file);
    case ResultKind::Excel:
        return std::make_unique<XlsxResultFileReader>(file);
    case ResultKind::Database:
        break;
    }
    return std::make_unique<DatabaseResultReader>(file, password);
}

std::unique_ptr<ResultWriter> openResultWriter(ResultKind kind, const std::filesystem::path &target,
                                               const DatabaseResultSettings &database)
{
    switch (kind) {
    case ResultKind::Text:
        return std::make_unique<TextResultWriter>(target);
    case ResultKind::Tab:
        return std::make_unique<TabResultWriter>(target);
    case ResultKind::Excel:
        return std::make_unique<XlsxResultFileWriter>(target);
    case ResultKind::Database:
        break;
    }
    return openDatabaseResultWriter(target, database);
}

} // namespace tavrin::results
