#include "merge/remove_duplicates.h"

#include "core/gbk.h"
#include "merge/merge_progress.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string_view>

namespace tavrin::merge {
namespace {

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A book number's GBK bytes with its first sixteen bytes as two big-endian
// numbers (zeros after its end), so that most comparisons are integer
// comparisons.
struct Key {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::string_view bytes;
    std::size_t index = 0; // over all the records, in input order
    results::SaveDate *record = nullptr;
};

std::uint64_t bigEndian(std::string_view bytes, std::size_t from)
{
    std::uint64_t value = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        value = (value << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
    return value;
}

// Byte order of the numbers, a prefix first; the same numbers in input order.
bool keyLess(const Key &a, const Key &b)
{
    if (a.head != b.head)
        return a.head < b.head;
    if (a.tail != b.tail)
        return a.tail < b.tail;
    if (a.bytes.size() <= 16 && b.bytes.size() <= 16) {
        // Equal up to their ends: the shorter one is a prefix of the other.
        if (a.bytes.size() != b.bytes.size())
            return a.bytes.size() < b.bytes.size();
    } else if (const int order = a.bytes.compare(b.bytes); order != 0) {
        // string_view compares its characters as unsigned values, a prefix first.
        return order < 0;
    }
    return a.index < b.index;
}

bool sameNumber(const Key &a, const Key &b)
{
    return a.head == b.head && a.tail == b.tail && a.bytes == b.bytes;
}

} // namespace

std::vector<results::SaveDate> RemoveDuplicates(std::vector<std::vector<results::SaveDate>> &inputs,
                                                const RecordProgress &progress)
{
    std::size_t count = 0;
    for (const auto &input : inputs)
        count += input.size();
    // UTF-8 and GBK agree on ASCII; other numbers get their GBK bytes here,
    // in a container whose elements never move.
    std::deque<std::string> converted;
    std::vector<Key> keys;
    keys.reserve(count);
    std::size_t i = 0;
    for (auto &input : inputs) {
        for (results::SaveDate &record : input) {
            if (progress && progressDue(i, count, kLineProgressStep))
                progress(i, count);
            std::string_view bytes = record.BookNumber;
            if (!isAscii(bytes))
                bytes = converted.emplace_back(toGbk(bytes));
            keys.push_back({bigEndian(bytes, 0), bigEndian(bytes, 8), bytes, i, &record});
            ++i;
        }
    }
    std::sort(keys.begin(), keys.end(), keyLess);

    // Equal numbers sit together in input order: the last of each run wins.
    const auto lastOfItsNumber = [&](std::size_t k) {
        return k + 1 == keys.size() || !sameNumber(keys[k], keys[k + 1]);
    };
    std::size_t distinct = 0;
    for (std::size_t k = 0; k < keys.size(); ++k)
        distinct += lastOfItsNumber(k) ? 1 : 0;
    std::vector<results::SaveDate> kept;
    kept.reserve(distinct);
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (lastOfItsNumber(k))
            kept.push_back(std::move(*keys[k].record));
    return kept;
}

void RemoveDuplicates(std::vector<results::SaveDate> &records, const RecordProgress &progress)
{
    std::vector<std::vector<results::SaveDate>> inputs(1);
    inputs[0] = std::move(records);
    records = RemoveDuplicates(inputs, progress);
}

} // namespace tavrin::merge
