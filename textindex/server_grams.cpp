#include "textindex/server_grams.h"

#include "catalogue/schema.h"
#include "catalogue/table_names.h"
#include "db/dialect.h"

#include <algorithm>
#include <map>
#include <span>

namespace tavrin::textindex {
namespace {

constexpr int kBlockBits = 10;
constexpr std::size_t kCharacterEntry = 2; // the row id's last bits
constexpr std::size_t kPairEntry = 6;      // and where the pair stands
constexpr std::uint32_t kFarPosition = 0x80000000u;

// The trigger names on each collection table.
const char *const kTriggers[] = {"tavrin_grams_insert", "tavrin_grams_delete", "tavrin_grams_update",
                                 "tavrin_grams_truncate"};

// The functions, the table and the triggers' functions. Every function is
// made anew, so that running the script again leaves the same objects. The
// text of a field is read as the server's LIKE reads it once lower() under
// "C" has folded its ASCII letters: character by character. Functions that
// return rows are plain SQL without STRICT, so that the server inlines them
// into the statements that call them.
constexpr const char *kFunctions = R"sql(
set local work_mem = '256MB';
drop function if exists tavrin_grams_inserted() cascade;
drop function if exists tavrin_grams_deleted() cascade;
drop function if exists tavrin_grams_updated() cascade;
drop function if exists tavrin_grams_truncated() cascade;
drop function if exists tavrin_grams_add(smallint, bigint[], text[], text[]);
drop function if exists tavrin_grams_remove(smallint, bigint[], text[], text[]);
drop table if exists tavrin_grams;
drop function if exists tavrin_book_grams(bigint[], text[], text[]);
drop function if exists tavrin_text_grams(text);
drop function if exists tavrin_grams_merged(bytea, bytea, integer);
drop function if exists tavrin_grams_without(bytea, bytea, integer);
drop function if exists tavrin_grams_entries(bytea, integer);

-- Each character and each pair of a text once, a pair with the positions
-- where it starts (bit i: the i-th character, from 0; bit 31: the 31st or later).
create function tavrin_text_grams(t text) returns table (gram text, positions integer)
language sql immutable parallel safe as $$
  select g, bit_or(p) from (
    select substr(l, i, 1) as g, 0 as p
      from (select lower(t collate "C") as l) as s, generate_series(1, length(l)) as i
    union all
    select substr(l, i, 2), case when i <= 31 then 1 << (i - 1) else x'80000000'::integer end
      from (select lower(t collate "C") as l) as s, generate_series(1, length(l) - 1) as i
  ) as grams group by g
$$;

-- The gram table's rows for a set of books given in row id order: by field,
-- gram and block, the books' row ids (their last ten bits, two bytes each),
-- then for a pair where it stands in each (four bytes each), both in the
-- order given.
create function tavrin_book_grams(ids bigint[], titles text[], authors text[])
returns table (field smallint, gram text, block bigint, books bytea)
language sql immutable parallel safe as $$
  select g.field, g.gram, b.id >> 10,
         string_agg(substr(int4send((b.id & 1023)::integer), 3, 2), ''::bytea)
         || string_agg(case when length(g.gram) > 1 then int4send(g.positions) else ''::bytea end, ''::bytea)
  from unnest(ids, titles, authors) as b(id, title, author)
  cross join lateral (select 1::smallint, t.gram, t.positions from tavrin_text_grams(b.title) as t
                      union all
                      select 2::smallint, t.gram, t.positions from tavrin_text_grams(b.author) as t)
             as g(field, gram, positions)
  group by 1, 2, 3
$$;

-- The entries of books of a row: k-th book, its row id's bytes and its
-- positions' (none for a character, whose entries are two bytes wide).
create function tavrin_grams_entries(a bytea, width integer) returns table (k integer, book bytea, places bytea)
language sql immutable parallel safe as $$
  select k, substr(a, 2 * k + 1, 2), substr(a, 2 * (length(a) / width) + (width - 2) * k + 1, width - 2)
  from generate_series(0, length(a) / width - 1) as k
$$;

-- Entries b added to entries a, in row id order; b's entry wins for a book in both.
create function tavrin_grams_merged(a bytea, b bytea, width integer) returns bytea
language sql immutable parallel safe as $$
  select case when substr(a, 2 * (length(a) / width) - 1, 2) < substr(b, 1, 2)
    then substr(a, 1, 2 * (length(a) / width)) || substr(b, 1, 2 * (length(b) / width))
         || substr(a, 2 * (length(a) / width) + 1) || substr(b, 2 * (length(b) / width) + 1)
    else (select string_agg(book, ''::bytea order by book) || string_agg(places, ''::bytea order by book) from (
            select book, places from tavrin_grams_entries(a, width)
            where book not in (select book from tavrin_grams_entries(b, width))
            union all
            select book, places from tavrin_grams_entries(b, width)) as entries)
  end
$$;

-- The entries of a less those of the books of b.
create function tavrin_grams_without(a bytea, b bytea, width integer) returns bytea
language sql immutable parallel safe as $$
  select coalesce(string_agg(book, ''::bytea order by k) || string_agg(places, ''::bytea order by k), ''::bytea)
  from tavrin_grams_entries(a, width)
  where book not in (select book from tavrin_grams_entries(b, width))
$$;

create table tavrin_grams (
  field smallint not null,
  gram text collate "C" not null,
  collection smallint not null,
  block bigint not null,
  books bytea not null
);
)sql";

// The functions that write the table (made once it exists) and the
// triggers' own. The rows they write come in key order, so that writers of
// the same blocks lock them in one order.
constexpr const char *kWriters = R"sql(
alter table tavrin_grams add primary key (field, gram, collection, block);

create function tavrin_grams_add(c smallint, ids bigint[], titles text[], authors text[]) returns void
language sql as $$
  insert into tavrin_grams as t (field, gram, collection, block, books)
  select field, gram, c, block, books from tavrin_book_grams(ids, titles, authors) order by 1, 2, 4
  on conflict (field, gram, collection, block)
  do update set books = tavrin_grams_merged(t.books, excluded.books, case when length(excluded.gram) > 1 then 6 else 2 end)
$$;

create function tavrin_grams_remove(c smallint, ids bigint[], titles text[], authors text[]) returns void
language sql as $$
  delete from tavrin_grams as t using tavrin_book_grams(ids, titles, authors) as r
  where t.field = r.field and t.gram = r.gram and t.collection = c and t.block = r.block
    and tavrin_grams_without(t.books, r.books, case when length(r.gram) > 1 then 6 else 2 end) = ''::bytea;
  update tavrin_grams as t set books = tavrin_grams_without(t.books, r.books, case when length(r.gram) > 1 then 6 else 2 end)
  from tavrin_book_grams(ids, titles, authors) as r
  where t.field = r.field and t.gram = r.gram and t.collection = c and t.block = r.block;
$$;

create function tavrin_grams_inserted() returns trigger language plpgsql as $$
begin
  perform tavrin_grams_add(tg_argv[0]::smallint, array_agg(rowid order by rowid),
                           array_agg("书名" order by rowid), array_agg("作者" order by rowid)) from added;
  return null;
end $$;

create function tavrin_grams_deleted() returns trigger language plpgsql as $$
begin
  perform tavrin_grams_remove(tg_argv[0]::smallint, array_agg(rowid order by rowid),
                              array_agg("书名" order by rowid), array_agg("作者" order by rowid)) from removed;
  return null;
end $$;

create function tavrin_grams_updated() returns trigger language plpgsql as $$
begin
  perform tavrin_grams_remove(tg_argv[0]::smallint, array[old.rowid], array[old."书名"], array[old."作者"]);
  perform tavrin_grams_add(tg_argv[0]::smallint, array[new.rowid], array[new."书名"], array[new."作者"]);
  return null;
end $$;

create function tavrin_grams_truncated() returns trigger language plpgsql as $$
begin
  delete from tavrin_grams where collection = tg_argv[0]::smallint;
  return null;
end $$;
)sql";

