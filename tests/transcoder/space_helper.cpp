// Runs in a mount namespace of its own, with TMPDIR on a 32 MiB tmpfs made
// for it and a fake ffmpeg that fills it: the free-space guard with the file
// system's own figures. Exit status 0 when it behaved; otherwise it says why.
#include "transcoder/hls_transcoder.h"

#include <QDir>
#include <QFile>

#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace reelhome;
using namespace std::chrono_literals;

int main()
{
    constexpr std::uint64_t mib = 1024 * 1024;
    const QString folder = QDir::tempPath();
    HLSTranscoder transcoder;
    try {
        transcoder.start(QStringLiteral("/movies/film.mkv"));
        std::fprintf(stderr, "started with the default margin on 32 MiB\n");
        return 1;
    } catch (const TranscodeError& error) {
        if (!QString::fromUtf8(error.what()).contains(folder)) {
            std::fprintf(stderr, "refusal without the folder: %s\n", error.what());
            return 1;
        }
    }

    FreeSpacePolicy policy;
    policy.margin = 24 * mib;
    policy.interval = 100ms;
    transcoder.set_free_space_policy(policy);
    try {
        transcoder.start(QStringLiteral("/movies/film.mkv"));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "start: %s\n", error.what());
        return 1;
    }
    std::optional<QString> message;
    for (int i = 0; i < 300 && !message; ++i) {
        std::this_thread::sleep_for(100ms);
        message = transcoder.take_interruption();
    }
    struct statvfs room {};
    ::statvfs(QFile::encodeName(folder).constData(), &room);
    const std::uint64_t left = std::uint64_t(room.f_bavail) * room.f_frsize;
    if (!message || left < 4 * mib) {
        std::fprintf(stderr, "not stopped in time; %llu MiB left\n", static_cast<unsigned long long>(left / mib));
        return 1;
    }
    transcoder.stop();
    return 0;
}
