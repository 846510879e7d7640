#pragma once

#include "cast-receiver-sim/fault_table.h"
#include "cast/discovered_receiver.h"
#include "support/sim_log.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace reelhome::testing {

using sim::DecoderSet;
using sim::Fault;
using sim::FaultChange;
using sim::IdleReason;
using sim::ReceiverKind;

// One reelhome-cast-sim for a test: started by the test and ended (SIGTERM,
// then SIGKILL) when the object goes, or one that tests/netns/run-in-netns
// started for the whole run. Either way a test changes the TV only through
// these calls: they write the simulator's control file, in the words of its
// fault table.
class SimulatedTv {
public:
    struct Config {
        QString name = QStringLiteral("Test Receiver");
        // None: the kind's own, "Chromecast" for a generic receiver.
        std::optional<QString> model = std::nullopt;
        QString uuid = {};  // random when empty
        // Listening on 127.0.0.1 and announced nowhere, for a core that
        // lists it through receiver(); otherwise announced through mDNS,
        // which only the test network may see.
        bool loopback = false;
        std::vector<FaultChange> faults = {};  // as the TV starts
        QStringList extra_arguments = {};      // the simulator's other options: --volume, --no-duration, ...
        // Which device it plays: its User-Agent, model and decoders.
        ReceiverKind kind = ReceiverKind::generic;
    };

    // Starts the simulator and waits until it listens and, when it
    // announces, until the announcement is established; throws
    // std::runtime_error when either does not happen.
    explicit SimulatedTv(Config config);
    // The one run-in-netns started under this device id, which discovery
    // reports with hyphens and the simulator was given without.
    static SimulatedTv from_test_network(const QString& device_uuid);
    ~SimulatedTv();

    SimulatedTv(const SimulatedTv&) = delete;
    SimulatedTv& operator=(const SimulatedTv&) = delete;

    int port() const { return _port; }
    const QString& model() const { return _model; }
    const QString& uuid() const { return _uuid; }
    const SimLog& log() const { return _log; }
    // The TV as a fixed list of receivers names it (loopback TVs).
    DiscoveredReceiver receiver() const;

    void change(const FaultChange& change);
    void set(Fault fault, sim::FaultValue value) { change({fault, std::move(value)}); }
    void end(IdleReason reason) { change({Fault::end, reason}); }
    void close_app() { change({Fault::close_app, {}}); }
    void drop() { change({Fault::drop, {}}); }

    // Messages of `type` the TV received on the namespace ending in
    // `name_space` ("media", "receiver", ...).
    std::size_t count(const QString& name_space, const QString& type) const;
    std::size_t loads() const { return count(QStringLiteral("media"), QStringLiteral("LOAD")); }

private:
    SimulatedTv(QString uuid, int port, QString log, QString control);
    // Ends the simulator this object started (SIGTERM, then SIGKILL).
    void stop();

    std::unique_ptr<QTemporaryDir> _dir;
    QString _name;
    QString _model;
    QString _uuid;
    SimLog _log;
    QString _control;
    pid_t _pid = -1;
    int _port = 0;
};

// True inside the namespace made by tests/netns/run-in-netns.
bool in_test_network();

}  // namespace reelhome::testing
