#pragma once

#include <QLabel>

namespace reelhome {

// A one-line label for file names, which can be far longer than the window
// is wide: text() keeps the whole name, the label draws it shortened in the
// middle (where names differ least) to the width it has, and asks for no
// more width than an ellipsis, so a long name never widens the window.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as drawn at the current width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace reelhome
