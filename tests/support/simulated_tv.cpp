/*
 * Runs the receiver simulator as a child process, or attaches to one already running, and talks to
 * it through files. The public constructor makes a temporary folder, starts the child, and waits
 * for its port file and, where it announces itself, for the log event that says so. Afterwards
 * change() appends to the control file and count() reads the log. _pid tells the two kinds apart:
 * above zero it is a child this object must end, while an attached simulator keeps -1.
 */
#include "support/simulated_tv.h"

#include <QFile>
#include <QUuid>

#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace reelhome::testing {

namespace {

// Polls instead of blocking so that the limit holds. True means nothing is left to wait for: the
// child was collected just now, or waitpid failed, as it does when there is no such child.
bool reap(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || done < 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The run-in-netns variable REELHOME_SIM_<i>_<what> of the simulator with
// this device id.
QString test_network_variable(const QString& device_uuid, const char* what)
{
    // Ids are compared without hyphens and in lower case, so "AB-12" finds "ab12".
    const QString uuid = QString(device_uuid).remove(QLatin1Char('-')).toLower();
    const int count = qEnvironmentVariableIntValue("REELHOME_SIM_COUNT");
    for (int i = 0; i < count; ++i) {
        QString given = qEnvironmentVariable(qPrintable(QStringLiteral("REELHOME_SIM_%1_UUID").arg(i)));
        if (given.remove(QLatin1Char('-')).toLower() == uuid)
            return qEnvironmentVariable(
                qPrintable(QStringLiteral("REELHOME_SIM_%1_%2").arg(i).arg(QLatin1String(what))));
    }
    // Also reached when REELHOME_SIM_COUNT is unset, which reads as 0.
    throw std::runtime_error("no simulator of the test network runs under the id " + uuid.toStdString());
}

}  // namespace

bool in_test_network()
{
    return qEnvironmentVariable("REELHOME_NETNS") == QLatin1String("1");
}

// _dir has to be declared ahead of _log and _control, whose paths are built from it.
SimulatedTv::SimulatedTv(Config config)
    : _dir(std::make_unique<QTemporaryDir>()),
      _name(config.name),
      _model(config.model.value_or(config.kind == ReceiverKind::generic ? QStringLiteral("Chromecast")
                                                                        : sim::receiver_model_name(config.kind))),
      _uuid(config.uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : config.uuid),
      _log(_dir->filePath(QStringLiteral("sim.log"))),
      _control(_dir->filePath(QStringLiteral("control")))
{
    if (!_dir->isValid())
        throw std::runtime_error("cannot make a temporary directory for the simulator");
    if (!QFile(_control).open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot make the simulator's control file");
    // Port 0 lets the system pick a free port, so several simulators can run at once; the child
    // reports the port in this file.
    const QString port_file = _dir->filePath(QStringLiteral("port"));
    QStringList arguments{QStringLiteral("--name"),    config.name, QStringLiteral("--model"),     _model,
                          QStringLiteral("--uuid"),    _uuid,       QStringLiteral("--port"),      QStringLiteral("0"),
                          QStringLiteral("--log"),     _log.path(), QStringLiteral("--port-file"), port_file,
                          QStringLiteral("--control"), _control};
    if (config.loopback)
        arguments += {QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--no-announce")};
    if (config.kind != ReceiverKind::generic)
        arguments += sim::fault_flag_arguments({Fault::kind, config.kind});
    for (const FaultChange& fault : config.faults)
        arguments += sim::fault_flag_arguments(fault);
    arguments += config.extra_arguments;

    std::vector<std::string> storage{REELHOME_SIM_BINARY};
    for (const QString& argument : arguments)
        storage.push_back(argument.toStdString());
    // Pointers are taken only once storage is complete, since a growing vector may move its
    // strings. All of this happens before the fork, which leaves the child nothing to do but exec.
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    _pid = ::fork();
    if (_pid < 0)
        throw std::runtime_error("cannot fork the simulator");
    // In the child execv returns only on failure; _exit then ends it without running the parent's
    // exit handlers or flushing buffers copied from it.
    if (_pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        QFile file(port_file);
        if (file.open(QIODevice::ReadOnly)) {
            // A file that exists but is still empty reads as 0 and is polled again.
            _port = file.readAll().trimmed().toInt();
            if (_port > 0)
                break;
        }
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            // waitpid has already collected this child, so its number may be reused and must not
            // be signalled.
            _pid = -1;
            throw std::runtime_error("the simulator exited at start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (_port <= 0) {
        // A constructor that throws gets no destructor call, so the child has to be ended here.
        stop();
        throw std::runtime_error("the simulator did not start listening");
    }
    // A test that browses next must find the device: wait until the mDNS
    // service has established the name rather than guess how long that takes.
    if (!config.loopback && !config.extra_arguments.contains(QStringLiteral("--no-announce")) &&
        !_log.wait_for(SimLog::event(QStringLiteral("announced")), std::chrono::seconds(10))) {
        stop();
        throw std::runtime_error("the simulator's mDNS announcement did not come through");
    }
}

SimulatedTv::SimulatedTv(QString uuid, int port, QString log, QString control)
    : _uuid(std::move(uuid)), _log(std::move(log)), _control(std::move(control)), _port(port)
{
}

SimulatedTv SimulatedTv::from_test_network(const QString& device_uuid)
{
    // A TV attached this way has no temporary folder, and its name and model stay empty.
    return SimulatedTv(test_network_variable(device_uuid, "UUID"), test_network_variable(device_uuid, "PORT").toInt(),
                       test_network_variable(device_uuid, "LOG"), test_network_variable(device_uuid, "CONTROL"));
}

SimulatedTv::~SimulatedTv()
{
    stop();
}

DiscoveredReceiver SimulatedTv::receiver() const
{
    DiscoveredReceiver receiver;
    receiver.uuid = _uuid;
    receiver.friendly_name = _name;
    receiver.model_name = _model;
    receiver.host = QStringLiteral("127.0.0.1");
    receiver.port = static_cast<std::uint16_t>(_port);
    return receiver;
}

void SimulatedTv::change(const FaultChange& change)
{
    // One write per line, so the simulator never reads half of one.
    QFile file(_control);
    const QByteArray line = sim::control_line(change).toUtf8() + '\n';
    // Append keeps the earlier lines; WriteOnly alone would truncate the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size())
        throw std::runtime_error("cannot write to the simulator's control file " + _control.toStdString());
}

std::size_t SimulatedTv::count(const QString& name_space, const QString& type) const
{
    return _log.events_matching(SimLog::message(name_space, type)).size();
}

void SimulatedTv::stop()
{
    // With 0 or -1 kill() would signal a whole set of processes instead of one.
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGTERM);
    if (!reap(_pid, std::chrono::seconds(3))) {
        ::kill(_pid, SIGKILL);
        // A killed child stays a zombie until it is waited for.
        reap(_pid, std::chrono::seconds(2));
    }
    _pid = -1;
}

}  // namespace reelhome::testing
