#include "app/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace reelhome {

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize full = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("\u2026"));
    return {ellipsis + margins.left() + margins.right() + 2 * margin(), full.height()};
}

QSize ElidedLabel::sizeHint() const
{
    // The whole name would be the natural width; a modest one lets the
    // layout share out the row instead.
    return {minimumSizeHint().width(), QLabel::sizeHint().height()};
}

QString ElidedLabel::shown_text() const
{
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width() - 2 * margin());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

}  // namespace reelhome
