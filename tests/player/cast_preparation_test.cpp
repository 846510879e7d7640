/*
 * Checks that prepare_cast() turns down a request early, before the TV is involved. The fixture
 * builds real services around an empty movie file and a made-up device, and the callback passed to
 * prepare_cast() sets a flag that must still be false after the expected exception.
 */
#include "base/operation_cancelled.h"
#include "cast/cast_service.h"
#include "media/probe_cache.h"
#include "player/cast_preparation.h"
#include "server/local_media_server.h"
#include "transcoder/hls_transcoder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace reelhome {
namespace {

struct Preparation : ::testing::Test {
    void SetUp() override
    {
        movie = folder.filePath(QStringLiteral("Film.mp4"));
        // Opening for writing creates the file, and the temporary QFile closes it at once, leaving
        // it at zero bytes.
        QFile(movie).open(QIODevice::WriteOnly);
        // Nothing was discovered, so reaching the TV would fail with its own
        // message.
        request.movie = movie;
        request.device = CastDevice{QStringLiteral("Den"), QStringLiteral("Google Cast"), QStringLiteral("0f1e2d3c"),
                                    QStringLiteral("192.0.2.10")};
    }

    QTemporaryDir folder;
    QString movie;
    CastRequest request;
    CastingServices services{std::make_shared<CastService>(),
                             std::make_shared<LocalMediaServer>(),
                             std::make_shared<HLSTranscoder>(),
                             std::make_shared<ProbeCache>(),
                             folder.path(),
                             nullptr};
    bool connected = false;
};

TEST_F(Preparation, AnEmptyMovieFailsBeforeTheTvIsContacted)
{
    try {
        prepare_cast(services, request, {}, [&] { connected = true; });
        ADD_FAILURE() << "cast an empty movie";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Cannot cast \u201c%1\u201d: the file is empty.").arg(movie));
    }
    EXPECT_FALSE(connected);
}

TEST_F(Preparation, ACancelledRequestTakesNoStepAtAll)
{
    StopSource stop;
    // Stopped before the call, so the cancellation must be noticed ahead of the empty file, which
    // would raise a different error.
    stop.request_stop();
    EXPECT_THROW(prepare_cast(services, request, stop.get_token(), [&] { connected = true; }), OperationCancelled);
    EXPECT_FALSE(connected);
    // No media file on the server shows that nothing was published before the stop was noticed.
    EXPECT_FALSE(services.server->content().media_file());
}

}  // namespace
}  // namespace reelhome
