#pragma once
// The commands of tavrin-catalogue. Each lives in a file of its own
// (command_<name>.cpp) and is listed once in commands.cpp.

#include "tools/cli/arguments.h"

#include <vector>

namespace tavrin::tools {

struct Command {
    const char *name;
    const char *usage;   // the synopsis line after "tavrin-catalogue "
    const char *help;    // what it does, indented lines
    std::vector<std::string> options;
    std::vector<std::string> flags;
    int (*run)(const Arguments &args);
    bool hidden = false; // used by the program itself, not listed
};

const std::vector<Command> &commands();
// The usage text of every listed command.
std::string usageText();

int runGenerate(const Arguments &args);
int runTree(const Arguments &args);
int runTreeShow(const Arguments &args);
int runDump(const Arguments &args);
int runExport(const Arguments &args);
int runClear(const Arguments &args);
int runSelect(const Arguments &args);
int runRelease(const Arguments &args);
int runStats(const Arguments &args);
int runConvert(const Arguments &args);
int runImportHoldings(const Arguments &args);
int runMerge(const Arguments &args);
int runPush(const Arguments &args);
int runPull(const Arguments &args);
Command searchCommand();
Command searchIndexCommand();
Command importOfferCommand();
Command duplicatesCommand();
Command pickDuplicatesCommand();
Command budgetCommand();

} // namespace tavrin::tools
