// The export of the picked books from the main window.

#include "app/main_window.h"

namespace tavrin {

void TForm1::ToolButton1Click() {}

void TForm1::Button4Click() {}

} // namespace tavrin
