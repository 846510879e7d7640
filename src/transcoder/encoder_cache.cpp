#include "transcoder/encoder_cache.h"

#include "transcoder/hls_transcoder.h"

namespace reelhome {

EncoderCache::EncoderCache(Lister lister) : _lister(std::move(lister)) {}

QString EncoderCache::encoder_for(const QString& ffmpeg)
{
    std::promise<QString> promise;
    std::shared_future<QString> pending;
    {
        std::lock_guard lock(_mutex);
        const auto found = _entries.find(ffmpeg);
        if (found != _entries.end()) {
            pending = found->second;
        } else {
            _entries.emplace(ffmpeg, promise.get_future().share());
        }
    }
    if (pending.valid())
        return pending.get();

    // This caller lists; the lock is not held meanwhile, so listings of other
    // paths and lookups of known ones are not held up.
    try {
        QString encoder = _lister(ffmpeg);
        promise.set_value(encoder);
        return encoder;
    } catch (...) {
        {
            std::lock_guard lock(_mutex);
            _entries.erase(ffmpeg);
        }
        promise.set_exception(std::current_exception());
        throw;
    }
}

EncoderCache& EncoderCache::shared()
{
    // Never destroyed: a listing started beside a preparation runs on a
    // thread nobody waits for, and may still be writing when the program
    // ends.
    static EncoderCache* const cache =
        new EncoderCache([](const QString& ffmpeg) { return HLSTranscoder::select_encoder(ffmpeg); });
    return *cache;
}

}  // namespace reelhome
