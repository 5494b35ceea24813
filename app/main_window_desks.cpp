// Several desks on one server catalogue: what the others pick shows here
// within about a second (the counter, the ticks of the rows shown, the
// interval counts), without the list being read again or the user's place
// in it moving; a lost connection is told in the window and the window goes
// on once the server is back.

#include "app/book_list_view.h"
#include "app/main_window.h"

#include <QLabel>
#include <QLineEdit>

#include <map>

namespace tavrin {

void TForm1::buildDeskControls()
{
    LabelServer = new QLabel(Panel3);
    LabelServer->setObjectName(QStringLiteral("LabelServer"));
    LabelServer->setGeometry(Edit3->x() + Edit3->width() + 20, Edit3->y(), 300, Edit3->height());
    LabelServer->hide();
    connect(&presenter_, &MainPresenter::shownRowsChanged, this, &TForm1::showOtherDesksFlags);
    connect(&presenter_, &MainPresenter::serverLost, this, [this] {
        showServerState(QStringLiteral("共享书目库已断开，正在重连；此时挑选不会保存"), true);
    });
    connect(&presenter_, &MainPresenter::serverBack, this, [this] {
        showServerState(QStringLiteral("已重新连接共享书目库"), false);
    });
}

void TForm1::followOtherDesks()
{
    if (presenter_.followsOtherDesks())
        showServerState(QStringLiteral("共享书目库：其他工作站的挑选即时显示"), false);
}

void TForm1::showServerState(const QString &text, bool trouble)
{
    LabelServer->setText(text);
    LabelServer->setToolTip(text);
    LabelServer->setStyleSheet(trouble ? QStringLiteral("color: red;")
                                       : QStringLiteral("color: gray;"));
    LabelServer->show();
}

void TForm1::showOtherDesksFlags()
{
    const std::vector<BookRow> rows = ListView->rows();
    std::vector<std::int64_t> ids;
    for (const BookRow &row : rows)
        if (row.rowid)
            ids.push_back(row.rowid);
    std::map<std::int64_t, bool> flags;
    try {
        for (const auto &[rowid, selected] : presenter_.currentFlags(ids))
            flags[rowid] = selected;
    } catch (const db::DbError &) {
        return; // the connection is gone: the rows stay as they were
    }
    for (int i = 0; i < ListView->topLevelItemCount() && i < static_cast<int>(rows.size()); ++i) {
        const auto found = flags.find(rows[static_cast<std::size_t>(i)].rowid);
        if (found != flags.end())
            BookListView::setTicked(ListView->topLevelItem(i), found->second);
    }
}

} // namespace tavrin
