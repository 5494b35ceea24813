#include "categories/tree_file.h"

#include "core/gbk.h"

#include <QFile>

#include <algorithm>
#include <limits>

namespace tavrin {
namespace {

constexpr char kNotEnoughData[] = "Unable to load tree structure, not enough data available.";
constexpr char kWrongFormat[] = "Unable to load tree structure, the format is wrong.";
constexpr char kUnknownVersion[] = "Unable to load tree structure, the version is unknown.";
constexpr char kAnchorMissing[] = "Stream data corrupt. A node's anchor chunk is missing.";
constexpr char kDataAfterEnd[] = "Stream data corrupt. Unexpected data after node's end position.";
constexpr char kNestedTooDeeply[] = "Stream data corrupt. Nodes are nested too deeply.";

constexpr std::int32_t kNodeChunk = 1;
constexpr std::int32_t kBaseChunk = 2;
constexpr std::int32_t kUserDataChunk = 4;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kBaseBodySize = 17;   // version 2
constexpr std::size_t kBaseBodySizeV1 = 12; // one state byte, no reserved field
constexpr std::uint32_t kWrittenHeight = 18;

std::uint32_t littleEndian(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// A span of the node record.
struct Field {
    std::size_t offset;
    std::size_t width;
};
constexpr Field kClassNo{0, 17};
constexpr Field kCaption{17, 260};
constexpr Field kLevel{277, 2};
constexpr Field kTableName{279, 69};
constexpr std::size_t kSavedFlagOffset = 348;

std::string fieldText(const NodeRecord &record, Field field)
{
    std::string_view span(record.bytes.data() + field.offset, field.width);
    return fromGbk(span.substr(0, span.find('\0')));
}

void setField(NodeRecord &record, Field field, std::string_view utf8)
{
    const std::string gbk = toGbk(utf8);
    const std::string_view cut = gbkPrefix(gbk, field.width);
    std::copy(cut.begin(), cut.end(), record.bytes.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

// Reads little-endian values from a byte range and never past its end: a
// read that does not fit throws TreeLoadError with the message the reader
// was given for that range.
class ByteReader {
public:
    ByteReader(std::string_view data, const char *shortMessage) : data_(data), shortMessage_(shortMessage) {}

    bool atEnd() const { return data_.empty(); }
    std::size_t remaining() const { return data_.size(); }

    std::string_view take(std::size_t n)
    {
        if (n > data_.size())
            throw TreeLoadError(shortMessage_);
        const std::string_view head = data_.substr(0, n);
        data_.remove_prefix(n);
        return head;
    }
    // The next n bytes as a reader of their own, with its own message.
    ByteReader sub(std::size_t n, const char *shortMessage) { return ByteReader(take(n), shortMessage); }

    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(littleEndian(take(2))); }
    std::uint32_t u32() { return littleEndian(take(4)); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

private:
    std::string_view data_;
    const char *shortMessage_;
};

class TreeReader {
public:
    explicit TreeReader(std::uint16_t version) : baseBodySize_(version >= 2 ? kBaseBodySize : kBaseBodySizeV1) {}

    // Reads one node chunk from `in`, which holds at most the rest of the
    // enclosing node (or of the file for a top-level node).
    TreeNode readNode(ByteReader &in, int depth) const
    {
        if (depth > kMaxTreeDepth)
            throw TreeLoadError(kNestedTooDeeply);
        ByteReader header = in.sub(std::min(in.remaining(), kChunkHeaderSize), kAnchorMissing);
        if (header.i32() != kNodeChunk)
            throw TreeLoadError(kAnchorMissing);
        ByteReader body = in.sub(checkedSize(header.i32(), in), kDataAfterEnd);

        TreeNode node;
        while (!body.atEnd()) {
            const std::int32_t type = body.i32();
            const std::int32_t rawSize = body.i32();
            // A user-data chunk of size 0 or less carries nothing: the node
            // keeps its empty record and reading goes on after the header.
            if (type == kUserDataChunk && rawSize <= 0)
                continue;
            const std::size_t size = checkedSize(rawSize, body);
            switch (type) {
            case kBaseChunk:
                // The child nodes follow the base chunk's body directly. They
                // are read from the node's bytes as they come; the base
                // chunk's own size is not needed for that.
                readBase(node, body, depth);
                break;
            case kUserDataChunk:
                readRecord(node, body.take(size));
                break;
            default:
                body.take(size);
            }
        }
        return node;
    }

private:
    // A chunk size must be non-negative and fit in what is left of its node.
    static std::size_t checkedSize(std::int32_t size, const ByteReader &rest)
    {
        if (size < 0 || static_cast<std::size_t>(size) > rest.remaining())
            throw TreeLoadError(kDataAfterEnd);
        return static_cast<std::size_t>(size);
    }

    void readBase(TreeNode &node, ByteReader &in, int depth) const
    {
        ByteReader base = in.sub(baseBodySize_, kDataAfterEnd);
        const std::uint32_t childCount = base.u32();
        node.height = base.u32() & 0xFFFFu;
        node.states = baseBodySize_ == kBaseBodySize ? base.u16() : base.u8();
        node.align = base.u8();
        node.checkState = base.u8();
        node.checkType = base.u8();

        // Every child takes at least a chunk header; a count that cannot fit
        // is corrupt data, not a reason to allocate.
        if (childCount > in.remaining() / kChunkHeaderSize)
            throw TreeLoadError(kDataAfterEnd);
        node.children.reserve(node.children.size() + childCount);
        for (std::uint32_t i = 0; i < childCount; ++i)
            node.children.push_back(readNode(in, depth + 1));
    }

    // A short chunk leaves the rest of the record zero; a longer one
    // contributes its first 352 bytes.
    static void readRecord(TreeNode &node, std::string_view chunk)
    {
        node.record = NodeRecord{};
        const std::size_t n = std::min(chunk.size(), kNodeRecordSize);
        std::copy_n(chunk.begin(), n, node.record.bytes.begin());
        node.hasRecord = true;
    }

    std::size_t baseBodySize_;
};

void putU32(std::string &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

void putU16(std::string &out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFFu));
    out.push_back(static_cast<char>(value >> 8));
}

std::string chunk(std::int32_t type, std::string_view body)
{
    if (body.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error("The category tree is too large for a tree file.");
    std::string out;
    out.reserve(kChunkHeaderSize + body.size());
    putU32(out, static_cast<std::uint32_t>(type));
    putU32(out, static_cast<std::uint32_t>(body.size()));
    out.append(body);
    return out;
}

// Builds the node's children first so that every chunk size is known when
// its header is written.
std::string nodeBytes(const TreeNode &node)
{
    std::uint16_t states = TreeNode::Visible;
    if (!node.children.empty())
        states |= TreeNode::HasChildren;
    if (node.expanded())
        states |= TreeNode::Expanded;

    std::string base;
    putU32(base, static_cast<std::uint32_t>(node.children.size()));
    putU32(base, kWrittenHeight);
    putU16(base, states);
    base.append(3, '\0'); // alignment, check state, check type
    putU32(base, 0);      // reserved
    for (const TreeNode &child : node.children)
        base += nodeBytes(child);

    const std::string_view record(node.record.bytes.data(), node.record.bytes.size());
    return chunk(kNodeChunk, chunk(kBaseChunk, base) + chunk(kUserDataChunk, record));
}

} // namespace

NodeRecord NodeRecord::make(std::string_view classNo, std::string_view caption, std::string_view level,
                            std::string_view tableName, std::int32_t savedFlag)
{
    NodeRecord record;
    setField(record, kClassNo, classNo);
    setField(record, kCaption, caption);
    setField(record, kLevel, level);
    setField(record, kTableName, tableName);
    std::string flag;
    putU32(flag, static_cast<std::uint32_t>(savedFlag));
    std::copy(flag.begin(), flag.end(), record.bytes.begin() + kSavedFlagOffset);
    return record;
}

std::string NodeRecord::classNo() const { return fieldText(*this, kClassNo); }
std::string NodeRecord::caption() const { return fieldText(*this, kCaption); }
std::string NodeRecord::level() const { return fieldText(*this, kLevel); }
std::string NodeRecord::tableName() const { return fieldText(*this, kTableName); }

std::int32_t NodeRecord::savedFlag() const
{
    return static_cast<std::int32_t>(littleEndian(std::string_view(bytes.data() + kSavedFlagOffset, 4)));
}

std::vector<TreeNode> readTree(std::string_view bytes)
{
    ByteReader in(bytes, kNotEnoughData);
    ByteReader header = in.sub(kHeaderSize, kNotEnoughData);
    std::uint16_t units[6];
    for (std::uint16_t &unit : units)
        unit = header.u16();
    if (units[0] != 0x2045 || units[1] != 'V' || units[2] != 'T' || units[5] != 0x2046)
        throw TreeLoadError(kWrongFormat);
    const std::uint16_t version = units[3]; // units[4] is not used
    if (version > 2)
        throw TreeLoadError(kUnknownVersion);

    // Version 1 has no count: its nodes run to the end of the file.
    std::uint64_t count = version >= 2 ? in.u32() : std::numeric_limits<std::uint64_t>::max();
    const TreeReader reader(version);
    std::vector<TreeNode> nodes;
    while (!in.atEnd() && count > 0) {
        --count;
        nodes.push_back(reader.readNode(in, 1));
    }
    return nodes;
}

std::vector<TreeNode> readTreeFile(const std::filesystem::path &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TreeLoadError(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TreeLoadError(file.errorString().toStdString());
    return readTree(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::string writeTree(const std::vector<TreeNode> &topLevel)
{
    std::string out;
    for (const char16_t unit : {u'\u2045', u'V', u'T', u'\u0002', u' ', u'\u2046'})
        putU16(out, static_cast<std::uint16_t>(unit));
    putU32(out, static_cast<std::uint32_t>(topLevel.size()));
    for (const TreeNode &node : topLevel)
        out += nodeBytes(node);
    return out;
}

void writeTreeFile(const std::filesystem::path &path, const std::vector<TreeNode> &topLevel)
{
    const std::string bytes = writeTree(topLevel);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(file.errorString().toStdString());
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size || !file.flush())
        throw std::runtime_error(file.errorString().toStdString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
}

} // namespace tavrin