// The books of one collection table into the gram table, in key order, so
// that the rows a search reads lie together on few pages.
std::string fillSql(const std::string &quoted, int number)
{
    return "insert into tavrin_grams (field, gram, collection, block, books)\n"
           "select g.field, g.gram, " +
           std::to_string(number) +
           ", g.block, g.books from (select array_agg(rowid order by rowid) as ids, array_agg(\"书名\" order by "
           "rowid) as titles, array_agg(\"作者\" order by rowid) as authors from " +
           quoted + ") as b, tavrin_book_grams(b.ids, b.titles, b.authors) as g order by 1, 2, 4;\n";
}

std::string triggersSql(const std::string &quoted, int number)
{
    const std::string argument = "('" + std::to_string(number) + "');\n";
    return "create trigger tavrin_grams_insert after insert on " + quoted +
           " referencing new table as added for each statement execute function tavrin_grams_inserted" + argument +
           "create trigger tavrin_grams_delete after delete on " + quoted +
           " referencing old table as removed for each statement execute function tavrin_grams_deleted" + argument +
           "create trigger tavrin_grams_update after update of \"书名\", \"作者\", rowid on " + quoted +
           " for each row when (old.\"书名\" is distinct from new.\"书名\" or old.\"作者\" is distinct from "
           "new.\"作者\" or old.rowid is distinct from new.rowid) execute function tavrin_grams_updated" +
           argument + "create trigger tavrin_grams_truncate after truncate on " + quoted +
           " for each statement execute function tavrin_grams_truncated" + argument;
}

