#include "tools/cli/commands.h"

#include "core/logs.h"
#include "core/program_dir.h"
#include "core/settings.h"
#include "merge/merge_job.h"
#include "results/own_files.h"
#include "results/result_kind.h"

#include <iostream>
#include <stdexcept>

namespace tavrin::tools {

int runMerge(const Arguments &args)
{
    if (args.positional.size() < 2)
        throw UsageError("merge needs OUT and at least one IN");
    const std::filesystem::path out = std::filesystem::absolute(args.positional[0]);
    const auto kind = results::kindOfFile(out);
    if (!kind)
        throw UsageError("OUT must end in .txt, .xls or .mdb (in any letter case)");

    const std::filesystem::path own = programDirectory();
    const Settings settings = Settings::load(own);
    merge::MergeRequest request;
    for (std::size_t i = 1; i < args.positional.size(); ++i)
        request.inputs.push_back(std::filesystem::absolute(args.positional[i]));
    request.outputKind = *kind;
    request.output = out;
    request.templateFile =
        std::filesystem::absolute(args.option("template").value_or(settings.resultTemplatePath(own).string()));
    request.password = givenPassword(args).value_or(settings.password);
    request.logs = Logs(settings.logDirectory);
    // The program's own files, as the merge window refuses them, and the
    // template the output is made from.
    request.protectedFiles = results::companionOwnFiles();
    request.protectedFiles.push_back(request.templateFile);

    merge::MergeObserver quiet;
    const merge::MergeOutcome outcome = merge::runMerge(request, quiet);
    for (const auto &input : outcome.passedOver)
        std::cerr << "passed over (its name gives no result kind): " << input.string() << '\n';
    if (outcome.status != merge::MergeOutcome::Status::Done)
        throw std::runtime_error(outcome.errorText);
    std::cout << "records read: " << outcome.recordsRead << '\n'
              << "records written: " << outcome.recordsWritten << '\n';
    return 0;
}

} // namespace tavrin::tools
