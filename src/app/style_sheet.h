#pragma once

#include <QString>

namespace reelhome {

// The window's whole look: dark panels with orange accents. Applied once, to
// the window, so message boxes parented to it match.
QString window_style_sheet();

// For file dialogs parented to the window. The window's sheet reaches them
// too and would paint their labels and file list light on Qt's light grey;
// this sheet, the dialog's own, wins over it and makes the whole dialog dark.
QString file_dialog_style_sheet();

}  // namespace reelhome
