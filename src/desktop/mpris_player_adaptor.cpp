/*
 * Translates the player interface's properties and calls. Reads come from the state and track that
 * the service keeps, while commands go to the core, or through the service for seeks and to the
 * window for opening files. Playback commands first check the matching Can property and return
 * without an error when it is false.
 */
#include "desktop/mpris_player_adaptor.h"

#include "desktop/desktop_window.h"
#include "desktop/mpris_service.h"
#include "desktop/mpris_values.h"
#include "player/player_core.h"

#include <QDBusError>
#include <QUrl>

#include <algorithm>

namespace reelhome {

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), _service(service) {}

QString MprisPlayerAdaptor::playback_status() const
{
    return mpris_playback_status(_service->state());
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return mpris_metadata(_service->track());
}

double MprisPlayerAdaptor::volume() const
{
    return _service->state().volume;
}

void MprisPlayerAdaptor::set_volume(double level)
{
    // Out-of-range levels are clamped, so 1.4 becomes 1.0 and -0.2 becomes 0.0.
    if (can_control())
        _service->core().set_volume(std::clamp(level, 0.0, 1.0));
}

qlonglong MprisPlayerAdaptor::position() const
{
    return mpris_microseconds(_service->state().position);
}

bool MprisPlayerAdaptor::can_go_next() const
{
    return _service->state().has_next();
}

bool MprisPlayerAdaptor::can_go_previous() const
{
    return _service->state().has_previous();
}

bool MprisPlayerAdaptor::can_control() const
{
    return mpris_can_control(_service->state());
}

QVariantMap MprisPlayerAdaptor::signalled_properties() const
{
    // The service compares this map with the one it last told and signals the differences, so a
    // property missing here is not announced by itself.
    return {{QStringLiteral("PlaybackStatus"), playback_status()},
            {QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("Volume"), volume()},
            {QStringLiteral("CanControl"), can_control()},
            {QStringLiteral("CanGoNext"), can_go_next()},
            {QStringLiteral("CanGoPrevious"), can_go_previous()}};
}

void MprisPlayerAdaptor::Next()
{
    if (can_go_next())
        _service->core().next();
}

void MprisPlayerAdaptor::Previous()
{
    if (can_go_previous())
        _service->core().previous();
}

void MprisPlayerAdaptor::Pause()
{
    if (can_control())
        _service->core().pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    if (can_control())
        _service->core().toggle_playback();
}

void MprisPlayerAdaptor::Stop()
{
    if (can_control())
        _service->core().stop();
}

void MprisPlayerAdaptor::Play()
{
    if (can_control())
        _service->core().play();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    // The offset is in microseconds relative to the current position: -5000000 goes back five
    // seconds.
    if (can_control())
        _service->seek_by(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    // The service ignores a track id other than the current one, and positions outside the movie.
    if (can_control())
        _service->set_position(TrackId.path(), Position);
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri, const QDBusMessage& call)
{
    // A bare path such as /films/a.mkv has no scheme, so it is refused too.
    const QUrl url(Uri, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) {
        // Marking the reply as delayed suppresses the automatic empty one, leaving the error as
        // the only answer.
        call.setDelayedReply(true);
        _service->bus().send(
            call.createErrorReply(QDBusError::NotSupported, QStringLiteral("Reelhome opens file: URIs only")));
        return;
    }
    // Queued so that the call is answered before the window can open a message box.
    QMetaObject::invokeMethod(
        _service, [service = _service, path = url.toLocalFile()] { service->window().open_movie(path); },
        Qt::QueuedConnection);
}

}  // namespace reelhome
