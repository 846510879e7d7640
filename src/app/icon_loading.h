#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace reelhome {

// The icon asset is a 1024-pixel image whose decoding took about as long as
// the rest of the window's start-up together. The window shows it at 58
// pixels only, so it draws from a 128-pixel copy kept beside it, and the
// application icon decodes an image only when the platform first draws it.

// The application icon: empty when no icon file can be read (judged from
// the file headers alone), otherwise an icon offering both sizes.
QIcon application_icon();

// The brand mark, `side` pixels square at most; null when no icon file can
// be read.
QPixmap brand_mark_pixmap(int side);

}  // namespace reelhome
