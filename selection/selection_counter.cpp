#include "selection/selection_counter.h"

namespace tavrin {

void SelectionCounter::set(std::int64_t value, int trailingSpaces)
{
    value_ = value;
    emit changed(value_, trailingSpaces);
}

void SelectionCounter::holdSelections(bool held)
{
    if (held_ == held)
        return;
    held_ = held;
    emit selectionsHeldChanged(held_);
}

void SelectionCounter::setBulkWriting(bool writing)
{
    if (bulkWriting_ == writing)
        return;
    bulkWriting_ = writing;
    emit bulkWritingChanged(bulkWriting_);
}

QString SelectionCounter::labelText(std::int64_t value, int trailingSpaces)
{
    return QStringLiteral("已选择书目数量: ") + QString::number(value) + QString(trailingSpaces, QLatin1Char(' '));
}

} // namespace tavrin
