#include "app/application.h"

#include "app/accessible_names.h"

#include <exception>

namespace tavrin {

TavrinApplication::TavrinApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    installAccessibleComboBoxes();
}

bool TavrinApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        report(QString());
    }
    return false;
}

void TavrinApplication::report(const QString &message)
{
    // The message box runs events of its own; an error raised while it is
    // up is not reported again on top of it.
    if (reporting_ || !errorHandler_)
        return;
    reporting_ = true;
    errorHandler_(message);
    reporting_ = false;
}

} // namespace tavrin
