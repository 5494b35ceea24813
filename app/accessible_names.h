#pragma once
// What screen readers and accessibility tools are told about the controls.
// Every control of the windows carries an accessible name: its caption, or
// the label beside it (set where the control is built). Qt names a
// drop-down list on this platform by its current entry, so a screen reader
// would announce "全部" where the list is "图书分类"; the interface installed
// here names a drop-down list by its accessible name or its label, and gives
// its current entry as its value.

namespace tavrin {

// Installs the interface of drop-down lists; once per process, before the
// first window is built (the application object does it).
void installAccessibleComboBoxes();

} // namespace tavrin
