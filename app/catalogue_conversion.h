#pragma once
// At start-up, before the main window opens the catalogue: a class.mdb that
// is a vendor's Access file is read-only to the program and would be copied
// into memory by every connection, so it is converted once into the
// program's own catalogue, after asking. The conversion runs as a job of the
// thread pool behind a small modal progress window; the original stays beside the
// catalogue as a dated backup.

#include "catalogue/access_convert.h"
#include "core/ui_port.h"

#include <QDialog>
#include <QFutureWatcher>

#include <atomic>
#include <filesystem>
#include <mutex>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavrin {

// Returns true when the program can go on with class.mdb: there was nothing
// to convert (a missing file is left to the main window to report), or the
// conversion is done (the new catalogue takes the catalogue password of the
// settings). Otherwise (declined, failed or cancelled) it has said why,
// asked the UI port to end the process with code 1, and returns false.
bool prepareCatalogue(UiPort &ui, const std::filesystem::path &programDirectory, const std::string &password);

// The progress window of a conversion.
class ConversionProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConversionProgressDialog(QWidget *parent = nullptr);
    ~ConversionProgressDialog() override;

    struct Outcome {
        bool converted = false;
        bool cancelled = false;
        std::string error; // why it failed
        catalogue::ConversionSummary summary;
    };
    // Converts the catalogue in place on a worker thread while the window
    // shows the progress; returns when the worker has finished.
    Outcome run(const std::filesystem::path &catalogue, const std::string &password);

    QLabel *Label1 = nullptr; // what is being done
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *Label2 = nullptr; // rows done of all
    QPushButton *Button1 = nullptr; // 取消

public slots:
    // Asks the worker to stop; the window closes when it has.
    void Button1Click();

protected:
    // Escape and the window's close button cancel as Button1 does.
    void reject() override;

private:
    void postProgress(const catalogue::ConversionProgress &progress);
    void showProgress();

    std::atomic<bool> cancel_{false};
    QFutureWatcher<Outcome> job_;
    Outcome outcome_;
    std::mutex progressMutex_;
    catalogue::ConversionProgress latest_;
    bool progressPosted_ = false;
};

} // namespace tavrin
