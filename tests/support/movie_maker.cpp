/*
 * Builds an ffmpeg command line for each movie recipe and runs the encodes side by side as child
 * processes. start() returns once its child is spawned; the child is then kept in _running, next
 * to its path, until wait_all() has checked its exit status. A movie file is therefore ready to
 * use only after wait_all() has returned without throwing.
 */
#include "support/movie_maker.h"

#include "media/locate_binary.h"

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
    // The lookup runs once per program and its result is kept, so after a failed one later calls
    // throw as well.
    if (!ffmpeg)
        throw std::runtime_error("could not make " + path.toStdString() + ": no ffmpeg found");
    const QString duration = QString::number(recipe.seconds);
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
    // The maps are kept apart until every input is in place: ffmpeg applies an option to the file
    // named next, so a -map ahead of a later -i would count for that input.
    QStringList maps{QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-map"), QStringLiteral("1")};
    // Inputs 0 and 1 are the picture and the first tone. With both extras the French tone becomes
    // 2 and the subtitles 3; without the tone the subtitles are 2.
    int inputs = 2;
    if (recipe.french_sound) {
        arguments += {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=880:sample_rate=48000:duration=%1").arg(duration)};
        maps += {QStringLiteral("-map"), QString::number(inputs++)};
        maps += {QStringLiteral("-ac:a:1"),         QStringLiteral("2"),
                 QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"),
                 QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=fre")};
    }
    if (!recipe.inner_subtitles.isEmpty()) {
        arguments += {QStringLiteral("-i"), recipe.inner_subtitles};
        maps += {QStringLiteral("-map"),      QString::number(inputs++),         QStringLiteral("-c:s"),
                 recipe.inner_subtitle_codec, QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=eng")};
    }
    // With two inputs ffmpeg's own choice takes the one picture and the one tone. Given two sound
    // tracks it would keep a single one, so the maps then have to name every input.
    if (inputs > 2)
        arguments += maps;
    // Seconds become frames: the defaults, 10 frames a second and 2 seconds, give 20, used as both
    // the longest and the shortest gap.
    const QString keyframe_interval = QString::number(recipe.frame_rate * recipe.keyframe_seconds);
    if (recipe.video_codec == QLatin1String("libx265")) {
        // x265 takes its keyframe rules in its own parameters.
        arguments += {QStringLiteral("-x265-params"),
                      QStringLiteral("log-level=error:scenecut=0:keyint=%1:min-keyint=%1").arg(keyframe_interval)};
        if (path.endsWith(QLatin1String(".mp4")))
            arguments += {QStringLiteral("-tag:v"), QStringLiteral("hvc1")};
    }
    arguments += {QStringLiteral("-c:v"), recipe.video_codec, QStringLiteral("-preset"), QStringLiteral("medium"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-g"), keyframe_interval,
                  QStringLiteral("-keyint_min"), keyframe_interval,
                  // No keyframe at a scene cut either: the pattern's changes
                  // are not meant as cuts.
                  QStringLiteral("-sc_threshold"), QStringLiteral("0"), QStringLiteral("-c:a"), recipe.audio_codec,
                  QStringLiteral("-b:a"), QStringLiteral("64k"), QStringLiteral("-shortest"), path};
    std::vector<std::string> argv;
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    _running.emplace_back(path, ChildProcess::spawn(argv));
}

void MovieMaker::wait_all(std::chrono::milliseconds limit)
{
    // Each child gets the full limit from the moment its turn comes, not a share of it.
    for (auto& [path, ffmpeg] : _running) {
        const bool finished = ffmpeg->wait_for(limit);
        if (!finished || ffmpeg->exit_status() != 0) {
            // With "-v error" ffmpeg says little, so its last words fit the pipe.
            std::string said;
            // The read must not block: a child that is still running holds its end of the pipe
            // open, and a plain read would wait for it.
            char buffer[4096];
            ::fcntl(ffmpeg->error_fd(), F_SETFL, O_NONBLOCK);
            for (ssize_t got; (got = ::read(ffmpeg->error_fd(), buffer, sizeof buffer)) > 0;)
                said.append(buffer, static_cast<size_t>(got));
            // Only the tail is kept: of 1200 bytes, the last 500, from offset 700.
            throw std::runtime_error(
                "could not make " + path.toStdString() + ": " +
                (finished ? said.substr(said.size() > 500 ? said.size() - 500 : 0) : std::string("still running")));
        }
    }
    _running.clear();
}

}  // namespace reelhome::testing
