#pragma once
// The running number of books picked in the current task (SelectedCount),
// shared by every window that selects: the main window shows it in its
// counter label, the search window moves it by what its actions changed.
// It also says whether selections may be made now: while all selections are
// being cleared no window selects or releases a book, since the clearing
// could already have passed the book's collection.

#include <QObject>

#include <cstdint>

namespace tavrin {

class SelectionCounter : public QObject {
    Q_OBJECT
public:
    // The counter label ends in seven spaces, or in five after a whole
    // category was selected or released.
    static constexpr int kTrailingSpaces = 7;
    static constexpr int kCategoryTrailingSpaces = 5;

    explicit SelectionCounter(QObject *parent = nullptr) : QObject(parent) {}

    std::int64_t value() const { return value_; }
    // Sets the value without a change to show (at start-up).
    void restore(std::int64_t value) { value_ = value; }
    // Each emits changed() with the label's trailing spaces.
    void set(std::int64_t value, int trailingSpaces = kTrailingSpaces);
    void add(std::int64_t delta, int trailingSpaces = kTrailingSpaces) { set(value_ + delta, trailingSpaces); }

    // Selections are held while all selections are being cleared; each
    // window refuses a selection then and disables its selecting controls.
    bool selectionsHeld() const { return held_; }
    void holdSelections(bool held);

    // Whether a window's bulk selection is being written on a worker (the
    // search window's "全部选择"/"取消选择"); a clearing of all selections
    // asked for meanwhile starts when it ends, so that no late write of it
    // lands in a collection the clearing has passed.
    bool bulkWriting() const { return bulkWriting_; }
    void setBulkWriting(bool writing);

    // "已选择书目数量: " + the number + the trailing spaces.
    static QString labelText(std::int64_t value, int trailingSpaces = kTrailingSpaces);

signals:
    void changed(std::int64_t value, int trailingSpaces);
    void selectionsHeldChanged(bool held);
    void bulkWritingChanged(bool writing);

private:
    std::int64_t value_ = 0;
    bool held_ = false;
    bool bulkWriting_ = false;
};

} // namespace tavrin
