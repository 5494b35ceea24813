// The export of the picked books from the main window: the toolbar's
// "导出已选书目" and the saved-list export. The flow itself lives in the
// results library; the window lends it its busy notice and command switches.

#include "app/main_window.h"

#include "app/export_host_adapter.h"
#include "presenter/export_flow.h"

#include <QLabel>

namespace tavrin {

ExportFlow &TForm1::exportFlow()
{
    if (!exportFlow_) {
        exportHost_ = std::make_unique<ExportHostAdapter>(*this);
        exportFlow_ = std::make_unique<ExportFlow>(presenter_.catalogue(), *exportHost_, ui_, presenter_.logs(), this);
        exportFlow_->shareFilterIndex(resultFilterIndex_);
        exportFlow_->setResultTemplate(settings_.resultTemplatePath(programDirectory_));
    }
    return *exportFlow_;
}

void TForm1::ToolButton1Click() { exportFlow().exportSelected(); }

void TForm1::waitForExport()
{
    if (exportFlow_)
        exportFlow_->waitForExport();
}

void TForm1::Button4Click()
{
    if (const auto label = exportFlow().exportSavedList())
        Label3->setText(*label);
}

} // namespace tavrin
