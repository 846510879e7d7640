#include "encoder_cache.h"

#include "hls_transcoder.h"

namespace reelhome {

EncoderCache::EncoderCache(Lister lister) : lister_(std::move(lister)) {}

QString EncoderCache::encoder_for(const QString& ffmpeg)
{
    std::promise<QString> promise;
    std::shared_future<QString> pending;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(ffmpeg);
        if (found != entries_.end()) {
            pending = found->second;
        } else {
            entries_.emplace(ffmpeg, promise.get_future().share());
        }
    }
    if (pending.valid())
        return pending.get();

    // This caller lists; the lock is not held meanwhile, so listings of other
    // paths and lookups of known ones are not held up.
    try {
        QString encoder = lister_(ffmpeg);
        promise.set_value(encoder);
        return encoder;
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            entries_.erase(ffmpeg);
        }
        promise.set_exception(std::current_exception());
        throw;
    }
}

EncoderCache& EncoderCache::shared()
{
    static EncoderCache cache(&HLSTranscoder::_select_encoder);
    return cache;
}

}  // namespace reelhome
