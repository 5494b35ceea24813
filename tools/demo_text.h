#pragma once
// The words a demo catalogue is made of: the class hierarchy of each of the
// 22 collections (Chinese Library Classification basic classes under the
// collections' two-character prefixes), and the titles, authors and dates of
// its books, drawn from a seeded random source.
//
// Everything here is deterministic: the same seed gives the same words on
// every machine and with every standard library, which is why the random
// source has its own small helpers instead of the standard distributions.

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::tools {

// A seeded source of random numbers with fixed, portable helpers.
class DemoRandom {
public:
    explicit DemoRandom(std::uint64_t seed) : engine_(seed) {}

    // Uniform in [0, n); n > 0. Rejection sampling, so no value is favoured.
    std::uint64_t below(std::uint64_t n);
    // True with the given chance in percent.
    bool percent(unsigned chance) { return below(100) < chance; }
    template <class T>
    const T &pick(std::span<const T> items)
    {
        return items[static_cast<std::size_t>(below(items.size()))];
    }
    // Fisher-Yates.
    template <class T>
    void shuffle(std::vector<T> &items)
    {
        for (std::size_t i = items.size(); i > 1; --i)
            std::swap(items[i - 1], items[static_cast<std::size_t>(below(i))]);
    }

private:
    std::mt19937_64 engine_;
};

// One category below a collection's own row in 分类表.
struct DemoClass {
    std::string classNo;
    std::string name;
    int level = 2;        // 2 or more; the collection itself is level 1
    std::string parent;   // class number of the containing category
    int weight = 0;       // share of the collection's books; 0 for a category with sub-categories
    std::vector<std::string_view> keywords; // subject words of its book titles
    std::span<const std::string_view> forms; // title endings ("教程", "研究" ...)
};

struct DemoCollection {
    std::string_view prefix;    // 图书馆表.分类号, two characters
    std::string_view className; // 分类名称 of the collection's own class
    // Share of the books left after the largest collection took its fifth;
    // 0 marks the largest collection.
    int weight = 0;
};

// In 编号 order, matching collections().
std::span<const DemoCollection> demoCollections();

// The categories of a collection (index in 编号 order), parents before their
// children, in class-number order.
std::vector<DemoClass> demoClasses(std::size_t collectionIndex);

// A book title from a leaf category's subject words and title endings,
// sometimes with an edition ("（第3版）").
std::string demoTitle(DemoRandom &random, const DemoClass &leaf);
// A Chinese personal name, sometimes followed by "等", "主编" or "编著".
std::string demoAuthor(DemoRandom &random);
// A publication year from 1970 to 2026, recent years more likely.
int demoYear(DemoRandom &random);

inline constexpr int kFirstDemoYear = 1970;
inline constexpr int kLastDemoYear = 2026;

} // namespace tavrin::tools
