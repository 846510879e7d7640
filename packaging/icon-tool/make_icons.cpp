// Makes the icon sizes that desktops ask for from the one 1024 px image, at
// build time, with nothing but Qt:
//   reelhome-icons hicolor SOURCE.png OUTDIR NAME
//       OUTDIR/<n>x<n>/apps/NAME.png for each size of the hicolor theme
//   reelhome-icons icns SOURCE.png OUT.icns
//       an Apple icon file holding PNG images from 16 to 1024 px
#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

QImage scaled(const QImage& source, int size)
{
    if (source.width() == size && source.height() == size)
        return source;
    return source.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray png_bytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void append_big_endian(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xff));
}

bool write_hicolor(const QImage& source, const QString& out_dir, const QString& name)
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out_dir).arg(size);
        if (!QDir().mkpath(dir) || !scaled(source, size).save(dir + u'/' + name + QStringLiteral(".png"), "PNG")) {
            std::fprintf(stderr, "reelhome-icons: cannot write %s\n", qPrintable(dir));
            return false;
        }
    }
    return true;
}

bool write_icns(const QImage& source, const QString& out_path)
{
    // Element types that hold PNG data, with their pixel size; the @2x
    // types repeat a size for the next smaller point size.
    const std::vector<std::pair<const char*, int>> elements = {
        {"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"ic12", 64},  {"ic07", 128},
        {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024},
    };
    QByteArray body;
    for (const auto& [type, size] : elements) {
        const QByteArray png = png_bytes(scaled(source, size));
        body.append(type, 4);
        append_big_endian(body, static_cast<quint32>(png.size() + 8));
        body.append(png);
    }
    QByteArray file("icns");
    append_big_endian(file, static_cast<quint32>(body.size() + 8));
    file.append(body);
    QFile out(out_path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
        std::fprintf(stderr, "reelhome-icons: cannot write %s\n", qPrintable(out_path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!((mode == u"hicolor" && argc == 5) || (mode == u"icns" && argc == 4))) {
        std::fprintf(stderr,
                     "usage: reelhome-icons hicolor SOURCE.png OUTDIR NAME\n"
                     "       reelhome-icons icns SOURCE.png OUT.icns\n");
        return 2;
    }
    QImage source(QString::fromLocal8Bit(argv[2]));
    if (source.isNull()) {
        std::fprintf(stderr, "reelhome-icons: cannot read %s\n", argv[2]);
        return 1;
    }
    source = source.convertToFormat(QImage::Format_ARGB32);
    const bool ok = mode == u"hicolor"
                        ? write_hicolor(source, QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]))
                        : write_icns(source, QString::fromLocal8Bit(argv[3]));
    return ok ? 0 : 1;
}
