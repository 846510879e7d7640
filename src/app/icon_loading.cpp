#include "app/icon_loading.h"

#include "app/resource_path.h"

#include <QIconEngine>
#include <QImageReader>
#include <QPainter>

#include <utility>

namespace reelhome {

namespace {

QString large_icon()
{
    return resource_path(QStringLiteral("assets/reelhome-icon-1024.png"));
}
QString small_icon()
{
    return resource_path(QStringLiteral("assets/reelhome-icon-128.png"));
}

bool readable_image(const QString& path)
{
    QImageReader reader(path);
    return reader.canRead();
}

// Qt's own file icons decode every image as soon as it is added; this one
// decodes the image whose size fits best only when a size is first asked for.
class LazyFileIconEngine : public QIconEngine {
public:
    // `files`: (side in pixels, path), smallest first.
    explicit LazyFileIconEngine(QList<std::pair<int, QString>> files) : _files(std::move(files)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int wanted = std::max(size.width(), size.height());
        auto chosen = _files.back();
        for (const auto& file : _files) {
            if (file.first >= wanted) {
                chosen = file;
                break;
            }
        }
        QPixmap image(chosen.second);  // cached by Qt after the first decode
        if (image.isNull() || image.size() == size)
            return image;
        return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min({size.width(), size.height(), _files.back().first});
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // Largest first: the size the icon is drawn from when it may choose.
        QList<QSize> sizes;
        for (auto file = _files.rbegin(); file != _files.rend(); ++file)
            sizes.append(QSize(file->first, file->first));
        return sizes;
    }

    QIconEngine* clone() const override { return new LazyFileIconEngine(_files); }

private:
    QList<std::pair<int, QString>> _files;
};

}  // namespace

QIcon application_icon()
{
    QList<std::pair<int, QString>> files;
    for (const auto& [side, path] : {std::pair{128, small_icon()}, std::pair{1024, large_icon()}}) {
        if (readable_image(path))
            files.append({side, path});
    }
    if (files.isEmpty())
        return QIcon();
    return QIcon(new LazyFileIconEngine(std::move(files)));
}

QPixmap brand_mark_pixmap(int side)
{
    // The large image stays the one that must be there; the small copy only
    // saves time.
    for (const QString& path : {small_icon(), large_icon()}) {
        const QPixmap pixmap(path);
        if (!pixmap.isNull())
            return pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return QPixmap();
}

}  // namespace reelhome
