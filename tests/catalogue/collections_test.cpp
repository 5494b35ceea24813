#include "catalogue/collections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tavrin;

TEST(Collections, NumbersAndNamesLookBothWays)
{
    ASSERT_EQ(collections().size(), 22u);
    for (const auto &c : collections()) {
        EXPECT_EQ(collectionTable(c.number), c.table);
        EXPECT_EQ(collectionNumber(c.table), c.number);
        EXPECT_TRUE(c.table.ends_with("图书馆"));
    }
    EXPECT_EQ(collectionTable(10), "工业技术图书馆");
    EXPECT_EQ(collectionTable(11), "艺术图书馆");
    EXPECT_FALSE(collectionTable(0));
    EXPECT_FALSE(collectionTable(23));
    EXPECT_FALSE(collectionNumber("图书馆表"));
}

TEST(Collections, EachOrderVisitsEveryCollectionOnce)
{
    for (const auto *order : {&searchOrder(), &exportOrder(), &clearAllOrder()}) {
        std::set<int> seen(order->begin(), order->end());
        EXPECT_EQ(seen.size(), 22u);
        EXPECT_EQ(*seen.begin(), 1);
        EXPECT_EQ(*seen.rbegin(), 22);
    }
    EXPECT_EQ(*collectionTable(exportOrder()[1]), "工业技术图书馆");
    EXPECT_EQ(*collectionTable(exportOrder()[18]), "哲学宗教图书馆");
    EXPECT_EQ(*collectionTable(clearAllOrder()[0]), "工业技术图书馆");
    EXPECT_EQ(*collectionTable(clearAllOrder()[17]), "哲学宗教图书馆");
    EXPECT_EQ(*collectionTable(searchOrder()[3]), "军事图书馆");
    EXPECT_EQ(*collectionTable(searchOrder()[17]), "工业技术图书馆");
}

TEST(Collections, ClassPrefixIsTheFirstTwoCharacters)
{
    EXPECT_EQ(classPrefix("TP312"), "TP");
    EXPECT_EQ(classPrefix("I"), "I");
    EXPECT_EQ(classPrefix(""), "");
    EXPECT_EQ(classPrefix("文学123"), "文学");
}
