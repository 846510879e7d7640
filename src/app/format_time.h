#pragma once

#include "base/seconds.h"

#include <QString>

namespace reelhome {

// "M:SS" below an hour, "H:MM:SS" from one hour on; fractions are truncated
// and negative times read as zero.
QString format_time(Seconds time);

}  // namespace reelhome
