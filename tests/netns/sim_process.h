#pragma once

#include "sim_log.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace reelhome::testing {

// One reelhome-cast-sim started by a test and ended (SIGTERM, then SIGKILL)
// when the object goes. Only meant for the test network namespace: unless
// --no-announce is passed it announces itself through mDNS.
class SimProcess {
public:
    struct Config {
        QString name = QStringLiteral("Test Receiver");
        QString model = QStringLiteral("Chromecast");
        QString uuid;                 // random when empty
        QStringList extra_arguments;  // fault switches and the like
    };

    // Starts the simulator at `binary` and waits until it listens and, when
    // it announces, until the announcement is established; throws
    // std::runtime_error when either does not happen.
    SimProcess(const QString& binary, Config config);
    ~SimProcess();

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int port() const { return _port; }
    const QString& uuid() const { return _uuid; }
    const SimLog& log() const { return _log; }

    // Ends the simulator (SIGTERM, then SIGKILL); the destructor does this.
    void stop();

private:
    QTemporaryDir _dir;
    QString _uuid;
    SimLog _log;
    pid_t _pid = -1;
    int _port = 0;
};

// True inside the namespace made by tests/netns/run-in-netns.
bool in_test_network();

}  // namespace reelhome::testing
