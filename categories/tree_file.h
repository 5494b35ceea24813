#pragma once
// The category tree file "testlevel.bin" and the 352-byte node record each
// node carries.
//
// The file is little-endian and built of chunks, each opened by an 8-byte
// header (int32 type, int32 size of the bytes that follow). After a 12-byte
// header of six UTF-16LE code units (U+2045 'V' 'T' version ' ' U+2046),
// version 2 stores a uint32 count of top-level nodes; version 1 stores its
// top-level nodes up to the end of the file. A node is a node chunk (type 1)
// holding a base chunk (type 2: child count, height, state bits, ... followed
// by the child nodes) and a user-data chunk (type 4: the node record); chunks
// of other types are skipped.
//
// The file comes from outside the program, so the reader never reads outside
// the given bytes: any chunk that does not fit its node or the file, a child
// count that cannot fit, or nesting deeper than kMaxTreeDepth is reported as
// corrupt data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr std::size_t kNodeRecordSize = 352;
// Deepest nesting of nodes the reader accepts; real category trees are a
// handful of levels deep.
inline constexpr int kMaxTreeDepth = 64;

// The raw node record. Texts are GBK, NUL-terminated inside their span; a
// text that fills its span has no NUL.
//   ClassNo   @0   17 bytes
//   Caption   @17  260 bytes
//   Level     @277 2 bytes (one decimal digit)
//   TableName @279 69 bytes
//   SavedFlag @348 int32 little-endian
struct NodeRecord {
    std::array<char, kNodeRecordSize> bytes{};

    // Builds a record from UTF-8 texts; each text becomes GBK and is cut at a
    // character boundary to fit its span.
    static NodeRecord make(std::string_view classNo, std::string_view caption, std::string_view level,
                           std::string_view tableName, std::int32_t savedFlag = 0);

    // The texts as UTF-8.
    std::string classNo() const;
    std::string caption() const;
    std::string level() const;
    std::string tableName() const;
    std::int32_t savedFlag() const;

    friend bool operator==(const NodeRecord &, const NodeRecord &) = default;
};

struct TreeNode {
    // State bits of a node.
    static constexpr std::uint16_t Disabled = 1u << 3;
    static constexpr std::uint16_t Expanded = 1u << 5;
    static constexpr std::uint16_t HasChildren = 1u << 6;
    static constexpr std::uint16_t Visible = 1u << 7;
    static constexpr std::uint16_t Selected = 1u << 8;

    NodeRecord record;
    std::vector<TreeNode> children;
    std::uint32_t height = 18; // pixels; only the low 16 bits are kept when read
    std::uint16_t states = 0;
    // Values of the tree view's own, carried but not used.
    std::uint8_t align = 0;
    std::uint8_t checkState = 0;
    std::uint8_t checkType = 0;
    // Set by the reader when the node had a user-data chunk; otherwise the
    // record is all zeros.
    bool hasRecord = false;

    bool expanded() const { return (states & Expanded) != 0; }
    bool visible() const { return (states & Visible) != 0; }
};

// Raised for a tree file that cannot be loaded; the message is shown to the
// user as it is.
class TreeLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a tree file's bytes into its top-level nodes. Throws TreeLoadError.
std::vector<TreeNode> readTree(std::string_view bytes);
// Reads a tree file. Throws TreeLoadError, with the file system's reason when
// the file cannot be opened or read.
std::vector<TreeNode> readTreeFile(const std::filesystem::path &path);

// Writes the nodes as a version-2 tree file. Every node is written visible,
// with height 18, its has-children bit, its own expanded bit, and a 352-byte
// user-data chunk; alignment and check values are written as 0.
std::string writeTree(const std::vector<TreeNode> &topLevel);
// Writes the tree file; throws std::runtime_error when it cannot be written.
void writeTreeFile(const std::filesystem::path &path, const std::vector<TreeNode> &topLevel);

} // namespace tavrin
