#pragma once
// The main window's side of the export flow: its busy notice, its command
// switches and its event loop.

#include "app/main_window.h"
#include "presenter/export_flow.h"

#include <QCoreApplication>

namespace tavrin {

class TForm1::ExportHostAdapter : public ExportHost {
public:
    explicit ExportHostAdapter(TForm1 &form) : form_(form) {}
    void showBusy(const QString &text) override { form_.showBusy(text); }
    void hideBusy() override { form_.hideBusy(); }
    void setCommandsEnabled(bool enabled) override { enabled ? form_.ButtonEnable() : form_.ButtonDisable(); }
    // The window keeps painting; clicks wait until the export is over.
    void processEvents() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    std::filesystem::path programDirectory() const override { return form_.programDirectory(); }

private:
    TForm1 &form_;
};

} // namespace tavrin