// ---------------------------------------------------------------- the keyword

// The characters of a keyword as the server reads text once lower() under
// "C" has folded it: ASCII letters in lower case, each character whole.
// Nothing for text that is not valid UTF-8 or holds a NUL (the server holds
// no such text).
std::optional<std::vector<std::string>> serverCharacters(std::string_view keyword)
{
    std::vector<std::string> characters;
    std::size_t i = 0;
    const auto byteAt = [&](std::size_t k) { return k < keyword.size() ? static_cast<unsigned char>(keyword[k]) : 0u; };
    const auto between = [](unsigned b, unsigned low, unsigned high) { return b >= low && b <= high; };
    while (i < keyword.size()) {
        const unsigned b0 = byteAt(i);
        std::size_t length = 0;
        if (between(b0, 0x01, 0x7F))
            length = 1;
        else if (between(b0, 0xC2, 0xDF))
            length = between(byteAt(i + 1), 0x80, 0xBF) ? 2 : 0;
        else if (between(b0, 0xE0, 0xEF)) {
            const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80, high = b0 == 0xED ? 0x9F : 0xBF;
            length = between(byteAt(i + 1), low, high) && between(byteAt(i + 2), 0x80, 0xBF) ? 3 : 0;
        } else if (between(b0, 0xF0, 0xF4)) {
            const unsigned low = b0 == 0xF0 ? 0x90 : 0x80, high = b0 == 0xF4 ? 0x8F : 0xBF;
            length = between(byteAt(i + 1), low, high) && between(byteAt(i + 2), 0x80, 0xBF) &&
                             between(byteAt(i + 3), 0x80, 0xBF)
                         ? 4
                         : 0;
        }
        if (length == 0)
            return std::nullopt;
        std::string character(keyword.substr(i, length));
        if (length == 1 && b0 >= 'A' && b0 <= 'Z')
            character[0] = static_cast<char>(b0 + ('a' - 'A'));
        characters.push_back(std::move(character));
        i += length;
    }
    return characters;
}

// ---------------------------------------------------------------- the entries

