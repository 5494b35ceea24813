#include "catalogue/collections.h"

namespace tavrin {

const std::array<Collection, kCollectionCount> &collections()
{
    static const std::array<Collection, kCollectionCount> list{{
        {1, "经典理论图书馆"},
        {2, "哲学宗教图书馆"},
        {3, "社会科学总论图书馆"},
        {4, "政治法律图书馆"},
        {5, "军事图书馆"},
        {6, "经济图书馆"},
        {7, "文化科学教育体育图书馆"},
        {8, "语言文字图书馆"},
        {9, "文学图书馆"},
        {10, "工业技术图书馆"},
        {11, "艺术图书馆"},
        {12, "历史地理图书馆"},
        {13, "自然科学总论图书馆"},
        {14, "数理科学和化学图书馆"},
        {15, "天文地球图书馆"},
        {16, "生物科学图书馆"},
        {17, "医药卫生图书馆"},
        {18, "农业科学图书馆"},
        {19, "交通运输图书馆"},
        {20, "航空航天图书馆"},
        {21, "环科安全图书馆"},
        {22, "综合性图书馆"},
    }};
    return list;
}

const std::array<int, kCollectionCount> &searchOrder()
{
    static const std::array<int, kCollectionCount> order{1, 2, 3, 5, 4, 6, 7, 8, 9, 11, 12,
                                                         13, 14, 15, 16, 17, 18, 10, 19, 20, 21, 22};
    return order;
}

const std::array<int, kCollectionCount> &exportOrder()
{
    static const std::array<int, kCollectionCount> order{1, 10, 20, 21, 19, 6, 5, 12, 18, 3, 16,
                                                         14, 15, 7, 9, 17, 11, 8, 2, 4, 13, 22};
    return order;
}

const std::array<int, kCollectionCount> &clearAllOrder()
{
    static const std::array<int, kCollectionCount> order{10, 20, 21, 19, 1, 6, 5, 12, 18, 3, 16,
                                                         14, 15, 7, 9, 17, 11, 2, 8, 4, 13, 22};
    return order;
}

std::optional<std::string_view> collectionTable(int number)
{
    if (number < 1 || number > kCollectionCount)
        return std::nullopt;
    return collections()[static_cast<std::size_t>(number - 1)].table;
}

std::optional<int> collectionNumber(std::string_view table)
{
    for (const auto &c : collections())
        if (c.table == table)
            return c.number;
    return std::nullopt;
}

bool isCollectionTable(std::string_view table) { return collectionNumber(table).has_value(); }

std::string classPrefix(std::string_view classNumber)
{
    std::size_t pos = 0;
    for (int chars = 0; chars < 2 && pos < classNumber.size(); ++chars) {
        const auto b = static_cast<unsigned char>(classNumber[pos]);
        std::size_t len = 1;
        if (b >= 0xF0) len = 4;
        else if (b >= 0xE0) len = 3;
        else if (b >= 0xC0) len = 2;
        pos = std::min(classNumber.size(), pos + len);
    }
    return std::string(classNumber.substr(0, pos));
}

} // namespace tavrin
