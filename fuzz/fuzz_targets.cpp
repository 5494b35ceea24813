#include "fuzz/fuzz_targets.h"

#include "access/access_reader.h"
#include "categories/tree_file.h"
#include "core/gbk.h"
#include "results/line_results.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavrin::fuzz {

namespace {

void check(bool holds, const std::string &what)
{
    if (!holds)
        throw PropertyViolation(what);
}

void expectSameTree(const std::vector<TreeNode> &a, const std::vector<TreeNode> &b)
{
    check(a.size() == b.size(), "a tree read back has another number of nodes");
    for (std::size_t i = 0; i < a.size(); ++i) {
        check(a[i].record == b[i].record, "a node record read back differs");
        check(a[i].expanded() == b[i].expanded(), "a node's expanded state read back differs");
        expectSameTree(a[i].children, b[i].children);
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            n = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            n = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp < 0xe000))
            return false;
        i += n + 1;
    }
    return true;
}

int sign(int v) { return (v > 0) - (v < 0); }

// A file of this process for the Access reader, which takes a path.
const std::filesystem::path &accessScratchFile()
{
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("tavrin-fuzz-access-" + std::to_string(::getpid()) + ".mdb");
    return path;
}

} // namespace

void treeFile(std::string_view bytes)
{
    std::vector<TreeNode> nodes;
    try {
        nodes = readTree(bytes);
    } catch (const TreeLoadError &) {
        return;
    }
    expectSameTree(readTree(writeTree(nodes)), nodes);
}

void textResult(std::string_view bytes)
{
    std::vector<results::SaveDate> records;
    results::parseTextResult(bytes, records);
    for (const auto &r : records) {
        check(r.BookNumber.find(results::kTextSeparator) == std::string::npos, "a book number holds a separator");
        check(r.ClassNumber.find(results::kTextSeparator) == std::string::npos, "a class number holds a separator");
        check(r.BookNumber.find_first_of("\r\n") == std::string::npos, "a book number holds a line break");
    }
}

void tabResult(std::string_view bytes)
{
    std::vector<results::SaveDate> records;
    results::parseTabResult(bytes, records);
    check(records.size() <= bytes.size(), "more tab records than bytes");
    for (const auto &r : records) {
        check(r.BookNumber.find('\t') == std::string::npos, "a book number holds a TAB");
        check(r.ClassNumber.find('\t') == std::string::npos, "a class number holds a TAB");
        check(r.Rest.find_first_of("\r\n") == std::string::npos, "a tab record holds a line break");
    }
}

void gbk(std::string_view bytes)
{
    // First byte: a byte limit; the rest split in two at its middle.
    const std::size_t limit = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
    const std::string_view rest = bytes.empty() ? bytes : bytes.substr(1);
    const std::string_view a = rest.substr(0, rest.size() / 2);
    const std::string_view b = rest.substr(rest.size() / 2);

    const std::string decoded = fromGbk(rest);
    check(validUtf8(decoded), "fromGbk gave invalid UTF-8");
    const std::string encoded = toGbk(rest);
    if (validUtf8(rest))
        check(fromGbk(encoded) == rest, "valid UTF-8 did not survive the way to GBK and back");

    // Invalid UTF-8 comes back with '?' in place of what was invalid.
    const std::string cut = truncateToGbkBytes(rest, limit);
    if (validUtf8(rest)) {
        check(std::string_view(rest).starts_with(cut), "truncateToGbkBytes gave no prefix");
        check(toGbk(cut).size() <= limit, "truncateToGbkBytes gave more GBK bytes than allowed");
    }
    check(gbkPrefix(encoded, limit).size() <= limit, "gbkPrefix gave more bytes than allowed");

    check(compareGbkNoCase(a, a) == 0, "a text differs from itself");
    check(sign(compareGbkNoCase(a, b)) == -sign(compareGbkNoCase(b, a)), "the comparison is not antisymmetric");
}

void accessFile(std::string_view bytes)
{
    const std::filesystem::path &path = accessScratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    try {
        const access::AccessFile file(path);
        for (const std::string &name : file.tableNames()) {
            std::size_t columns = 0;
            file.readTable(
                name, [&](const std::vector<access::Column> &c) { columns = c.size(); },
                [&](access::Row &&row) { check(row.size() == columns, "a row has another number of values"); });
        }
    } catch (const access::AccessError &) {
    }
}

const std::vector<Target> &targets()
{
    static const std::vector<Target> all = {
        {"tree_file", treeFile}, {"text_result", textResult}, {"tab_result", tabResult},
        {"gbk", gbk},            {"access_file", accessFile},
    };
    return all;
}

} // namespace tavrin::fuzz
