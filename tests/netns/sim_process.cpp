/*
 * Runs the simulator as a child process for the lifetime of an object. The constructor forks it,
 * then polls a port file and after that the log until the simulator is ready; stop() ends and
 * reaps it. The temporary directory holding both files must outlive the child. `_pid` is positive
 * only while there is a child left to reap, and stop() relies on that.
 */
#include "sim_process.h"

#include <QFile>
#include <QUuid>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace reelhome::testing {

namespace {

// Returns true once the child is collected or waitpid reports an error, such as no such child, and
// false if it still runs at the limit.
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

}  // namespace

bool in_test_network()
{
    return qEnvironmentVariable("REELHOME_NETNS") == QLatin1String("1");
}

// `_log` takes its path from `_dir`, so `_dir` has to stay declared before it in the class.
SimProcess::SimProcess(const QString& binary, Config config)
    : _uuid(config.uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::Id128) : config.uuid),
      _log(_dir.filePath(QStringLiteral("sim.log")))
{
    if (!_dir.isValid())
        throw std::runtime_error("cannot make a temporary directory for the simulator");
    const QString port_file = _dir.filePath(QStringLiteral("port"));
    QStringList arguments{QStringLiteral("--name"), config.name, QStringLiteral("--model"),     config.model,
                          QStringLiteral("--uuid"), _uuid,       QStringLiteral("--port"),      QStringLiteral("0"),
                          QStringLiteral("--log"),  _log.path(), QStringLiteral("--port-file"), port_file};
    arguments += config.extra_arguments;

    // The strings are complete before any pointer is taken, as a growing vector would move them
    // and leave argv dangling. It is all built before the fork, so the child has only execv and
    // _exit to call.
    std::vector<std::string> storage{binary.toStdString()};
    for (const QString& argument : arguments)
        storage.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    _pid = ::fork();
    if (_pid < 0)
        throw std::runtime_error("cannot fork the simulator");
    if (_pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        QFile file(port_file);
        if (file.open(QIODevice::ReadOnly)) {
            // Empty or non-numeric text gives 0, which means trying again.
            _port = file.readAll().trimmed().toInt();
            if (_port > 0)
                break;
        }
        int status = 0;
        // This also catches a failed execv, where the child exits with 127. The child is now
        // reaped, so its pid is cleared.
        if (::waitpid(_pid, &status, WNOHANG) == _pid) {
            _pid = -1;
            throw std::runtime_error("the simulator exited at start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (_port <= 0) {
        // The destructor doesn't run when a constructor throws, so the child must be ended here.
        stop();
        throw std::runtime_error("the simulator did not start listening");
    }
    // A test that browses next must find the device: wait until the mDNS
    // service has established the name rather than guess how long that takes.
    if (!config.extra_arguments.contains(QStringLiteral("--no-announce")) &&
        !_log.wait_for(SimLog::event(QStringLiteral("announced")), std::chrono::seconds(10))) {
        stop();
        throw std::runtime_error("the simulator's mDNS announcement did not come through");
    }
}

void SimProcess::stop()
{
    // Makes a second call harmless, and keeps 0 and -1 away from kill, which would signal a whole
    // group or every process it may reach.
    if (_pid <= 0)
        return;
    ::kill(_pid, SIGTERM);
    if (!reap(_pid, std::chrono::seconds(3))) {
        ::kill(_pid, SIGKILL);
        reap(_pid, std::chrono::seconds(2));
    }
    _pid = -1;
}

SimProcess::~SimProcess()
{
    // Runs before the members are destroyed, so the directory is removed only after the simulator
    // has been stopped.
    stop();
}

}  // namespace reelhome::testing
