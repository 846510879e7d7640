/*
 * Filters the application's events for file-open requests and passes each path to the receiver;
 * one that comes before a receiver is set waits until set_receiver delivers it.
 */
#include "file_open_events.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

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

void FileOpenEvents::set_receiver(std::function<void(const QString&)> receiver)
{
    _receiver = std::move(receiver);
    // The slot is emptied before the call, so a waiting file is delivered only once.
    if (_receiver && _waiting)
        _receiver(*std::exchange(_waiting, std::nullopt));
}

bool FileOpenEvents::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::FileOpen || watched != QCoreApplication::instance())
        return QObject::eventFilter(watched, event);
    const QString file = static_cast<QFileOpenEvent*>(event)->file();
    if (file.isEmpty())
        return false;
    // Without a receiver only the latest file is kept.
    if (_receiver)
        _receiver(file);
    else
        _waiting = file;
    return true;
}

}  // namespace reelhome
