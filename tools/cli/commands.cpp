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
         "program (class.mdb, testlevel.bin, years.ini, sr.mdb, sr-access.mdb,\n"
         "help.html, tavrin.ini) into DIR; the same seed (default 1) gives the\n"
         "same books.\n"
         "The password defaults to the one in tavrin.ini beside this tool.",
         withPassword({"books", "seed", "out"}), kPasswordFlags, runGenerate},
        {"tree", "tree [--password P | --password-stdin] CATALOGUE OUT",
         "writes the category tree file OUT from a catalogue's 分类表. CATALOGUE\n"
         "may be a catalogue on a PostgreSQL server, as for select.",
         kPasswordOptions, kPasswordFlags, runTree},
        {"tree-show", "tree-show FILE",
         "prints a tree file, one node a line: two spaces per depth, then\n"
         "level, class number, table and caption separated by tabs.",
         {}, {}, runTreeShow},
        {"dump", "dump [--password P | --password-stdin] DATABASE TABLE",
         "prints a table as tab-separated UTF-8 text with a header line;\n"
         "tabs, line breaks and backslashes in values print as \\t \\n \\r \\\\.\n"
         "DATABASE may be a catalogue on a PostgreSQL server, as for select.",
         kPasswordOptions, kPasswordFlags, runDump},
        {"export", "export [--password P | --password-stdin] CATALOGUE OUTFILE",
         "writes the selected books of the catalogue to OUTFILE, a text (.txt),\n"
         "tab (.xls), database (.mdb) or Excel (.xlsx) result, and prints how many.\n"
         "CATALOGUE may be a catalogue on a PostgreSQL server, as for select.",
         kPasswordOptions, kPasswordFlags, runExport},
        {"clear", "clear [--password P | --password-stdin] CATALOGUE",
         "releases every selected book of the collections worked on, as the\n"
         "window's clearing does, and prints the books released per collection\n"
         "(table, TAB, number); a collection that cannot be cleared keeps its\n"
         "selections and flag, is named on stderr, and the exit status is 1.\n"
         "CATALOGUE may be a catalogue on a PostgreSQL server, as for select.",
         kPasswordOptions, kPasswordFlags, runClear},
        {"select", "select [--password P | --password-stdin] CATALOGUE TABLE KX号...",
         "selects the books of the collection TABLE with the given book numbers,\n"
         "with the collection's flag, in one transaction, as the windows select;\n"
         "prints each book whose flag really changed (table, TAB, KX号), then\n"
         "\"changed N\". CATALOGUE may be a catalogue on a PostgreSQL server: a\n"
         "connection string (service=tavrin, host=... dbname=...) or a\n"
         "postgresql:// URI.",
         kPasswordOptions, kPasswordFlags, runSelect},
        {"release", "release [--password P | --password-stdin] CATALOGUE TABLE KX号...",
         "releases those books the same way and prints the books released, then\n"
         "\"changed N\".",
         kPasswordOptions, kPasswordFlags, runRelease},
        {"stats", "stats [--password P | --password-stdin] CATALOGUE TABLE CLASSNO",
         "prints the books of the category CLASSNO of the collection TABLE per\n"
         "publication-year interval, one line per sub-category, \"其他\" and the\n"
         "total, as tab-separated UTF-8 text with a header line. CATALOGUE may\n"
         "be a catalogue on a PostgreSQL server, as for select.",
         kPasswordOptions, kPasswordFlags, runStats},
        {"convert", "convert [--password P | --password-stdin] ACCESS OUT",
         "converts the Access catalogue ACCESS into the program's own catalogue\n"
         "OUT, which must not exist (every table and row, the indexes, the\n"
         "password of OUT's tavrin.ini unless given), and prints the tables and\n"
         "rows converted. OUT the same file as ACCESS converts it in place and\n"
         "keeps the original beside it as NAME-access-YYYYMMDD-hhmmss.mdb.",
         kPasswordOptions, kPasswordFlags, runConvert},
        {"import-holdings", "import-holdings [--password P | --password-stdin] CATALOGUE HOLDINGS",
         "deletes from the catalogue the books whose KX号 stands in the 学校馆藏 of\n"
         "HOLDINGS (an Access or SQLite file), after a dated backup beside the\n"
         "catalogue (none when no book is held); prints per collection the books\n"
         "deleted and how many of them were selected, then the total and the\n"
         "backup (or -). CATALOGUE may be a catalogue on a PostgreSQL server: no\n"
         "backup is made there, and every collection is deleted from in one\n"
         "transaction, so that a failure deletes nothing.",
         kPasswordOptions, kPasswordFlags, runImportHoldings},
        {"merge", "merge [--template FILE] [--password P | --password-stdin] OUT IN...",
         "merges the result files IN (.txt, .xls, .mdb, .xlsx in any letter case;\n"
         "others are passed over and named on stderr) into OUT, whose extension\n"
         "gives its kind, each book number once (the last one read wins), and prints\n"
         "the records read and written. OUT is replaced when complete; a\n"
         "database OUT is made from --template (default: sr.mdb beside this tool).",
         withPassword({"template"}), kPasswordFlags, runMerge},
        searchCommand(),
        searchIndexCommand(),
        importOfferCommand(),
        {"push", "push [--password P | --password-stdin] CATALOGUE CONNINFO",
         "copies the catalogue (every book with its selected flag, 图书馆表, 分类表,\n"
         "the password gate, 学校馆藏 when there) into the empty PostgreSQL\n"
         "database CONNINFO (a libpq connection string, URI or \"service=NAME\"),\n"
         "in one transaction, and prints the rows per table. Give the server's\n"
         "password through ~/.pgpass, PGPASSFILE or PGPASSWORD, not in CONNINFO.",
         kPasswordOptions, kPasswordFlags, runPush},
        {"pull", "pull CONNINFO FILE",
         "writes the catalogue of the PostgreSQL database CONNINFO into the new\n"
         "SQLite catalogue FILE (refused when it exists), read as of one moment,\n"
         "and prints the rows per table.",
         {}, {}, runPull},
        duplicatesCommand(),
        pickDuplicatesCommand(),
        budgetCommand(),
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
    text += "\nNo command writes over a file the program uses (the catalogue, the result\n"
            "templates, tavrin.ini, ...) of this tool's directory or of a catalogue's.\n";
    text += "\nCommands that open a database take the catalogue password from\n"
            "--password-stdin (the first line of standard input), else the environment\n"
            "variable TAVRIN_PASSWORD, else --password (visible to other users in the\n"
            "process list: prefer the other two), else the tavrin.ini beside the database.\n";
    return text;
}

} // namespace tavrin::tools
