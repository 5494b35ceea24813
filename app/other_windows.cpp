#include "app/other_windows.h"

namespace tavrin {

TForm2::TForm2(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("高级查询"));
    resize(760, 520);
}

} // namespace tavrin
