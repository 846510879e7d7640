#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace reelhome {

// The files macOS asks the program to open (movies double-clicked in the
// Finder, dropped on the Dock icon, "Open With"): they arrive as
// QFileOpenEvent on the application, one event per file and the first ones
// before the window may exist, so files wait until a receiver is set. The
// files of one request arrive together and go on as one list. Elsewhere no
// such event comes and this does nothing.
class FileOpenEvents : public QObject {
    Q_OBJECT
public:
    // Watches the application from now on.
    explicit FileOpenEvents(QObject* parent = nullptr);
    ~FileOpenEvents() override;

    // Receives the files that wait, if any, and every later batch.
    void set_receiver(std::function<void(const QStringList&)> receiver);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _deliver();

    std::function<void(const QStringList&)> _receiver;
    QStringList _waiting;
    bool _delivery_queued = false;
};

}  // namespace reelhome
