#pragma once

#include <QString>

namespace reelhome {

// The window's whole look: dark panels with orange accents. Applied once, to
// the window, so message boxes parented to it match.
QString window_style_sheet();

}  // namespace reelhome
