#include "tools/cli/commands.h"

#include "catalogue/catalogue_database.h"
#include "catalogue/collections.h"
#include "db/database.h"
#include "search/result_rows.h"
#include "search/search_batch.h"
#include "search/search_index.h"
#include "textindex/server_grams.h"
#include "tools/table_dump.h"
#include "transfer/server_schema.h"

#include <chrono>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

namespace tavrin::tools {
namespace {

FlagFilter filterOf(const std::string &text)
{
    if (text == "all")
        return FlagFilter::All;
    if (text == "unselected")
        return FlagFilter::Unselected;
    if (text == "selected")
        return FlagFilter::Selected;
    throw UsageError("--filter takes all, unselected or selected, not '" + text + "'");
}

search::SearchCondition conditionOf(const Arguments &args)
{
    search::SearchCondition condition;
    condition.scope = args.option("scope").value_or("");
    if (args.option("scope") && !isCollectionTable(condition.scope))
        throw UsageError("--scope takes one of the 22 collection tables, not '" + condition.scope + "'");
    const std::string field = args.option("field").value_or(search::kFieldTexts[0]);
    const auto parsed = search::fieldFromText(field);
    if (!parsed)
        throw UsageError("--field takes 书名 or 作者, not '" + field + "'");
    condition.field = *parsed;
    condition.op = args.flag("not") ? search::SearchOperator::NotContains : search::SearchOperator::Contains;
    condition.filter = filterOf(args.option("filter").value_or("all"));
    condition.keyword = args.positional[1];
    return condition;
}

int runSearch(const Arguments &args)
{
    if (args.positional.size() != 2)
        throw UsageError("search needs CATALOGUE and KEYWORD");
    const search::SearchCondition condition = conditionOf(args);
    if (const auto problem = search::inputProblem(condition))
        throw std::runtime_error(*problem);
    db::Connection connection(catalogueArgument(args, args.positional[0]));
    connection.open();
    // The text index answers the search when it describes the catalogue as
    // the search reads it (on a server, the gram index wherever its triggers
    // keep it); else the search scans. Nothing is built here (search-index
    // does that).
    std::optional<search::SearchSnapshot> snapshot;
    if (!connection.isAccessSnapshot() && textindex::answers(condition.keyword))
        snapshot.emplace(connection);

    std::vector<search::SearchBatch> batches;
    std::int64_t found = 0;
    std::int64_t selected = 0;
    std::string failures;
    search::runSearch(connection, condition, 0, {}, [&](search::SearchBatch &&batch) {
        if (batch.failed)
            failures += batch.table + ": " + batch.error + "\n";
        found += static_cast<std::int64_t>(batch.rowids.size());
        for (const bool s : batch.selected)
            selected += s ? 1 : 0;
        batches.push_back(std::move(batch));
    });

    std::cout << "found\t" << found << "\tselected\t" << selected << '\n';
    search::ResultRowReader reader(connection);
    for (const search::SearchBatch &batch : batches) {
        for (const std::int64_t rowid : batch.rowids) {
            const search::ResultText row = reader.read(batch.table, rowid);
            for (const std::string *field : {&batch.table, &row.bookNumber, &row.classNumber, &row.title, &row.author,
                                             &row.published, &row.flag}) {
                if (field != &batch.table)
                    std::cout.put('\t');
                writeField(std::cout, *field);
            }
            std::cout.put('\n');
        }
    }
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    if (!failures.empty())
        throw std::runtime_error("some collections could not be searched:\n" + failures);
    return 0;
}

const char *stateText(textindex::IndexState state)
{
    switch (state) {
    case textindex::IndexState::Missing:
        return "missing";
    case textindex::IndexState::Stale:
        return "stale";
    case textindex::IndexState::Ready:
        break;
    }
    return "ready";
}

std::string millisecondsSince(std::chrono::steady_clock::time_point start)
{
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    std::ostringstream out;
    out << std::fixed << std::setprecision(0) << ms.count() << " ms";
    return out.str();
}

// On a server: the schema's steps (a catalogue pushed by an older program
// gets its gram index there), then the gram index made again when a
// collection table lacks its triggers.
int runServerSearchIndex(const Arguments &args, db::Connection &connection)
{
    const auto start = std::chrono::steady_clock::now();
    const textindex::IndexState found = textindex::serverGramState(connection);
    std::cout << "found\t" << stateText(found) << '\n';
    std::cout.flush();
    if (found != textindex::IndexState::Ready) {
        // The connection above has passed the catalogue's password gate.
        pg::PgConnection server(args.positional[0]);
        transfer::upgradeServerSchema(server);
        if (textindex::serverGramState(connection) != textindex::IndexState::Ready)
            textindex::buildServerGrams(connection);
    }
    std::cout << (found == textindex::IndexState::Ready ? "kept" : "built") << '\t' << textindex::kServerGramTable
              << '\t' << millisecondsSince(start) << '\n';
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

int runSearchIndex(const Arguments &args)
{
    if (args.positional.size() != 1)
        throw UsageError("search-index needs CATALOGUE");
    db::Connection connection(catalogueArgument(args, args.positional[0]));
    connection.open();
    if (connection.engine() == db::Engine::Postgres)
        return runServerSearchIndex(args, connection);
    const std::filesystem::path catalogue = connection.settings().file;
    if (connection.isAccessSnapshot())
        throw std::runtime_error("an Access file has no text index: convert it first");

    const auto start = std::chrono::steady_clock::now();
    const search::IndexReport report = search::makeIndexReady(connection);
    std::cout << "found\t" << stateText(report.found) << '\n';
    std::cout.flush();
    switch (report.outcome) {
    case search::IndexOutcome::Ready:
        std::cout << (report.built ? "built" : "kept") << '\t' << textindex::indexPathFor(catalogue).string() << '\t'
                  << millisecondsSince(start) << '\n';
        std::cout.flush();
        if (!std::cout)
            throw std::runtime_error("cannot write the output");
        return 0;
    case search::IndexOutcome::InUse:
        throw std::runtime_error("the text index could not be replaced: another program has it open; try again "
                                 "when it has closed the catalogue");
    case search::IndexOutcome::Cancelled:
        throw std::runtime_error("the build of the text index was stopped");
    case search::IndexOutcome::Failed:
        break;
    }
    throw std::runtime_error("the text index could not be built: " + report.error);
}

} // namespace

Command searchCommand()
{
    std::vector<std::string> options = {"scope", "field", "filter"};
    options.insert(options.end(), kPasswordOptions.begin(), kPasswordOptions.end());
    std::vector<std::string> flags = {"not"};
    flags.insert(flags.end(), kPasswordFlags.begin(), kPasswordFlags.end());
    return {"search",
            "search [--password P | --password-stdin] CATALOGUE [--scope TABLE] [--field 书名|作者] [--not] "
            "[--filter all|unselected|selected] KEYWORD",
            "searches the catalogue like the search window: one collection table\n"
            "(--scope) or all 22 in search order, the title (default) or the author\n"
            "containing the keyword (or, with --not, not containing it; a book\n"
            "whose field is empty is found by neither), \"%\" and \"_\" in the keyword\n"
            "matching any text and any one character. Prints the found and selected\n"
            "counts, then one book a line: table, KX号, 分类号, 书名, 作者, 出版日期,\n"
            "selected flag, tab-separated (escaped as dump does). The text index\n"
            "(CATALOGUE.search) answers when it describes the catalogue and the\n"
            "keyword has no \"%\" or \"_\"; otherwise every title is scanned.\n"
            "CATALOGUE may be a server's connection string: its gram index answers.",
            std::move(options), std::move(flags), runSearch};
}

Command searchIndexCommand()
{
    return {"search-index",
            "search-index [--password P | --password-stdin] CATALOGUE",
            "checks the text index of the catalogue (CATALOGUE.search), builds it\n"
            "when it is missing or no longer describes the catalogue, and prints\n"
            "what it found (missing, stale, ready), then \"built\" or \"kept\", the\n"
            "index file and the time taken, tab-separated. Exit status 1 when the\n"
            "index cannot be made ready (another program has the old one open).\n"
            "On a server's catalogue (a connection string) it brings the schema up\n"
            "to date and makes the gram index tavrin_grams where it is missing or\n"
            "a collection table lacks its triggers.",
            kPasswordOptions, kPasswordFlags, runSearchIndex};
}

} // namespace tavrin::tools
