#include "tools/cli/commands.h"

namespace tavrin::tools {
namespace {

std::vector<std::string> withPassword(std::vector<std::string> options)
{
    options.insert(options.end(), kPasswordOptions.begin(), kPasswordOptions.end());
    return options;
}

} // namespace

const std::vector<Command> &commands()
{
    static const std::vector<Command> list = {
        {"generate", "generate --books N [--seed S] [--password P | --password-stdin] --out DIR",
         "writes a demo catalogue of N books with the files that go beside the\n"
         "program (class.mdb, testlevel.bin, years.ini, sr.mdb, help.html,\n"
         "tavrin.ini) into DIR; the same seed (default 1) gives the same books.\n"
         "The password defaults to the one in tavrin.ini beside this tool.",
         withPassword({"books", "seed", "out"}), kPasswordFlags, runGenerate},
        {"tree", "tree [--password P | --password-stdin] CATALOGUE OUT",
         "writes the category tree file OUT from a catalogue's 分类表.", kPasswordOptions, kPasswordFlags, runTree},
        {"tree-show", "tree-show FILE",
         "prints a tree file, one node a line: two spaces per depth, then\n"
         "level, class number, table and caption separated by tabs.",
         {}, {}, runTreeShow},
        {"dump", "dump [--password P | --password-stdin] DATABASE TABLE",
         "prints a table as tab-separated UTF-8 text with a header line;\n"
         "tabs, line breaks and backslashes in values print as \\t \\n \\r \\\\.",
         kPasswordOptions, kPasswordFlags, runDump},
        {"export", "export [--password P | --password-stdin] CATALOGUE OUTFILE",
         "writes the selected books of the catalogue to OUTFILE, a text (.txt),\n"
         "tab (.xls) or database (.mdb) result, and prints how many.",
         kPasswordOptions, kPasswordFlags, runExport},
        searchCommand(),
    };
    return list;
}

std::string usageText()
{
    std::string text;
    for (const Command &c : commands()) {
        if (c.hidden)
            continue;
        text += (text.empty() ? "usage: tavrin-catalogue " : "       tavrin-catalogue ") + std::string(c.usage) + "\n";
    }
    text += "\n";
    for (const Command &c : commands()) {
        if (c.hidden)
            continue;
        std::string help = c.help;
        std::string indented;
        for (std::size_t start = 0; start < help.size();) {
            const auto end = help.find('\n', start);
            indented += "    " + help.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
            start = end == std::string::npos ? help.size() : end + 1;
        }
        text += std::string(c.name) + "\n" + indented;
    }
    text += "\nCommands that open a database take the catalogue password from\n"
            "--password-stdin (the first line of standard input), else the environment\n"
            "variable TAVRIN_PASSWORD, else --password (visible to other users in the\n"
            "process list: prefer the other two), else the tavrin.ini beside the database.\n";
    return text;
}

} // namespace tavrin::tools
