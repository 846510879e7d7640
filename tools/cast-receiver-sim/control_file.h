#pragma once

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <QString>

#include <functional>

namespace reelhome::sim {

// The file a test appends commands to while the simulator runs. Each line
// is handed on once, as soon as it is complete: within about 50 ms, the
// time between two looks at the file.
class ControlFile {
public:
    ControlFile(boost::asio::any_io_executor executor, QString path, std::function<void(const QString&)> on_line);

    ControlFile(const ControlFile&) = delete;
    ControlFile& operator=(const ControlFile&) = delete;

private:
    boost::asio::awaitable<void> watch();

    boost::asio::any_io_executor _executor;
    QString _path;
    std::function<void(const QString&)> _on_line;
};

}  // namespace reelhome::sim
