// The import of local holdings from the main window: the file is chosen, the
// import runs on the presenter's worker with its notice shown, and the
// window then reads its list again and says what happened.

#include "app/main_window.h"

#include "holdings/holdings_import.h"

#include <QAction>
#include <QLabel>

namespace tavrin {

void TForm1::N5Click()
{
    if (presenter_.isImporting())
        return;
    const QStringList chosen = ui_.chooseOpenFiles(
        QString::fromStdString(programDirectory_.string()),
        {QStringLiteral("Access文件（*.mdb） (*.mdb)"), QStringLiteral("Access 2007 文件（*.accdb） (*.accdb)"),
         QStringLiteral("SQLite 数据库 (*.db *.sqlite *.mdb)"), QStringLiteral("所有文件 (*)")},
        this);
    if (chosen.isEmpty())
        return;
    const QString holdings = chosen.first().trimmed();
    showImportNotice(QString::fromUtf8(holdings::kImportNotice));
    ButtonDisable();
    N5->setEnabled(false);
    emit booksChanging();
    if (!presenter_.importHoldings(std::filesystem::path(holdings.toStdString()))) {
        emit booksChanged();
        Panel4->hide();
        ButtonEnable();
        N5->setEnabled(true);
    }
}

void TForm1::showImportNotice(const QString &notice)
{
    Panel4->setText(notice);
    Panel4->move((width() - Panel4->width()) / 2, (height() - Panel4->height()) / 2 - 50);
    Panel4->raise();
    Panel4->show();
    Panel4->repaint();
}

void TForm1::holdingsImported(const QString &message, bool booksDeleted)
{
    Panel4->hide();
    ButtonEnable();
    N5->setEnabled(true);
    emit booksChanged();
    if (booksDeleted) {
        // The list and its counts may show books that are gone; so may the
        // search window's results.
        if (presenter_.hasCategory())
            showList(presenter_.changeFilter(presenter_.filter()));
        emit searchResultsStale();
    }
    ui_.message(message, QStringLiteral("Tavrin"), this);
}

} // namespace tavrin
