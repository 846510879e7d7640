#include "player/conversion_on_first_request.h"

#include "base/operation_cancelled.h"
#include "media/tv_kind.h"
#include "player/tv_kind_memory.h"
#include "transcoder/hls_transcoder.h"

namespace reelhome {

ConversionOnFirstRequest::ConversionOnFirstRequest(std::shared_ptr<HLSTranscoder> transcoder, QString movie,
                                                   MediaInfo info, QLocale locale, std::optional<int> sound,
                                                   CastDevice device, std::chrono::steady_clock::duration start_limit,
                                                   StopToken stop)
    : _transcoder(std::move(transcoder)),
      _movie(std::move(movie)),
      _info(std::move(info)),
      _locale(std::move(locale)),
      _sound(sound),
      _device(std::move(device)),
      _start_limit(start_limit),
      _stop(std::move(stop))
{
}

QString ConversionOnFirstRequest::start_for(const QString& user_agent)
{
    // A request that comes after its cast was replaced must not start
    // anything: a start ends the conversion before it, the new cast's.
    throw_if_stopped(_stop);
    const TvKind kind = known_tv_kind(_device, user_agent);
    const ConversionPlan plan =
        in_fmp4_segments(plan_conversion(_info, _locale, CastStep::as_decided, _sound, decoder_profile(kind)), _info);
    const auto began = std::chrono::steady_clock::now();
    try {
        _transcoder->start(_movie, Seconds(0), _start_limit, _stop, plan);
        const QString folder = _transcoder->output_directory();
        std::lock_guard lock(_mutex);
        _chosen = Chosen{plan, std::chrono::steady_clock::now() - began};
        return folder;
    } catch (...) {
        std::lock_guard lock(_mutex);
        _chosen = Chosen{plan, std::chrono::steady_clock::now() - began};
        _failure = std::current_exception();
        throw;
    }
}

std::optional<ConversionOnFirstRequest::Chosen> ConversionOnFirstRequest::chosen() const
{
    std::lock_guard lock(_mutex);
    return _chosen;
}

std::exception_ptr ConversionOnFirstRequest::failure() const
{
    std::lock_guard lock(_mutex);
    return _failure;
}

}  // namespace reelhome
