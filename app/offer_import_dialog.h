#pragma once
// The progress window of an import of offers ("导入征订目录"): the file being
// read, a bar over all files, the records read so far and a cancel button.
// It shows what the import job reports and asks it to stop; it never waits
// for it, and it is opened without an event loop of its own.

#include "offerimport/offer_import.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavrin {

class OfferImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit OfferImportDialog(QWidget *parent = nullptr);

    // A new import begins: nothing read yet, the button enabled.
    void reset();
    void showProgress(const offerimport::ImportProgress &progress);

    QLabel *Label1 = nullptr;             // what is being done
    QProgressBar *ProgressBar1 = nullptr; // all files
    QLabel *Label2 = nullptr;             // records read
    QPushButton *Button1 = nullptr;       // 取消

signals:
    void cancelRequested();

public slots:
    void Button1Click();

protected:
    // Escape and the window's close button cancel as Button1 does; the
    // window goes when the import has ended.
    void reject() override;

private:
    bool cancelling_ = false;
};

} // namespace tavrin
