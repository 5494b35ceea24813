#pragma once
// The 22 subject collections of the catalogue: their numbers (编号), their
// table names and the three fixed orders in which operations visit them.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct Collection {
    int number;                  // 编号, 1 to 22
    std::string_view table;      // table name, also the value of 图书馆代码
};

inline constexpr int kCollectionCount = 22;

// In 编号 order.
const std::array<Collection, kCollectionCount> &collections();

// The visiting orders, each a list of 编号.
const std::array<int, kCollectionCount> &searchOrder();
const std::array<int, kCollectionCount> &exportOrder(); // also the import order
const std::array<int, kCollectionCount> &clearAllOrder();

// Lookups both ways; nothing for an unknown number or name.
std::optional<std::string_view> collectionTable(int number);
std::optional<int> collectionNumber(std::string_view table);
bool isCollectionTable(std::string_view table);

// The class prefix of a class number: its first two characters (the whole
// text when shorter). Characters, not bytes: a Chinese character counts once.
std::string classPrefix(std::string_view classNumber);

} // namespace tavrin