std::size_t characterCount(std::string_view text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A gram's books in one collection: their row ids, ascending, and for a pair
// read with its positions, where it stands in each.
struct GramList {
    std::vector<std::int64_t> rowids;
    std::vector<std::uint32_t> positions; // parallel to rowids, or empty

    // In row id order, should the rows have come otherwise.
    void sort()
    {
        if (std::is_sorted(rowids.begin(), rowids.end()))
            return;
        std::vector<std::size_t> order(rowids.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return rowids[a] < rowids[b]; });
        std::vector<std::int64_t> ids;
        std::vector<std::uint32_t> places;
        for (const std::size_t i : order) {
            ids.push_back(rowids[i]);
            if (!positions.empty())
                places.push_back(positions[i]);
        }
        rowids = std::move(ids);
        positions = std::move(places);
    }
};

// A row's books (width: 2 for row ids alone, 6 with the positions),
// appended to the list.
void decodeBooks(std::int64_t block, std::string_view books, std::size_t width, GramList &list)
{
    if (books.size() % width != 0)
        throw db::DbError("The gram table holds a value that cannot be read.");
    const auto *bytes = reinterpret_cast<const unsigned char *>(books.data());
    const std::size_t n = books.size() / width;
    const std::uint64_t base = static_cast<std::uint64_t>(block) << kBlockBits;
    for (std::size_t k = 0; k < n; ++k)
        list.rowids.push_back(static_cast<std::int64_t>(base | (std::uint64_t{bytes[2 * k]} << 8 | bytes[2 * k + 1])));
    if (width != kPairEntry)
        return;
    for (const unsigned char *p = bytes + 2 * n; p < bytes + books.size(); p += 4)
        list.positions.push_back(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]);
}

// The entries of the grams (all of one kind) of the collections' field, by
// collection (编号) and gram, each list in row id order; a pair's without its
// positions unless asked for. One statement for all of them.
using GramLists = std::map<std::string, GramList>;
std::map<int, GramLists> gramLists(db::Connection &catalogue, const std::vector<int> &collections, Field field,
                                   const std::vector<std::string> &grams, std::size_t width)
{
    std::map<int, GramLists> lists;
    for (const int c : collections)
        for (const std::string &g : grams)
            lists[c][g];
    if (collections.empty())
        return lists;
    const bool oneGram = lists.begin()->second.size() == 1;
    // A pair's row ids are the first third of its books.
    const bool idsOfPairs = width == kCharacterEntry && characterCount(grams.front()) == 2;
    db::Prepared rows(catalogue, std::string("select collection, gram, block, ") +
                                     (idsOfPairs ? "substr(books, 1, length(books) / 3)" : "books") + " from " +
                                     kServerGramTable + " where field = ? and " +
                                     (oneGram ? std::string("gram = ?") : db::inTextList(catalogue, "gram")) + " and " +
                                     db::inNumberList(catalogue, "collection") + " order by collection, gram, block");
    rows.bind(0, static_cast<std::int64_t>(field == Field::Title ? 1 : 2));
    if (oneGram)
        rows.bind(1, grams.front());
    else
        rows.bind(1, std::get<std::string>(db::listValue(grams)));
    std::vector<std::int64_t> numbers(collections.begin(), collections.end());
    rows.bind(2, std::get<std::string>(db::listValue(std::span<const std::int64_t>(numbers))));
    rows.readBytesAsTheyAre();
    GramList *list = nullptr;
    std::int64_t listCollection = -1;
    std::string listGram;
    while (rows.step()) {
        if (!list || rows.integer(0) != listCollection || rows.text(1) != listGram) {
            listCollection = rows.integer(0);
            listGram = rows.text(1);
            const auto c = lists.find(static_cast<int>(listCollection));
            const auto g = c == lists.end() ? GramLists::iterator() : c->second.find(listGram);
            list = c == lists.end() || g == c->second.end() ? nullptr : &g->second;
            if (!list)
                continue;
        }
        decodeBooks(rows.integer(2), rows.text(3), width, *list);
    }
    for (auto &[c, byGram] : lists)
        for (auto &[gram, list] : byGram)
            list.sort();
    return lists;
}

