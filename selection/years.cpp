#include "selection/years.h"

#include "core/profile_file.h"

namespace tavrin {

std::vector<IntervalYear> defaultIntervals()
{
    return {{1, 1990, 0}, {2, 1990, 1994}, {2, 1995, 1999}, {3, 2000, 2004}, {4, 2005, 0}};
}

std::optional<std::vector<IntervalYear>> loadYearsFile(const std::filesystem::path &path)
{
    const ProfileFile file = ProfileFile::load(path);
    if (!file.exists())
        return std::nullopt;
    std::vector<IntervalYear> records;
    // The count is read anew before each record, as the file reader always did.
    for (int i = 0; file.readInt("Count", "IntervalCount") > i && records.size() <= kMaxIntervalItems; ++i) {
        const std::string section = "Interval" + std::to_string(i + 1);
        records.push_back({file.readInt(section, "IntervalType"), file.readInt(section, "BYear"),
                           file.readInt(section, "EYear")});
    }
    return records;
}

IntervalItems intervalItems(const std::vector<IntervalYear> &records)
{
    IntervalItems list;
    std::vector<IntervalItem> &items = list.items;
    const auto full = [&] {
        if (items.size() < kMaxIntervalItems)
            return false;
        list.cut = true;
        return true;
    };
    for (const IntervalYear &r : records) {
        if (full())
            break;
        switch (r.IntervalType) {
        case 1:
            items.push_back({QStringLiteral("选择%1年前所有图书").arg(r.BYear), 1, r.BYear, r.BYear});
            break;
        case 2:
            items.push_back({QStringLiteral("选择%1-%2年间所有图书").arg(r.BYear).arg(r.EYear), 2, r.BYear, r.EYear});
            break;
        case 3:
            for (long long y = r.BYear; y <= r.EYear && !full(); ++y)
                items.push_back({QStringLiteral("选择%1年所有图书").arg(y), 3, static_cast<int>(y),
                                 static_cast<int>(y)});
            break;
        case 4:
            items.push_back({QStringLiteral("选择%1年后所有图书").arg(r.BYear), 4, r.BYear, r.BYear});
            break;
        default:
            break;
        }
    }
    return list;
}

bool intervalContains(const IntervalItem &item, long long year)
{
    switch (item.type) {
    case 1:
        return year < item.first;
    case 2:
        return year >= item.first && year <= item.last;
    case 3:
        return year == item.first;
    case 4:
        return year >= item.first;
    default:
        return false;
    }
}

Condition IntervalWhere(const IntervalItem &item)
{
    const std::string first = std::to_string(item.first);
    switch (item.type) {
    case 1:
        return {"出版日期范围 < " + first, {}};
    case 2:
        return {"出版日期范围 >= " + first + " and 出版日期范围 <= " + std::to_string(item.last), {}};
    case 3:
        return {"出版日期范围 = " + first, {}};
    case 4:
        return {"出版日期范围 >= " + first, {}};
    default:
        return {"0", {}};
    }
}

QString countCaption(const QString &categoryName, const QString &caption, long long count)
{
    return categoryName + QStringLiteral(" -- ") + caption + QStringLiteral("  ( ") + QString::number(count) +
           QStringLiteral(" ) ");
}

} // namespace tavrin
