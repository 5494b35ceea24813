#include "tools/cli/commands.h"

#include "catalogue/collections.h"
#include "catalogue/database.h"
#include "search/result_rows.h"
#include "search/search_batch.h"
#include "tools/table_dump.h"

#include <iostream>

namespace tavrin::tools {
namespace {

search::SearchFilter filterOf(const std::string &text)
{
    if (text == "all")
        return search::SearchFilter::All;
    if (text == "unselected")
        return search::SearchFilter::Unselected;
    if (text == "selected")
        return search::SearchFilter::Selected;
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
    const std::filesystem::path catalogue = std::filesystem::absolute(args.positional[0]);
    db::Connection connection(db::catalogueConnectionString(catalogue, databasePassword(args, catalogue)));
    connection.open();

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
            "selected flag, tab-separated (escaped as dump does).",
            std::move(options), std::move(flags), runSearch};
}

} // namespace tavrin::tools
