#include "categories/tree_file.h"

#include "core/gbk.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrin {
namespace {

using namespace std::string_literals;

// ---- Composing tree file bytes by hand --------------------------------------

std::string le16(std::uint16_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string le32(std::uint32_t v)
{
    return le16(static_cast<std::uint16_t>(v & 0xFFFF)) + le16(static_cast<std::uint16_t>(v >> 16));
}

std::uint32_t u32At(const std::string &bytes, std::size_t offset)
{
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

std::uint16_t u16At(const std::string &bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                      static_cast<unsigned char>(bytes.at(offset + 1)) << 8);
}

// A chunk whose header states `size`, whatever the body's real length.
std::string chunkClaiming(std::int32_t type, std::int32_t size, const std::string &body)
{
    return le32(static_cast<std::uint32_t>(type)) + le32(static_cast<std::uint32_t>(size)) + body;
}

std::string chunk(std::int32_t type, const std::string &body)
{
    return chunkClaiming(type, static_cast<std::int32_t>(body.size()), body);
}

std::string header(std::uint16_t version, std::uint16_t unit4 = ' ')
{
    return le16(0x2045) + le16('V') + le16('T') + le16(version) + le16(unit4) + le16(0x2046);
}

std::string recordBytes(const std::string &caption)
{
    const NodeRecord r = NodeRecord::make("K8", caption, "2", "tbl");
    return std::string(r.bytes.data(), r.bytes.size());
}

std::string baseBody(std::uint32_t childCount)
{
    return le32(childCount) + le32(18) + le16(0x80) + std::string(3, '\0') + le32(0);
}

std::string baseBodyV1(std::uint32_t childCount)
{
    return le32(childCount) + le32(18) + std::string("\x80\0\0\0", 4);
}

std::string joined(const std::vector<std::string> &parts)
{
    std::string out;
    for (const auto &p : parts)
        out += p;
    return out;
}

// A well-formed version-2 node.
std::string node(const std::string &caption, const std::vector<std::string> &children = {})
{
    return chunk(1, chunk(2, baseBody(static_cast<std::uint32_t>(children.size())) + joined(children)) +
                        chunk(4, recordBytes(caption)));
}

std::string nodeV1(const std::string &caption, const std::vector<std::string> &children = {})
{
    return chunk(1, chunk(2, baseBodyV1(static_cast<std::uint32_t>(children.size())) + joined(children)) +
                        chunk(4, recordBytes(caption)));
}

std::string fileV2(std::uint32_t count, const std::vector<std::string> &nodes)
{
    return header(2) + le32(count) + joined(nodes);
}

// The tree as "caption(child child) caption"; "-" for a node without record.
std::string shape(const std::vector<TreeNode> &nodes)
{
    std::string out;
    for (const TreeNode &n : nodes) {
        if (!out.empty())
            out += ' ';
        out += n.hasRecord ? n.record.caption() : "-";
        if (!n.children.empty())
            out += '(' + shape(n.children) + ')';
    }
    return out;
}

TreeNode makeNode(const std::string &classNo, const std::string &caption, const std::string &level,
                  const std::string &table, std::vector<TreeNode> children = {}, bool expanded = false)
{
    TreeNode n;
    n.record = NodeRecord::make(classNo, caption, level, table, static_cast<std::int32_t>(caption.size()));
    n.children = std::move(children);
    if (expanded)
        n.states = TreeNode::Expanded;
    return n;
}

const std::string kNotEnough = "Unable to load tree structure, not enough data available.";
const std::string kWrongFormat = "Unable to load tree structure, the format is wrong.";
const std::string kUnknownVersion = "Unable to load tree structure, the version is unknown.";
const std::string kAnchor = "Stream data corrupt. A node's anchor chunk is missing.";
const std::string kAfterEnd = "Stream data corrupt. Unexpected data after node's end position.";

std::string loadError(std::string_view bytes)
{
    try {
        readTree(bytes);
    } catch (const TreeLoadError &e) {
        return e.what();
    }
    return "(no error)";
}

// ---- Node record ------------------------------------------------------------

TEST(NodeRecord, FieldsSitAtTheirOffsetsAsGbk)
{
    const NodeRecord r = NodeRecord::make("I247.5", "中国文学", "2", "ZW", -2);
    const std::string bytes(r.bytes.data(), r.bytes.size());
    EXPECT_EQ(bytes.substr(0, 7), std::string("I247.5\0", 7));
    EXPECT_EQ(bytes.substr(17, 9), toGbk("中国文学") + '\0');
    EXPECT_EQ(bytes.substr(277, 2), std::string("2\0", 2));
    EXPECT_EQ(bytes.substr(279, 3), std::string("ZW\0", 3));
    EXPECT_EQ(bytes.substr(348, 4), le32(0xFFFFFFFE));
    EXPECT_EQ(r.classNo(), "I247.5");
    EXPECT_EQ(r.caption(), "中国文学");
    EXPECT_EQ(r.level(), "2");
    EXPECT_EQ(r.tableName(), "ZW");
    EXPECT_EQ(r.savedFlag(), -2);
}

TEST(NodeRecord, TextsAreCutToTheirSpanAtCharacterBoundaries)
{
    struct Row {
        std::string classNo, caption, level, table;
        std::string wantClassNo, wantCaption, wantLevel, wantTable;
    };
    const std::string full17 = "ABCDEFGHIJKLMNOPQ";
    const std::string table69(69, 't');
    std::string caption130, caption131;
    for (int i = 0; i < 131; ++i)
        caption131 += "图";
    caption130 = caption131.substr(0, caption131.size() - std::string("图").size());
    const Row rows[] = {
        // Texts that fill their span exactly have no NUL and read back whole.
        {full17, caption130, "12", table69, full17, caption130, "12", table69},
        // One byte too long: ASCII is cut by a byte, a two-byte character whole.
        {full17 + "R", caption131, "123", table69 + "u", full17, caption130, "12", table69},
        {"ABCDEFGHIJKLMNOP图", "", "", "", "ABCDEFGHIJKLMNOP", "", "", ""},
        {"", "", "级", "", "", "", "级", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.classNo + " / " + row.level);
        const NodeRecord r = NodeRecord::make(row.classNo, row.caption, row.level, row.table);
        EXPECT_EQ(r.classNo(), row.wantClassNo);
        EXPECT_EQ(r.caption(), row.wantCaption);
        EXPECT_EQ(r.level(), row.wantLevel);
        EXPECT_EQ(r.tableName(), row.wantTable);
        EXPECT_EQ(r.savedFlag(), 0); // a full TableName does not run into the flag
    }
}

// ---- Writer -----------------------------------------------------------------

TEST(TreeWriter, OneNodeTreeLayout)
{
    TreeNode n = makeNode("A", "总类", "1", "ZL");
    n.states = TreeNode::Selected | TreeNode::Disabled; // not written
    n.height = 40;                                       // written as 18
    n.align = n.checkState = n.checkType = 3;            // written as 0
    const std::string bytes = writeTree({n});

    ASSERT_EQ(bytes.size(), 12u + 4 + 8 + 8 + 17 + 8 + 352);
    EXPECT_EQ(bytes.substr(0, 12), std::string("\x45\x20\x56\x00\x54\x00\x02\x00\x20\x00\x46\x20", 12));
    EXPECT_EQ(u32At(bytes, 12), 1u);           // top-level count
    EXPECT_EQ(u32At(bytes, 16), 1u);           // node chunk
    EXPECT_EQ(u32At(bytes, 20), 8u + 17 + 8 + 352);
    EXPECT_EQ(u32At(bytes, 24), 2u);           // base chunk
    EXPECT_EQ(u32At(bytes, 28), 17u);
    EXPECT_EQ(u32At(bytes, 32), 0u);           // child count
    EXPECT_EQ(u32At(bytes, 36), 18u);          // height
    EXPECT_EQ(u16At(bytes, 40), 0x80);         // visible only
    EXPECT_EQ(bytes.substr(42, 7), std::string(7, '\0')); // align, check state/type, reserved
    EXPECT_EQ(u32At(bytes, 49), 4u);           // user-data chunk
    EXPECT_EQ(u32At(bytes, 53), 352u);
    EXPECT_EQ(bytes.substr(57), std::string(n.record.bytes.data(), 352));
    EXPECT_EQ(bytes.substr(57, 2), "A\0"s);
    EXPECT_EQ(bytes.substr(57 + 17, 5), toGbk("总类") + '\0');
    EXPECT_EQ(bytes.substr(57 + 277, 2), "1\0"s);
    EXPECT_EQ(bytes.substr(57 + 279, 3), "ZL\0"s);
    EXPECT_EQ(u32At(bytes, 57 + 348), 6u); // saved flag: makeNode stores the caption's UTF-8 length
}

TEST(TreeWriter, BaseChunkCoversChildrenAndStateBitsFollowTheNode)
{
    const std::size_t leafChunk = 8 + 8 + 17 + 8 + 352;
    struct Row {
        const char *name;
        TreeNode root;
        std::uint32_t childCount;
        std::uint16_t states;
    };
    const Row rows[] = {
        {"collapsed parent", makeNode("A", "a", "1", "", {makeNode("A1", "b", "2", "")}), 1, 0xC0},
        {"expanded parent", makeNode("A", "a", "1", "", {makeNode("A1", "b", "2", ""), makeNode("A2", "c", "2", "")}, true), 2, 0xE0},
        {"expanded leaf", makeNode("A", "a", "1", "", {}, true), 0, 0xA0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = writeTree({row.root});
        const std::size_t children = row.childCount * leafChunk;
        EXPECT_EQ(u32At(bytes, 20), 8 + 17 + children + 8 + 352); // node chunk size
        EXPECT_EQ(u32At(bytes, 28), 17 + children);               // base chunk size
        EXPECT_EQ(u32At(bytes, 32), row.childCount);
        EXPECT_EQ(u16At(bytes, 40), row.states);
        EXPECT_EQ(u32At(bytes, 49 + children), 4u); // parent's record follows its children
        if (row.childCount > 0) {
            EXPECT_EQ(u16At(bytes, 49 + 24), 0x80); // child: visible, no children
        }
    }
}

TEST(TreeWriter, RoundTripKeepsTextsOrderAndStructure)
{
    const std::vector<TreeNode> tree = {
        makeNode("", "全部馆藏", "0", "",
                 {makeNode("A", "马克思主义、列宁主义", "1", "MLZ",
                           {makeNode("A1", "马克思、恩格斯著作", "2", "MLZ",
                                     {makeNode("A11", "选集、文集", "3", "MLZ")}),
                            makeNode("A2", "列宁著作", "2", "MLZ")},
                           true),
                  makeNode("I", "文学", "1", "WX", {makeNode("I2", "中国文学", "2", "WX")})},
                 true),
        makeNode("Z", "综合性图书", "1", "ZH"),
    };
    const std::vector<TreeNode> back = readTree(writeTree(tree));
    EXPECT_EQ(shape(back), "全部馆藏(马克思主义、列宁主义(马克思、恩格斯著作(选集、文集) 列宁著作) 文学(中国文学)) 综合性图书");

    // Every node's record, flags and fixed values, in order.
    std::vector<std::pair<const TreeNode *, const TreeNode *>> pending;
    for (std::size_t i = 0; i < tree.size(); ++i)
        pending.emplace_back(&tree[i], &back[i]);
    int seen = 0;
    while (!pending.empty()) {
        const auto [want, got] = pending.back();
        pending.pop_back();
        ++seen;
        SCOPED_TRACE(want->record.caption());
        EXPECT_EQ(got->record, want->record);
        EXPECT_EQ(got->record.classNo(), want->record.classNo());
        EXPECT_EQ(got->record.level(), want->record.level());
        EXPECT_EQ(got->record.tableName(), want->record.tableName());
        EXPECT_EQ(got->record.savedFlag(), static_cast<std::int32_t>(want->record.caption().size()));
        EXPECT_TRUE(got->hasRecord);
        EXPECT_TRUE(got->visible());
        EXPECT_EQ(got->expanded(), want->expanded());
        EXPECT_EQ(got->height, 18u);
        ASSERT_EQ(got->children.size(), want->children.size());
        for (std::size_t i = 0; i < want->children.size(); ++i)
            pending.emplace_back(&want->children[i], &got->children[i]);
    }
    EXPECT_EQ(seen, 8);
}

TEST(TreeFile, WritesAndReadsFiles)
{
    test::TempDir dir;
    const auto path = dir / "testlevel.bin";
    writeTreeFile(path, {makeNode("B", "哲学、宗教", "1", "ZX")});
    EXPECT_EQ(shape(readTreeFile(path)), "哲学、宗教");

    EXPECT_THROW(writeTreeFile(dir / "missing" / "testlevel.bin", {}), std::runtime_error);
}

TEST(TreeFile, UnreadableFileReportsTheFileSystemsReason)
{
    test::TempDir dir;
    try {
        readTreeFile(dir / "testlevel.bin");
        FAIL() << "a missing file was read";
    } catch (const TreeLoadError &e) {
        EXPECT_STREQ(e.what(), "No such file or directory");
    }
    EXPECT_THROW(readTreeFile(dir.path()), TreeLoadError); // a directory
}

// ---- Reader on hand-made bytes ----------------------------------------------

struct ReadCase {
    std::string name;
    std::string bytes;
    std::string shape; // expected tree, when no error
    std::string error; // expected message, empty when none
};

std::ostream &operator<<(std::ostream &out, const ReadCase &c) { return out << c.name; }

std::vector<ReadCase> readCases()
{
    const std::string a = node("A"), b = node("B");
    const std::string twoNodes = fileV2(2, {a, b});
    const std::string body = chunk(2, baseBody(0)) + chunk(4, recordBytes("A")); // node A's chunks
    return {
        // File header and count.
        {"EmptyFile", "", "", kNotEnough},
        {"ElevenBytes", header(2).substr(0, 11), "", kNotEnough},
        {"CountMissing", header(2), "", kNotEnough},
        {"CountCut", twoNodes.substr(0, 14), "", kNotEnough},
        {"WrongFirstUnit", le16(0x2044) + twoNodes.substr(2), "", kWrongFormat},
        {"WrongLastUnit", twoNodes.substr(0, 10) + le16(0x2047) + twoNodes.substr(12), "", kWrongFormat},
        {"WrongLetter", twoNodes.substr(0, 2) + le16('v') + twoNodes.substr(4), "", kWrongFormat},
        {"Version3", header(3) + le32(0), "", kUnknownVersion},
        {"FourthUnitAnyValue", header(2, 0xFFFF) + le32(1) + a, "A", ""},
        {"CountZero", fileV2(0, {a, b}), "", ""},
        {"CountBelowNodes", fileV2(1, {a, b, "garbage"}), "A", ""},
        {"CountAboveNodes", fileV2(5, {a, b}), "A B", ""},
        {"Version1RunsToEnd", header(1) + nodeV1("A", {nodeV1("A1"), nodeV1("A2", {nodeV1("A21")})}) + nodeV1("B"),
         "A(A1 A2(A21)) B", ""},
        {"Version1HeaderOnly", header(1), "", ""},
        {"Version1TrailingBytes", header(1) + nodeV1("A") + "xyz", "", kAnchor},
        // Chunks inside a node.
        {"NestedChildren", fileV2(1, {node("A", {node("A1", {node("A11")}), node("A2")})}), "A(A1(A11) A2)", ""},
        {"UnknownChunkSkipped", fileV2(2, {chunk(1, chunk(7, "whatever") + body + chunk(-3, "")), b}), "A B", ""},
        {"UserDataChunkEmpty", fileV2(1, {chunk(1, chunk(2, baseBody(0)) + chunk(4, ""))}), "-", ""},
        // A user-data chunk whose size is below zero carries nothing; the
        // chunks after its header are read on.
        {"UserDataChunkNegative", fileV2(2, {chunk(1, chunk(2, baseBody(0)) + chunkClaiming(4, -352, "")), b}), "- B", ""},
        {"UserDataChunkNegativeThenRecord",
         fileV2(1, {chunk(1, chunk(2, baseBody(0)) + chunkClaiming(4, -1, "") + chunk(4, recordBytes("A")))}), "A", ""},
        {"UserDataChunkMissing", fileV2(2, {chunk(1, chunk(2, baseBody(0))), b}), "- B", ""},
        {"BaseChunkMissing", fileV2(1, {chunk(1, chunk(4, recordBytes("A")))}), "A", ""},
        // Corrupt nodes.
        {"FirstChunkNotNode", fileV2(1, {chunk(2, body)}), "", kAnchor},
        {"NodeHeaderCut", fileV2(2, {a}) + le32(1), "", kAnchor},
        {"ChildCountAboveChildren", fileV2(1, {chunk(1, chunk(2, baseBody(2) + a) + chunk(4, recordBytes("P")))}), "", kAnchor},
        {"ChildCountAbsurd", fileV2(1, {chunk(1, chunk(2, baseBody(0xFFFFFFFF)) + chunk(4, recordBytes("P")))}), "", kAfterEnd},
        {"NegativeNodeSize", fileV2(1, {chunkClaiming(1, -1, body)}), "", kAfterEnd},
        {"NegativeChunkSize", fileV2(1, {chunk(1, chunkClaiming(7, -8, "") + body)}), "", kAfterEnd},
        {"NodeSizePastFileEnd", fileV2(1, {chunkClaiming(1, static_cast<std::int32_t>(body.size()) + 1, body)}), "", kAfterEnd},
        {"ChunkSizePastNodeEnd", fileV2(2, {chunk(1, chunk(2, baseBody(0)) + chunkClaiming(4, 352 + 8, recordBytes("A"))), b}), "", kAfterEnd},
        {"TrailingDataInNode", fileV2(1, {chunk(1, body + "abc")}), "", kAfterEnd},
        {"BaseBodyCut", fileV2(1, {chunk(1, chunk(2, baseBody(0).substr(0, 16)))}), "", kAfterEnd},
        {"TruncatedInFirstNode", twoNodes.substr(0, twoNodes.size() / 3), "", kAfterEnd},
        {"TruncatedInLastNode", twoNodes.substr(0, twoNodes.size() - 1), "", kAfterEnd},
        {"TruncatedBetweenNodes", twoNodes.substr(0, twoNodes.size() - b.size()), "A", ""},
    };
}

class TreeReaderCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TreeReaderCases, ReadsOrRejects)
{
    const ReadCase &c = GetParam();
    if (c.error.empty()) {
        EXPECT_EQ(shape(readTree(c.bytes)), c.shape);
    } else {
        EXPECT_EQ(loadError(c.bytes), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, TreeReaderCases, ::testing::ValuesIn(readCases()),
                         [](const auto &info) { return info.param.name; });

TEST(TreeReader, NodeWithoutRecordIsAllZero)
{
    const auto nodes = readTree(fileV2(1, {chunk(1, chunk(2, baseBody(0)))}));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].record, NodeRecord{});
    EXPECT_EQ(nodes[0].record.caption(), "");
    EXPECT_EQ(nodes[0].record.level(), "");
    EXPECT_EQ(nodes[0].record.tableName(), "");
}

TEST(TreeReader, ShortUserDataChunkIsZeroFilled)
{
    // Node A's record chunk holds only ClassNo and the first caption bytes; the
    // rest of its record stays zero rather than taking the bytes that follow.
    const std::string partial = recordBytes("Caption").substr(0, 20);
    const std::string shortNode = chunk(1, chunk(2, baseBody(0)) + chunk(4, partial));
    const std::string bytes = fileV2(3, {shortNode, node("B"), shortNode}); // the last at the file's end
    const auto nodes = readTree(bytes);
    ASSERT_EQ(shape(nodes), "Cap B Cap");
    for (const TreeNode *n : {&nodes[0], &nodes[2]}) {
        EXPECT_EQ(n->record.classNo(), "K8");
        EXPECT_TRUE(std::all_of(n->record.bytes.begin() + 20, n->record.bytes.end(), [](char c) { return c == 0; }));
    }
    EXPECT_EQ(nodes[1].record.tableName(), "tbl");
}

TEST(TreeReader, LongUserDataChunkGivesItsFirst352Bytes)
{
    const std::string record = recordBytes("A");
    const std::string bytes = fileV2(1, {chunk(1, chunk(2, baseBody(0)) + chunk(4, record + std::string(40, 'x')) +
                                                      chunk(9, "after"))});
    const auto nodes = readTree(bytes);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(std::string(nodes[0].record.bytes.data(), 352), record);
}

TEST(TreeReader, BaseChunkValuesAreKept)
{
    const std::string base = le32(0) + le32(0x00050024) + le16(0x0128) + "\x01\x02\x03" + le32(0);
    const auto v2 = readTree(fileV2(1, {chunk(1, chunk(2, base))}));
    ASSERT_EQ(v2.size(), 1u);
    EXPECT_EQ(v2[0].height, 0x24u); // low 16 bits
    EXPECT_EQ(v2[0].states, 0x0128);
    EXPECT_TRUE(v2[0].expanded());
    EXPECT_FALSE(v2[0].visible());
    EXPECT_EQ(v2[0].align, 1);
    EXPECT_EQ(v2[0].checkState, 2);
    EXPECT_EQ(v2[0].checkType, 3);

    const auto v1 = readTree(header(1) + chunk(1, chunk(2, le32(0) + le32(30) + "\xA0\x04\x05\x06")));
    ASSERT_EQ(v1.size(), 1u);
    EXPECT_EQ(v1[0].height, 30u);
    EXPECT_EQ(v1[0].states, 0xA0);
    EXPECT_EQ(v1[0].checkType, 6);
}

TEST(TreeReader, NestingDepthIsLimited)
{
    const auto chain = [](int depth) {
        TreeNode root = makeNode("X", "leaf", "9", "");
        for (int i = 1; i < depth; ++i)
            root = makeNode("X", "n", "9", "", {root});
        return writeTree({root});
    };
    EXPECT_NO_THROW(readTree(chain(kMaxTreeDepth)));
    EXPECT_EQ(loadError(chain(kMaxTreeDepth + 1)), "Stream data corrupt. Nodes are nested too deeply.");
}

} // namespace
} // namespace tavrin
