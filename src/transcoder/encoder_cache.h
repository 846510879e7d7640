#pragma once

#include <QString>

#include <functional>
#include <future>
#include <map>
#include <mutex>

namespace reelhome {

// Remembers the encoder picked for each ffmpeg path. Listing ffmpeg's
// encoders costs a child process and a fifth of a second or so; the answer
// does not change while the program runs, so every start after the first,
// and every restart after a seek, reuses it.
//
// Callers that ask while a listing for the same path is still running wait
// for that one listing and share its outcome. A failed listing is not kept:
// the next caller lists again.
class EncoderCache {
public:
    using Lister = std::function<QString(const QString& ffmpeg)>;

    explicit EncoderCache(Lister lister);

    // The encoder for `ffmpeg`, listing only when nothing is known yet.
    // Rethrows the failure of the listing it waited for.
    QString encoder_for(const QString& ffmpeg);

    // The cache that the transcoder uses, shared by the whole program.
    static EncoderCache& shared();

private:
    Lister _lister;
    std::mutex _mutex;
    std::map<QString, std::shared_future<QString>> _entries;
};

}  // namespace reelhome
