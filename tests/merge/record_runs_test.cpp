#include "merge/record_runs.h"

#include "core/gbk.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

using namespace tavrin;
using namespace tavrin::merge;

namespace {

struct Record {
    std::string number;
    std::string rest;
    std::string classNumber;
};

struct Kept {
    std::string number;
    std::string rest;
    std::string classNumber;
    std::size_t records;
    bool operator==(const Kept &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Kept &k)
{
    return out << k.number << '|' << k.rest << '|' << k.classNumber << " x" << k.records;
}

// The answer of an ordered map held in memory: keyed by the GBK bytes of the
// number, each record replacing the one stored before.
std::vector<Kept> inMemoryAnswer(const std::vector<Record> &records)
{
    std::map<std::string, Kept> map;
    for (const Record &r : records) {
        Kept &k = map[toGbk(r.number)];
        k = {r.number, r.rest, r.classNumber, k.records + 1};
    }
    std::vector<Kept> out;
    for (auto &[key, k] : map)
        out.push_back(k);
    return out;
}

std::vector<Kept> kept(const RecordRuns &runs)
{
    std::vector<Kept> out;
    runs.forEachKept([&](const KeptRecord &r) {
        out.push_back({std::string(r.BookNumber), std::string(r.Rest), std::string(r.ClassNumber), r.records});
    });
    return out;
}

// Records from several inputs, one after another, as a merge reads them.
std::vector<Record> inputs(const std::vector<std::vector<Record>> &files)
{
    std::vector<Record> all;
    for (const auto &file : files)
        all.insert(all.end(), file.begin(), file.end());
    return all;
}

std::vector<Record> numbered(int count, int distinct, const std::string &tag)
{
    std::vector<Record> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"KX" + std::to_string((i * 7919) % distinct), tag + std::to_string(i), "TP" + std::to_string(i % 3)});
    return out;
}

} // namespace

// Whatever the memory allowed, the records kept are those of an ordered map
// that held everything: one per number in GBK byte order, the one read last,
// with the count of records of its number.
TEST(RecordRuns, KeptRecordsAreTheInMemoryAnswerWhateverTheRunSize)
{
    const std::string longPrefix = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const struct {
        const char *name;
        std::vector<Record> records;
    } cases[] = {
        {"no records", {}},
        {"one record", {{"KX1", "甲", "I1"}}},
        {"duplicates across runs and later wins across files",
         inputs({{{"KX2", "a.txt 1", "I1"}, {"KX1", "a.txt 2", "I1"}, {"KX2", "a.txt 3", "I2"}},
                 {{"KX3", "b.xls 1", "T"}, {"KX2", "b.xls 2", "T"}},
                 {{"KX1", "c.mdb 1", ""}, {"KX3", "c.mdb 2", ""}, {"KX2", "c.mdb 3", "Z"}}})},
        {"every record the same number", {{"9", "1", ""}, {"9", "2", ""}, {"9", "3", ""}, {"9", "4", ""}, {"9", "5", ""}}},
        {"numbers in GBK order, not UTF-8 order",
         {{"一", "d", ""}, {"啊", "c", ""}, {"", "e", ""}, {"10001", "b", ""}, {"9", "a", ""}, {"kx1", "g", ""},
          {"啊", "c2", ""}, {"KX1", "i", ""}, {"", "e2", ""}}},
        {"long numbers that begin each other",
         {{longPrefix + "1", "1", ""}, {longPrefix, "2", ""}, {longPrefix + "12", "3", ""}, {longPrefix + "1", "4", ""},
          {std::string("AB\0", 3), "5", ""}, {"AB", "6", ""}, {longPrefix, "7", ""}}},
        {"many records, many runs", inputs({numbered(700, 230, "a"), numbered(500, 300, "b"), numbered(40, 40, "c")})},
    };
    const struct {
        std::size_t runBytes;
        std::size_t mergeWidth;
    } limits[] = {{1, 2}, {64, 2}, {200, 3}, {1000, 64}, {std::size_t{32} << 20, 64}};

    for (const auto &c : cases) {
        const std::vector<Kept> expected = inMemoryAnswer(c.records);
        for (const auto &l : limits) {
            const std::string what = std::string(c.name) + ", runs of " + std::to_string(l.runBytes) + " bytes";
            test::TempDir dir;
            {
                RecordRuns runs(dir / "out.txt", {l.runBytes, l.mergeWidth});
                for (const Record &r : c.records)
                    runs.add(r.number, r.rest, r.classNumber);
                std::size_t polls = 0;
                runs.finish([&] { ++polls; });
                EXPECT_EQ(runs.recordCount(), c.records.size()) << what;
                EXPECT_EQ(kept(runs), expected) << what;
                EXPECT_EQ(kept(runs), expected) << what << ", read again";
                if (l.runBytes == 1) {
                    EXPECT_GE(runs.runsWritten(), c.records.size()) << what << ": every record its own run";
                }
                if (l.runBytes > 1000000) {
                    EXPECT_EQ(runs.runsWritten(), 0u) << what << ": all in memory";
                }
                if (runs.runsWritten() > 0) {
                    EXPECT_FALSE(std::filesystem::is_empty(dir.path())) << what;
                }
            }
            EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << what << ": the run files are gone";
        }
    }
}

// Runs go to a directory that is made only when needed and goes when the
// runs go, also when the work stops half way.
TEST(RecordRuns, TheRunFilesGoWhenTheWorkStops)
{
    test::TempDir dir;
    struct Stop {};
    {
        RecordRuns runs(dir / "x.txt", {64, 2});
        for (const Record &r : numbered(100, 50, "t"))
            runs.add(r.number, r.rest, r.classNumber);
        ASSERT_GT(runs.runsWritten(), 2u);
        EXPECT_THROW(runs.finish([] { throw Stop{}; }), Stop);
        std::size_t dirs = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_TRUE(isTemporaryFileName(entry.path().filename().string())) << entry.path();
            EXPECT_EQ(entry.path().filename().string().rfind("x.txt.part-", 0), 0u) << entry.path();
            ++dirs;
        }
        EXPECT_EQ(dirs, 1u);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // A place where no directory can be made is a failure that names it.
    RecordRuns nowhere(dir / "missing" / "x.txt", {64, 2});
    try {
        for (const Record &r : numbered(100, 50, "t"))
            nowhere.add(r.number, r.rest, r.classNumber);
        ADD_FAILURE() << "no run could be written";
    } catch (const RunFileError &e) {
        EXPECT_NE(std::string(e.what()).find((dir / "missing").string()), std::string::npos) << e.what();
    }
}