std::string arrayLiteral(const std::vector<std::int64_t> &rowids)
{
    std::string text = "{";
    for (const std::int64_t id : rowids) {
        if (text.size() > 1)
            text += ',';
        text += std::to_string(id);
    }
    return text + "}";
}

// The books among rowids whose field holds the keyword by the scan's own
// condition, ascending.
std::vector<std::int64_t> matchedAmong(db::Connection &catalogue, std::string_view table, Field field,
                                       std::string_view keyword, const std::vector<std::int64_t> &rowids)
{
    std::vector<std::int64_t> matched;
    if (rowids.empty())
        return matched;
    db::Prepared rows(catalogue, "select rowid from " + quoteTable(table) +
                                     " where rowid = any(cast(? as bigint[])) and " +
                                     db::likeWithWildcards(catalogue.engine(),
                                                           field == Field::Title ? schema::kTitle : schema::kAuthor) +
                                     " order by rowid");
    rows.bind(0, arrayLiteral(rowids));
    rows.bind(1, "%" + std::string(keyword) + "%");
    while (rows.step())
        matched.push_back(rows.integer(0));
    return matched;
}

// A list read in row id order alongside others.
struct Cursor {
    const GramList *list;
    std::size_t at = 0;
    // Where the pair stands in the book, if the list has it; the books asked
    // for come in row id order.
    std::optional<std::uint32_t> find(std::int64_t rowid)
    {
        const std::vector<std::int64_t> &ids = list->rowids;
        while (at < ids.size() && ids[at] < rowid)
            ++at;
        if (at < ids.size() && ids[at] == rowid)
            return list->positions[at];
        return std::nullopt;
    }
};

} // namespace

std::string serverGramScript(const std::vector<std::string> &collectionTables)
{
    std::string script = kFunctions;
    std::vector<std::pair<std::string, int>> tables;
    for (const std::string &table : collectionTables) {
        const auto number = collectionNumber(table);
        if (!number)
            throw db::DbError("'" + table + "' is not a collection of the catalogue.");
        tables.emplace_back(quoteTable(table), *number);
    }
    for (const auto &[quoted, number] : tables)
        script += fillSql(quoted, number);
    script += kWriters;
    for (const auto &[quoted, number] : tables)
        script += triggersSql(quoted, number);
    script += "analyze tavrin_grams;\n";
    return script;
}

std::optional<ServerGrams> readServerGrams(db::Connection &catalogue)
{
    std::vector<std::string> names{kServerGramTable};
    for (const Collection &c : collections())
        names.emplace_back(c.table);
    std::string triggers;
    for (const char *t : kTriggers)
        triggers += std::string(triggers.empty() ? "" : ", ") + "'" + t + "'";
    db::Prepared tables(
        catalogue, "select c.relname, (select count(*) from pg_catalog.pg_trigger as t where t.tgrelid = c.oid and "
                   "t.tgname in (" + triggers + ") and t.tgenabled in ('O', 'A')) from pg_catalog.pg_class as c "
                   "where c.relkind = 'r' and c.relnamespace = (select oid from pg_catalog.pg_namespace where "
                   "nspname = current_schema()) and " + db::inTextList(catalogue, "c.relname"));
    tables.bind(0, std::get<std::string>(db::listValue(names)));
    bool gramTable = false;
    ServerGrams grams;
    while (tables.step()) {
        const std::string name(tables.text(0));
        if (name == kServerGramTable) {
            gramTable = true;
        } else if (const auto number = collectionNumber(name)) {
            const auto i = static_cast<std::size_t>(*number - 1);
            grams.present[i] = true;
            grams.kept[i] = tables.integer(1) == static_cast<std::int64_t>(std::size(kTriggers));
        }
    }
    if (!gramTable)
        return std::nullopt;
    return grams;
}

IndexState serverGramState(db::Connection &catalogue)
{
    const auto grams = readServerGrams(catalogue);
    if (!grams)
        return IndexState::Missing;
    return grams->present == grams->kept ? IndexState::Ready : IndexState::Stale;
}

