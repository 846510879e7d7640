#pragma once

#include <QString>

namespace reelhome {

// Names the calling thread, so that a debugger or `top -H` tells the
// program's threads apart. Linux keeps at most 15 bytes of the name.
void name_this_thread(const QString& name);

}  // namespace reelhome
