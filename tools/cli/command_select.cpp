#include "tools/cli/commands.h"

#include "catalogue/catalogue_database.h"
#include "catalogue/collections.h"
#include "catalogue/table_names.h"
#include "db/database.h"
#include "selection/selection_ops.h"

#include <algorithm>
#include <iostream>

namespace tavrin::tools {
namespace {

// A JSON array of strings holding the texts byte for byte, for the engine's
// json_each(): one bound value however many book numbers are given.
std::string jsonArray(const std::vector<std::string> &texts)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string json = "[";
    for (const std::string &text : texts) {
        if (json.size() > 1)
            json += ',';
        json += '"';
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                json += '\\';
                json += c;
            } else if (byte < 0x20) {
                json += "\\u00";
                json += kHex[byte >> 4];
                json += kHex[byte & 0xF];
            } else {
                json += c;
            }
        }
        json += '"';
    }
    return json + "]";
}

// select and release: the books of TABLE with the given book numbers, through
// the one writer of selections; prints each book whose flag really changed.
int runSetSelected(const Arguments &args, bool select)
{
    const char *name = select ? "select" : "release";
    if (args.positional.size() < 3)
        throw UsageError(std::string(name) + " needs CATALOGUE, TABLE and at least one KX号");
    const std::filesystem::path catalogue = std::filesystem::absolute(args.positional[0]);
    const std::string &table = args.positional[1];
    if (!isCollectionTable(table))
        throw std::runtime_error("'" + table + "' is not a collection table");
    const std::vector<std::string> numbers(args.positional.begin() + 2, args.positional.end());

    db::Connection connection(catalogueDatabase(catalogue, databasePassword(args, settingsBeside(catalogue))));
    const Condition chosen{"KX号 in (select value from json_each(?))", {jsonArray(numbers)}};
    SelectionChange change = setBooksSelected(connection, table, chosen, select);
    std::sort(change.rowids.begin(), change.rowids.end());

    // The books are named after the commit; a book deleted since by another
    // program prints an empty number.
    db::Prepared number(connection, "select KX号 from " + quoteTable(table) + " where rowid = ?");
    for (const std::int64_t rowid : change.rowids) {
        number.bind(0, rowid);
        std::string text;
        if (number.step()) {
            text = std::string(number.text(0));
            number.reset();
        }
        std::cout << table << '\t' << text << '\n';
    }
    std::cout << "changed " << change.count() << '\n';
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the output");
    return 0;
}

} // namespace

int runSelect(const Arguments &args) { return runSetSelected(args, true); }

int runRelease(const Arguments &args) { return runSetSelected(args, false); }

} // namespace tavrin::tools
