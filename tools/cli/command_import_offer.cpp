#include "tools/cli/commands.h"

#include "catalogue/catalogue_database.h"
#include "core/program_dir.h"
#include "core/settings.h"
#include "db/database.h"
#include "offerimport/offer_import.h"
#include "offers/offer_error.h"
#include "results/own_files.h"
#include "tools/access_template_data.h"
#include "tools/demo_generator.h"
#include "tools/help_page.h"

#include <iostream>
#include <stdexcept>

namespace tavrin::tools {
namespace {

int runImportOffer(const Arguments &args)
{
    if (args.positional.size() < 2)
        throw UsageError("import-offer needs OUTDIR and at least one OFFER");
    offerimport::ImportRequest request;
    request.outDir = args.positional[0];
    for (std::size_t i = 1; i < args.positional.size(); ++i)
        request.offers.push_back(QString::fromStdString(args.positional[i]));
    if (const auto map = args.option("columns")) {
        try {
            request.columns = offers::ColumnMap::parse(QString::fromStdString(*map));
        } catch (const offers::OfferError &e) {
            throw UsageError("--columns: " + e.message().toStdString());
        }
    }

    std::vector<std::filesystem::path> catalogues;
    if (const auto categories = args.option("categories")) {
        const std::filesystem::path file = std::filesystem::absolute(*categories);
        db::Connection connection(catalogueDatabase(file, databasePassword(args, settingsBeside(file))));
        request.captions = offerimport::readClassCaptions(connection);
        connection.close();
        catalogues.push_back(file);
    }

    request.password = givenPassword(args).value_or(Settings::load(programDirectory()).password);
    if (request.password.empty())
        throw std::runtime_error("No catalogue password: give one with --password-stdin or TAVRIN_PASSWORD, or set "
                                 "Password in " +
                                 (programDirectory() / kSettingsFileName).string() + ".");
    request.companions.settings = Settings::fileText(request.password);
    request.companions.yearsIni = yearsIniText();
    request.companions.helpPage = std::string(helpPageHtml());
    request.companions.accessResultTemplate = std::string(accessResultTemplateBytes());

    // The files of the new directory may be written there, but never
    // through one of them into another file the program uses.
    const auto own = results::companionOwnFiles(catalogues, {request.outDir});
    for (const char *name : {kCatalogueFileName, kTreeFileName,
                             kYearsFileName, kResultTemplateFileName,
                             kAccessResultTemplateFileName, kHelpFileName,
                             kSettingsFileName, offerimport::kRejectFileName}) {
        const std::filesystem::path file = request.outDir / name;
        if (const auto refusal = results::ownFileRefusal(file, own, file))
            throw std::runtime_error(*refusal);
    }

    const offerimport::ImportSummary summary = offerimport::importOffers(request);
    std::cout << "file\tread\timported\trejected\tduplicates\n";
    auto line = [](const QString &name, const offerimport::FileReport &r) {
        std::cout << name.toStdString() << '\t' << r.read << '\t' << r.imported << '\t' << r.rejected << '\t'
                  << r.duplicates << '\n';
    };
    for (const auto &file : summary.files)
        line(file.file, file);
    line(QStringLiteral("total"), summary.total());
    std::cout << "categories\t" << summary.categories << '\n';
    std::cout << "rejects\t" << summary.rejectFile.string() << '\n';
    std::cout << "catalogue\t" << summary.catalogue.string() << '\n';
    std::cout.flush();
    for (const auto &file : summary.files)
        for (const QString &problem : file.problems)
            std::cerr << "tavrin-catalogue: " << file.file.toStdString() << ": " << problem.toStdString() << '\n';
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

} // namespace

Command importOfferCommand()
{
    std::vector<std::string> options = {"categories", "columns"};
    options.insert(options.end(), kPasswordOptions.begin(), kPasswordOptions.end());
    return {"import-offer",
            "import-offer [--categories CATALOGUE] [--columns MAP] [--password P | --password-stdin] OUTDIR "
            "OFFER...",
            "makes the vendors' offers OFFER (.xlsx, .xls, CSV or CNMARC ISO 2709\n"
            "files, every worksheet of a workbook) into a catalogue directory OUTDIR\n"
            "(made when missing; refused when it holds a class.mdb): class.mdb, its\n"
            "tree file testlevel.bin, years.ini, sr.mdb, sr-access.mdb, help.html and\n"
            "tavrin.ini with the password (default: the one in tavrin.ini beside this\n"
            "tool), which tavrin --data OUTDIR opens. A book goes into the collection\n"
            "of its class number's first letter. Rows without title or class number,\n"
            "class numbers outside the 22 basic classes, broken records and books an\n"
            "offer gave before (same ISBN, or same title, author and publisher) are\n"
            "written to OUTDIR/导入退回记录.txt (file, row or record, reason, record).\n"
            "Prints per file the items read, imported, rejected and the duplicates\n"
            "among them, then the totals, the categories, the reject file and the\n"
            "catalogue. --categories takes the captions of the categories from a\n"
            "catalogue's 分类表 (else the class number is the caption); --columns\n"
            "names columns a list calls otherwise, such as \"书名=图书名称,定价=码洋\".",
            options, kPasswordFlags, runImportOffer};
}

} // namespace tavrin::tools
