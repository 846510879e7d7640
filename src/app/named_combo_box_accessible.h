#pragma once

namespace reelhome {

// Qt names a combo box to screen readers on macOS and Linux by its current
// entry, ignoring the accessible name it was given, so "Cast device" would
// read as "Searching…" and change with every discovery. Once installed,
// a combo box that has an accessible name is presented by that name, its
// current entry being its value. Installing twice does no harm.
void install_named_combo_box_accessibility();

}  // namespace reelhome
