/*
 * Runs ffprobe over a movie's URL or its first bytes and has the decoder model judge the result.
 * The blocking probe runs on the object's own one-thread pool, while the coroutine waits on the
 * I/O executor and resumes there. Whatever stops the probe from giving facts ends in an accepting
 * verdict, logged as not judged.
 */
#include "cast-receiver-sim/decoder_check.h"

#include "cast-receiver-sim/media_probe.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <QJsonObject>
#include <QTemporaryFile>

namespace reelhome::sim {

namespace asio = boost::asio;

namespace {

// ffprobe on a pool thread; the result comes back on `home`, the I/O
// thread, where the awaiting load goes on.
template <typename Token>
auto async_probe(asio::thread_pool& pool, asio::any_io_executor home, QString ffprobe, QString input,
                 QString user_agent, Token&& token)
{
    return asio::async_initiate<Token, void(ProbeOutcome)>(
        [&pool, home, user_agent](auto handler, QString program, QString target) {
            // The pool has a single thread, so probes asked for at the same time run one after
            // another.
            asio::post(pool, [home, handler = std::move(handler), program, target, user_agent]() mutable {
                ProbeOutcome outcome = probe_media(program, target, user_agent);
                // Calling the handler here directly would resume the coroutine on the pool thread;
                // posting it to `home` keeps the log write and the caller's next steps on the I/O
                // executor.
                asio::post(home, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                    std::move(handler)(std::move(outcome));
                });
            });
        },
        token, std::move(ffprobe), std::move(input));
}

}  // namespace

DecoderCheck::DecoderCheck(asio::any_io_executor executor, const FaultSettings& faults, EventLog& log)
    : _executor(std::move(executor)), _faults(faults), _log(log), _ffprobe(find_ffprobe())
{
}

asio::awaitable<DecodeVerdict> DecoderCheck::judge(QString url, QByteArray bytes)
{
    // Read anew for each call, so a changed setting applies from the next load on. With `any`
    // there is neither a probe nor a log entry.
    const DecoderSet decodes = _faults.get<DecoderSet>(Fault::decodes);
    if (decodes == DecoderSet::any)
        co_return DecodeVerdict{};
    auto unjudged = [this](const QString& reason) {
        _log.write(
            QStringLiteral("decode"),
            {{QStringLiteral("ok"), true}, {QStringLiteral("judged"), false}, {QStringLiteral("reason"), reason}});
        return DecodeVerdict{};
    };
    if (!_ffprobe)
        co_return unjudged(QStringLiteral("no ffprobe on the search path; the decoder model is off"));
    // Lives in the coroutine's frame until the verdict is out, because ffprobe opens it by name
    // and the destructor deletes it.
    QTemporaryFile file;
    // With a URL the first test fails and the file is never created. The flush matters: another
    // process reads the bytes, and it cannot see what is still in this one's buffer.
    if (url.isEmpty() && (!file.open() || file.write(bytes) != bytes.size() || !file.flush()))
        co_return unjudged(QStringLiteral("cannot write the fetched stream start for ffprobe"));
    const QString input = url.isEmpty() ? file.fileName() : url;
    const ReceiverKind kind = _faults.get<ReceiverKind>(Fault::kind);
    const ProbeOutcome outcome =
        co_await async_probe(_probe_pool, _executor, *_ffprobe, input, receiver_user_agent(kind), asio::use_awaitable);
    // What ffprobe cannot read is not judged: tests serve stand-in bytes,
    // and the model refuses only what it knows a TV lacks.
    if (!outcome.error.isEmpty())
        co_return unjudged(outcome.error);
    const DecodeVerdict verdict = judge_decoding(outcome.facts, decodes, kind);
    QJsonObject fields = outcome.facts.to_json();
    fields.insert(QStringLiteral("ok"), verdict.ok);
    fields.insert(QStringLiteral("judged"), true);
    if (!verdict.ok || verdict.black_picture)
        fields.insert(QStringLiteral("reason"), verdict.reason);
    // What nobody at the TV would miss hearing, but a test cannot see.
    if (verdict.black_picture)
        fields.insert(QStringLiteral("picture"), QStringLiteral("black"));
    _log.write(QStringLiteral("decode"), fields);
    co_return verdict;
}

}  // namespace reelhome::sim
