#pragma once

#include "cast/media_load.h"
#include "support/simulated_tv.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <optional>

namespace reelhome::testing {

// The form the Cast service lists a device's UUID in.
inline QString dashed(const QString& hex32)
{
    return hex32.mid(0, 8) + u'-' + hex32.mid(8, 4) + u'-' + hex32.mid(12, 4) + u'-' + hex32.mid(16, 4) + u'-' +
           hex32.mid(20);
}

// A LOAD of `url`, with a subtitle track when `subtitle_url` is given.
inline MediaLoad movie_load(const QString& url, const QString& content_type, const QString& title,
                            const std::optional<QString>& subtitle_url = std::nullopt, int subtitle_id = 1)
{
    MediaLoad load;
    load.url = url;
    load.content_type = content_type;
    load.title = title;
    if (subtitle_url) {
        load.subtitles = {
            SubtitleTrack{*subtitle_url, QStringLiteral("text/vtt"), QStringLiteral("en-US"), subtitle_id}};
        load.shown_subtitle = subtitle_id;
    }
    return load;
}

inline std::unique_ptr<SimulatedTv> start_sim(SimulatedTv::Config config)
{
    return std::make_unique<SimulatedTv>(std::move(config));
}

// Outside the test namespace there is no private avahi-daemon, and these
// tests must never announce on the machine's real network.
#define REELHOME_REQUIRE_TEST_NETWORK()                                               \
    do {                                                                              \
        if (!::reelhome::testing::in_test_network())                                  \
            GTEST_SKIP() << "needs the isolated network of tests/netns/run-in-netns"; \
    } while (0)

}  // namespace reelhome::testing
