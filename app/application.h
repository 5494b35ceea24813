#pragma once
// The application object. It stands guard over every event handler: an
// error that escapes a handler is shown, written to the exception log, and
// the program goes on, instead of ending with it.

#include <QApplication>

#include <functional>

namespace tavrin {

class TavrinApplication : public QApplication {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(const QString &message)>;

    TavrinApplication(int &argc, char **argv);

    // Called with the message of every error a handler let escape.
    void setErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void report(const QString &message);

    ErrorHandler errorHandler_;
    bool reporting_ = false;
};

} // namespace tavrin
