#include "tools/cli/commands.h"

#include "catalogue/access_convert.h"
#include "core/program_files.h"
#include "results/own_files.h"

#include <unistd.h>

#include <iostream>

namespace tavrin::tools {

int runConvert(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("convert needs ACCESS and OUT");
    const std::filesystem::path access = std::filesystem::absolute(args.positional[0]);
    const std::filesystem::path out = std::filesystem::absolute(args.positional[1]);
    std::error_code ec;
    const bool inPlace = std::filesystem::equivalent(access, out, ec);
    // The directories of both files count as program directories. OUT may be
    // a catalogue by the catalogue's name, or the Access file converted in
    // place, but never another file the program uses (an Access result
    // template converted in place would be lost to the results).
    const std::filesystem::path product = out.filename() == kCatalogueFileName ? out : std::filesystem::path();
    if (const auto refusal = results::ownFileRefusal(
            out, results::companionOwnFiles({}, {access.parent_path(), out.parent_path()}), product))
        throw std::runtime_error(*refusal);

    catalogue::ConversionOptions options;
    options.password = databasePassword(args, settingsBeside(out));
    // Progress on a terminal only, so that the output stays a clean list.
    if (::isatty(STDERR_FILENO)) {
        options.progress = [](const catalogue::ConversionProgress &p) {
            if (p.stage == catalogue::ConversionProgress::Stage::Indexing)
                std::cerr << "\rbuilding the indexes" << std::string(40, ' ') << std::flush;
            else
                std::cerr << "\r" << p.table << "  " << p.rowsDone << " / " << p.rowsTotal << std::flush;
        };
    }
    const catalogue::ConversionSummary summary = inPlace ? catalogue::convertCatalogueInPlace(access, options)
                                                         : catalogue::convertAccessCatalogue(access, out, options);
    if (options.progress)
        std::cerr << "\r" << std::string(60, ' ') << "\r";

    for (const auto &table : summary.tables)
        std::cout << table.name << '\t' << table.rows << '\n';
    for (const auto &table : summary.addedTables)
        std::cout << "added the empty table " << table << '\n';
    for (const auto &column : summary.addedColumns)
        std::cout << "added the empty column " << column << '\n';
    std::cout << summary.tables.size() << " tables, " << summary.rows << " rows converted into " << out.string()
              << '\n';
    if (inPlace)
        std::cout << "the original is kept as " << summary.backup.string() << '\n';
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

} // namespace tavrin::tools
