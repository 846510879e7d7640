/*
 * Makes the test movies by running one ffmpeg process per file side by side, and writes a small
 * fixed subtitle file. Starting a movie only spawns its process and keeps it with its path, so a
 * file may be used only after wait_all has returned. Failures surface as std::runtime_error,
 * either at the start when ffmpeg is missing or in wait_all when an encode fails or runs too long.
 */
#include "test_movies.h"

#include "media/locate_binary.h"

#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace reelhome::testing {

void MovieMaker::start(const QString& path, const MovieRecipe& recipe)
{
    // The project's own child runner rather than QProcess: Qt starts children
    // with clone(CLONE_VM|CLONE_VFORK), which ThreadSanitizer cannot follow.
    static const std::optional<QString> ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    // The lookup is static, so it happens once per run and a miss is remembered as well.
    if (!ffmpeg)
        throw std::runtime_error("could not make " + path.toStdString() + ": no ffmpeg found");
    const QString duration = QString::number(recipe.seconds);
    // The first entry is the program itself. With the default recipe the picture source reads
    // testsrc2=size=160x90:rate=10:duration=60, and the tone gets the same duration.
    QStringList arguments{*ffmpeg,
                          QStringLiteral("-nostdin"),
                          QStringLiteral("-v"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-f"),
                          QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                              .arg(recipe.width)
                              .arg(recipe.height)
                              .arg(recipe.frame_rate)
                              .arg(duration),
                          QStringLiteral("-f"),
                          QStringLiteral("lavfi"),
                          QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(duration)};
    // The subtitles become input 2, after picture 0 and tone 1. One -map switches off ffmpeg's own
    // choice of streams, so all three inputs have to be named.
    if (!recipe.inner_subtitles.isEmpty()) {
        arguments += {QStringLiteral("-i"),
                      recipe.inner_subtitles,
                      QStringLiteral("-map"),
                      QStringLiteral("0"),
                      QStringLiteral("-map"),
                      QStringLiteral("1"),
                      QStringLiteral("-map"),
                      QStringLiteral("2"),
                      QStringLiteral("-c:s"),
                      recipe.inner_subtitle_codec,
                      QStringLiteral("-metadata:s:s:0"),
                      QStringLiteral("language=eng")};
    }
    // These options apply to the output named after them, so the path comes last. At 10 frames per
    // second the keyframe distance is 20 frames.
    arguments += {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                  QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  // Keyframes every 2 s, so a conversion can start near any time.
                  QStringLiteral("-g"), QString::number(recipe.frame_rate * 2), QStringLiteral("-c:a"),
                  recipe.audio_codec, QStringLiteral("-b:a"), QStringLiteral("64k"), QStringLiteral("-shortest"), path};
    std::vector<std::string> argv;
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    _running.emplace_back(path, ChildProcess::spawn(argv));
}

// The limit applies to each movie in turn, not to the whole list: four movies may take up to four
// times limit_ms. On a failure the list is left as it is.
void MovieMaker::wait_all(int limit_ms)
{
    for (auto& [path, ffmpeg] : _running) {
        const bool finished = ffmpeg->wait_for(std::chrono::milliseconds(limit_ms));
        if (!finished || ffmpeg->exit_status() != 0) {
            // With "-v error" ffmpeg says little, so its last words fit the pipe.
            std::string said;
            // The pipe is made non-blocking before reading, so an ffmpeg that is still running
            // cannot hold up the error report.
            char buffer[4096];
            ::fcntl(ffmpeg->error_fd(), F_SETFL, O_NONBLOCK);
            // Ends at the end of the stream or when nothing more is waiting.
            for (ssize_t got; (got = ::read(ffmpeg->error_fd(), buffer, sizeof buffer)) > 0;)
                said.append(buffer, static_cast<size_t>(got));
            // Keeps the last 500 bytes: of 1200, those from offset 700 on. A process that ran out
            // of time is reported as still running instead.
            throw std::runtime_error(
                "could not make " + path.toStdString() + ": " +
                (finished ? said.substr(said.size() > 500 ? said.size() - 500 : 0) : std::string("still running")));
        }
    }
    _running.clear();
}

void write_subtitles(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    // Lines end in CRLF, and the empty line separates the two cues.
    file.write(
        "1\r\n00:00:01,000 --> 00:00:03,000\r\nOne\r\n\r\n"
        "2\r\n00:00:40,000 --> 00:00:45,000\r\nForty\r\n");
}

}  // namespace reelhome::testing
