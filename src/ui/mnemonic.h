// Control texts mark their keyboard mnemonic with '&' ("&Address:"), and
// "&&" stands for a literal ampersand.
#pragma once

#include <QString>

namespace ui {

// The text as it reads without the mnemonic marks: what a screen reader
// announces and what a control that shows no mnemonic displays.
QString WithoutMnemonic(const QString& text);

}  // namespace ui
