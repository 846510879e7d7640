#include "test_movies.h"

#include <QFile>

#include <stdexcept>

namespace reelhome::testing {

void MovieMaker::start(const QString& path, const MovieRecipe& recipe)
{
    const QString duration = QString::number(recipe.seconds);
    QStringList subtitles;
    if (!recipe.inner_subtitles.isEmpty()) {
        subtitles = {QStringLiteral("-i"), recipe.inner_subtitles, QStringLiteral("-map"), QStringLiteral("0"),
                     QStringLiteral("-map"), QStringLiteral("1"), QStringLiteral("-map"), QStringLiteral("2"),
                     QStringLiteral("-c:s"), recipe.inner_subtitle_codec,
                     QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=eng")};
    }
    auto ffmpeg = std::make_unique<QProcess>();
    ffmpeg->setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg->start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                   QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                       .arg(recipe.width)
                       .arg(recipe.height)
                       .arg(recipe.frame_rate)
                       .arg(duration),
                   QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(duration)}
                      + subtitles +
                      QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                   QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                   // Keyframes every 2 s, so a conversion can start near any time.
                   QStringLiteral("-g"), QString::number(recipe.frame_rate * 2),
                   QStringLiteral("-c:a"), recipe.audio_codec, QStringLiteral("-b:a"), QStringLiteral("64k"),
                   QStringLiteral("-shortest"), path});
    running_.emplace_back(path, std::move(ffmpeg));
}

void MovieMaker::wait_all(int limit_ms)
{
    for (auto& [path, ffmpeg] : running_) {
        // An encode that ended while the event loop ran is already done.
        const bool finished = ffmpeg->state() == QProcess::NotRunning || ffmpeg->waitForFinished(limit_ms);
        if (!finished || ffmpeg->exitStatus() != QProcess::NormalExit || ffmpeg->exitCode() != 0) {
            const QString said = QString::fromUtf8(ffmpeg->readAll()).right(500);
            throw std::runtime_error("could not make " + path.toStdString() + ": " + said.toStdString() +
                                     ffmpeg->errorString().toStdString());
        }
    }
    running_.clear();
}

void write_subtitles(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write("1\r\n00:00:01,000 --> 00:00:03,000\r\nOne\r\n\r\n"
               "2\r\n00:00:40,000 --> 00:00:45,000\r\nForty\r\n");
}

}  // namespace reelhome::testing
