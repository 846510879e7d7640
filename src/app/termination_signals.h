#pragma once

#include "base/unique_fd.h"

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace reelhome {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, `kill`, Ctrl+C)
// into the `requested` signal on the thread that owns this object, so the
// program can close its window the normal way and leave nothing behind.
// The handler only writes a byte into a pipe; all real work waits for the
// event loop. A signal this program was started with ignored (`nohup`, a
// background job) stays ignored. One instance at a time; the previous
// dispositions come back when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void requested(int signal_number);

private:
    void _drain();

    UniqueFd _read_fd;
    // The handler writes through a plain copy of this number, so the
    // descriptor stays open until the handlers are gone.
    UniqueFd _write_fd;
    QSocketNotifier* _notifier = nullptr;
};

}  // namespace reelhome
