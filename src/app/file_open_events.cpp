#include "app/file_open_events.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QTimer>

#include <utility>

namespace reelhome {

FileOpenEvents::FileOpenEvents(QObject* parent) : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

FileOpenEvents::~FileOpenEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void FileOpenEvents::set_receiver(std::function<void(const QStringList&)> receiver)
{
    _receiver = std::move(receiver);
    _deliver();
}

bool FileOpenEvents::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::FileOpen || watched != QCoreApplication::instance())
        return QObject::eventFilter(watched, event);
    const QString file = static_cast<QFileOpenEvent*>(event)->file();
    if (file.isEmpty())
        return false;
    _waiting << file;
    // The Finder's files of one request come as events one after another;
    // the loop gets round to the timer once they are all in.
    if (_receiver && !_delivery_queued) {
        _delivery_queued = true;
        QTimer::singleShot(0, this, [this] {
            _delivery_queued = false;
            _deliver();
        });
    }
    return true;
}

void FileOpenEvents::_deliver()
{
    if (_receiver && !_waiting.isEmpty())
        _receiver(std::exchange(_waiting, {}));
}

}  // namespace reelhome
