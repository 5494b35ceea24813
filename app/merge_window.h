#pragma once
// TForm4, the window "文件合并": merges result files of any kind into one.
// It owns its controls and the choices of inputs and output; the merge
// itself runs on the merge worker's thread, and the window draws the phase
// and the percentage it reports. While a merge runs, "合并" and the choices
// are disabled, and the window closes only once the merge has ended or the
// user has cancelled it.

#include "core/logs.h"
#include "core/settings.h"
#include "core/ui_port.h"
#include "merge/merge_choices.h"
#include "merge/merge_worker.h"

#include <QWidget>

#include <filesystem>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tavrin {

class TForm4 : public QWidget {
    Q_OBJECT
public:
    // filterIndex is the file type the main window's save dialog offers
    // first, shared with the export: each remembers the type the other chose.
    TForm4(UiPort &ui, std::filesystem::path programDirectory, const Settings &settings, Logs logs, int &filterIndex,
           QWidget *parent = nullptr);
    ~TForm4() override;

    // What the main window's "文件合并" (N2Click) does before showing the
    // window: empty edit boxes and texts, the bar at 0. The choices stay.
    // Nothing is cleared while a merge runs.
    void reset();
    bool isMerging() const { return worker_.isRunning(); }
    // Blocks until the merge thread is idle (tests); its reports arrive by
    // the event loop.
    void waitForMergeThread() { worker_.waitForIdle(); }

    // ---- controls (names as in the layout)
    QLabel *StaticText1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *Button4 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *StaticText3 = nullptr;
    QLabel *StaticText4 = nullptr;

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void ShowMergeProgress(std::size_t index, std::size_t count);
    void mergeFinished(const merge::MergeOutcome &outcome);
    void setMerging(bool merging);
    // Asked when the window is to close during a merge; true when the user
    // cancels the merge (the window then closes once it has stopped).
    bool askToCancel();

    UiPort &ui_;
    std::filesystem::path programDirectory_;
    std::string password_;
    std::filesystem::path resultTemplate_; // the one the settings choose
    Logs logs_;
    int &filterIndex_;
    merge::MergeChoices choices_;
    bool closeWhenStopped_ = false;
    // Last, so that it is destroyed first: a running merge is cancelled and
    // waited for before anything it reports to goes.
    merge::MergeWorker worker_;
};

} // namespace tavrin
