// Tells from two captures of the same window whether the first shows the
// icon: one taken with the icon file in place, one with it missing. The two
// may differ only in the brand mark, and there the first must match the icon
// scaled the way the window scales it while the second (the drawn stand-in)
// must not, which shows the comparison can tell the two apart.
//
//   brand_mark_check ICON.png WITH_ICON.ppm WITHOUT_ICON.ppm
//
// Exit status 0 when the first capture shows the icon, 1 otherwise.
#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

QRect differing_area(const QImage& a, const QImage& b)
{
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

// Mean difference per colour channel over the pixels the icon covers fully;
// its antialiased rim blends with whatever lies beneath and is left out.
std::optional<double> mean_difference(const QImage& reference, const QImage& shot, QPoint origin)
{
    double total = 0;
    int pixels = 0;
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            const QRgb want = reference.pixel(x, y);
            if (qAlpha(want) != 255)
                continue;
            const QRgb got = shot.pixel(origin + QPoint(x, y));
            total += std::abs(qRed(want) - qRed(got)) + std::abs(qGreen(want) - qGreen(got)) +
                     std::abs(qBlue(want) - qBlue(got));
            ++pixels;
        }
    }
    if (pixels == 0)
        return std::nullopt;
    return total / (3.0 * pixels);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: brand_mark_check ICON.png WITH_ICON.png WITHOUT_ICON.png\n");
        return 2;
    }
    const QImage icon(QString::fromLocal8Bit(argv[1]));
    const QImage with_icon = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    const QImage without_icon = QImage(QString::fromLocal8Bit(argv[3])).convertToFormat(QImage::Format_RGB32);
    if (icon.isNull() || with_icon.isNull() || without_icon.isNull()) {
        std::fprintf(stderr, "an image could not be read\n");
        return 1;
    }
    if (with_icon.size() != without_icon.size()) {
        std::fprintf(stderr, "the captures differ in size\n");
        return 1;
    }

    const QRect mark = differing_area(with_icon, without_icon);
    if (mark.isEmpty()) {
        std::fprintf(stderr, "the window looks the same with and without the icon file\n");
        return 1;
    }
    if (mark.width() != mark.height()) {
        std::fprintf(stderr, "the captures differ in %dx%d+%d+%d, not just in a brand mark\n", mark.width(),
                     mark.height(), mark.x(), mark.y());
        return 1;
    }
    const QImage reference =
        icon.scaled(mark.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
    const QPoint origin =
        mark.topLeft() + QPoint((mark.width() - reference.width()) / 2, (mark.height() - reference.height()) / 2);
    const auto shown = mean_difference(reference, with_icon, origin);
    const auto stand_in = mean_difference(reference, without_icon, origin);
    if (!shown || !stand_in) {
        std::fprintf(stderr, "the icon has no opaque pixel at %dx%d\n", mark.width(), mark.height());
        return 1;
    }
    std::printf("brand mark %dx%d+%d+%d; mean difference from the icon: %.2f with the file, %.2f without\n",
                mark.width(), mark.height(), mark.x(), mark.y(), *shown, *stand_in);
    // Rounding in scaling and blending moves a channel by a step or two; the
    // stand-in is an orange tile where the icon is dark, far beyond that.
    const bool icon_shown = *shown <= 4.0;
    const bool told_apart = *stand_in >= 40.0;
    if (!icon_shown)
        std::fprintf(stderr, "the window does not show the icon\n");
    if (!told_apart)
        std::fprintf(stderr, "the stand-in looks like the icon, so the comparison proves nothing\n");
    return icon_shown && told_apart ? 0 : 1;
}
