/*
 * Answers the desktop's questions about the program with fixed values and passes Raise and Quit on
 * to the window through queued calls.
 */
#include "desktop/mpris_root_adaptor.h"

#include "desktop/desktop_window.h"
#include "desktop/movie_types.h"
#include "desktop/mpris_service.h"

namespace reelhome {

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), _service(service) {}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("Reelhome");
}

QString MprisRootAdaptor::desktop_entry() const
{
    return QStringLiteral(REELHOME_APP_ID);
}

QStringList MprisRootAdaptor::supported_uri_schemes() const
{
    return {QStringLiteral("file")};
}

QStringList MprisRootAdaptor::supported_mime_types() const
{
    return movie_mime_types();
}

void MprisRootAdaptor::Raise()
{
    // The service is the context object, so a call still queued when it is destroyed is dropped
    // instead of reaching through a dead pointer.
    QMetaObject::invokeMethod(
        _service, [service = _service] { service->window().raise_window(); }, Qt::QueuedConnection);
}

void MprisRootAdaptor::Quit()
{
    QMetaObject::invokeMethod(
        _service, [service = _service] { service->window().quit(); }, Qt::QueuedConnection);
}

}  // namespace reelhome