void buildServerGrams(db::Connection &catalogue)
{
    db::Transaction transaction(catalogue);
    std::vector<std::string> tables;
    for (const Collection &c : collections())
        if (db::hasTable(catalogue, c.table))
            tables.emplace_back(c.table);
    catalogue.executeScript(serverGramScript(tables));
    transaction.commit();
}

bool serverGramsAnswer(std::string_view keyword) { return answers(keyword) && serverCharacters(keyword).has_value(); }

std::optional<std::map<std::string, std::vector<std::int64_t>>>
serverGramSearch(db::Connection &catalogue, const std::vector<std::string> &tables, Field field,
                 std::string_view keyword)
{
    std::vector<int> numbers;
    for (const std::string &table : tables) {
        const auto number = collectionNumber(table);
        if (!number)
            throw db::DbError("'" + table + "' is not a collection of the catalogue.");
        numbers.push_back(*number);
    }
    if (!answers(keyword))
        return std::nullopt;
    const auto characters = serverCharacters(keyword);
    if (!characters)
        return std::nullopt;
    std::map<std::string, std::vector<std::int64_t>> byTable;
    if (characters->size() <= 2) {
        // A character or a pair: its list is the answer.
        const std::string gram = characters->size() == 1 ? characters->front() : (*characters)[0] + (*characters)[1];
        auto lists = gramLists(catalogue, numbers, field, {gram}, kCharacterEntry);
        for (std::size_t i = 0; i < tables.size(); ++i)
            byTable[tables[i]] = std::move(lists.at(numbers[i]).begin()->second.rowids);
        return byTable;
    }
    // Longer: the books that hold every pair, each pair where the one before
    // it ends.
    std::vector<std::string> pairs;
    for (std::size_t j = 0; j + 1 < characters->size(); ++j)
        pairs.push_back((*characters)[j] + (*characters)[j + 1]);
    const auto lists = gramLists(catalogue, numbers, field, pairs, kPairEntry);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const GramLists &byGram = lists.at(numbers[i]);
        const auto shortest = std::min_element(byGram.begin(), byGram.end(), [](const auto &a, const auto &b) {
            return a.second.rowids.size() < b.second.rowids.size();
        });
        std::vector<Cursor> cursors;
        for (const std::string &pair : pairs)
            cursors.push_back({&byGram.at(pair)});
        std::vector<std::int64_t> &found = byTable[tables[i]];
        std::vector<std::int64_t> unsure;
        for (const std::int64_t candidate : shortest->second.rowids) {
            // Bit p: the keyword can start at character p, as far as told.
            std::uint32_t together = ~kFarPosition;
            std::optional<std::uint32_t> last;
            for (std::size_t j = 0; j < cursors.size(); ++j) {
                last = cursors[j].find(candidate);
                if (!last)
                    break;
                together &= j < 31 ? (*last & ~kFarPosition) >> j : 0;
            }
            if (!last)
                continue;
            if (together != 0)
                found.push_back(candidate);
            else if (*last & kFarPosition)
                unsure.push_back(candidate); // it may stand beyond the positions told
        }
        if (!unsure.empty()) {
            const std::vector<std::int64_t> matched = matchedAmong(catalogue, tables[i], field, keyword, unsure);
            std::vector<std::int64_t> all;
            std::merge(found.begin(), found.end(), matched.begin(), matched.end(), std::back_inserter(all));
            found = std::move(all);
        }
    }
    return byTable;
}

std::optional<std::vector<std::int64_t>> serverGramSearch(db::Connection &catalogue, std::string_view table,
                                                          Field field, std::string_view keyword)
{
    auto byTable = serverGramSearch(catalogue, std::vector<std::string>{std::string(table)}, field, keyword);
    if (!byTable)
        return std::nullopt;
    return std::move(byTable->begin()->second);
}

} // namespace tavrin::textindex
