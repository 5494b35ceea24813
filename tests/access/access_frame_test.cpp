// The stream between the Access reading program and the program: what is
// written reads back the same, and every stream cut short or announcing too
// much is a FrameError.

#include "access/access_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace tavrin::access;
using frame::Decoder;
using frame::Encoder;
using frame::FrameError;

namespace {

struct FileClose {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// The bytes an encoder writes.
template <class Write>
std::string encoded(Write &&write)
{
    std::unique_ptr<std::FILE, FileClose> file(std::tmpfile());
    Encoder encoder(file.get());
    write(encoder);
    std::string bytes(static_cast<std::size_t>(std::ftell(file.get())), '\0');
    std::rewind(file.get());
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    return bytes;
}

// A decoder over bytes, handed out a few at a time as a pipe would.
Decoder decoderOf(const std::string &bytes)
{
    auto position = std::make_shared<std::size_t>(0);
    return Decoder([bytes, position](char *buffer, std::size_t size) {
        const std::size_t n = std::min({size, bytes.size() - *position, std::size_t(7)});
        bytes.copy(buffer, n, *position);
        *position += n;
        return n;
    });
}

Table decodeTable(const std::string &bytes)
{
    Decoder decoder = decoderOf(bytes);
    Table table;
    table.columns = decoder.columns();
    for (Row row; decoder.row(row);)
        table.rows.push_back(row);
    decoder.finish();
    return table;
}

const Table kTable = {
    {{"KX号", false}, {"编号", true}, {"书名", false}},
    {
        {"KX100000", "1", "诗词选集"},
        {std::nullopt, "2", ""},
        {"KX100002", std::nullopt, std::string("a\0b\tc\n", 6)},
        {"KX100003", "4", std::string(3 << 20, 'x')}, // larger than the decoder's buffer
    },
};

std::string tableBytes()
{
    return encoded([](Encoder &e) {
        e.columns(kTable.columns);
        for (const Row &row : kTable.rows)
            e.row(row);
        e.end();
    });
}

} // namespace

TEST(AccessFrame, TablesAndTableListsReadBackAsWritten)
{
    const Table table = decodeTable(tableBytes());
    ASSERT_EQ(table.columns.size(), kTable.columns.size());
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        EXPECT_EQ(table.columns[i].name, kTable.columns[i].name);
        EXPECT_EQ(table.columns[i].integer, kTable.columns[i].integer);
    }
    EXPECT_EQ(table.rows, kTable.rows);

    const std::vector<std::string> names = {"学校馆藏", "", "挑书结果"};
    Decoder decoder = decoderOf(encoded([&](Encoder &e) { e.tableList(names); }));
    EXPECT_EQ(decoder.tableList(), names);
    EXPECT_NO_THROW(decoder.finish());
}

TEST(AccessFrame, EveryStreamCutShortIsAFrameError)
{
    const std::string whole = tableBytes();
    // Every cut in the small rows, and a few inside the large value.
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n < 160; ++n)
        cuts.push_back(n);
    for (std::size_t n : {std::size_t(200000), whole.size() - 2, whole.size() - 1})
        cuts.push_back(n);
    for (std::size_t cut : cuts)
        EXPECT_THROW(decodeTable(whole.substr(0, cut)), FrameError) << cut;
    EXPECT_THROW(decodeTable(whole + "R"), FrameError);
}

TEST(AccessFrame, CountsAndSizesBeyondTheLimitsAreRefusedBeforeAllocating)
{
    const std::string huge("\xff\xff\xff\x7f", 4);
    const std::string cases[] = {
        "TAF1C" + huge,                                                      // columns
        std::string("TAF1C\x01\x00\x00\x00\x00", 10) + huge,                 // a column name
        std::string("TAF1C\x00\x00\x00\x00R", 10),                           // a row of no columns, then nothing
        "TAF1L" + huge,                                                      // tables
        "XAF1L",                                                             // not this layout
        std::string("TAF1C\x01\x00\x00\x00\x07\x00\x00\x00\x00", 13),        // a column of an unknown kind
    };
    for (const std::string &bytes : cases) {
        EXPECT_THROW(decodeTable(bytes), FrameError);
        EXPECT_THROW(decoderOf(bytes).tableList(), FrameError);
    }
}
