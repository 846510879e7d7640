#pragma once

#include "base/seconds.h"
#include "base/stop_token.h"
#include "cast/cast_device.h"
#include "media/conversion_plan.h"
#include "media/media_info.h"

#include <QLocale>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace reelhome {

class HLSTranscoder;

// The live conversion of a first cast to a TV whose kind decides what it
// gets (an HEVC film to a plain "Chromecast", which may be a Google TV or
// a 3rd generation): the LOAD goes out before the TV has named itself, so
// the conversion starts when the TV's first request names its kind. Both
// answers are cut into fragmented MP4 segments, which is what the LOAD
// declares; the picture is copied where that kind decodes it, else
// encoded. From the movie's beginning only: a stream that starts later
// begins where the copy's seek lands, known only once it ran, and the
// subtitles sent with the LOAD must already match it.
class ConversionOnFirstRequest {
public:
    struct Chosen {
        ConversionPlan plan;
        Seconds start_time{0};  // ffmpeg to its first segment
    };

    // `sound` as plan_conversion takes it.
    ConversionOnFirstRequest(std::shared_ptr<HLSTranscoder> transcoder, QString movie, MediaInfo info, QLocale locale,
                             std::optional<int> sound, CastDevice device,
                             std::chrono::steady_clock::duration start_limit, StopToken stop);

    // For the server's connection thread: remembers the kind `user_agent`
    // names, starts the conversion for it and returns its folder once its
    // first segment exists. Throws what the start throws.
    QString start_for(const QString& user_agent);

    // None until a request chose.
    std::optional<Chosen> chosen() const;
    // What the start threw, if it failed.
    std::exception_ptr failure() const;

private:
    std::shared_ptr<HLSTranscoder> _transcoder;
    QString _movie;
    MediaInfo _info;
    QLocale _locale;
    std::optional<int> _sound;
    CastDevice _device;
    std::chrono::steady_clock::duration _start_limit;
    StopToken _stop;

    mutable std::mutex _mutex;
    std::optional<Chosen> _chosen;
    std::exception_ptr _failure;
};

}  // namespace reelhome
