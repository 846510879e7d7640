#pragma once

#include "base/unique_fd.h"
#include "server/content_link.h"
#include "server/send_pace.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace reelhome {

// One accepted connection: reads one request head within a time limit,
// answers it and closes. Runs on a connection thread of its own; a failure
// is written to standard error and ends this connection only.
class MediaConnection {
public:
    // request_arrived is told when the whole head has been read; it answers
    // false when the server has meanwhile dropped this connection to make
    // room for another, and then the request goes unanswered.
    // A response slower than `pace` ends the connection.
    MediaConnection(UniqueFd socket, std::shared_ptr<const ContentLink> content,
                    std::chrono::milliseconds request_timeout, std::function<bool()> request_arrived,
                    PaceRule pace = {}, QString peer = {});
    MediaConnection(const MediaConnection&) = delete;
    MediaConnection& operator=(const MediaConnection&) = delete;

    void run() noexcept;

private:
    enum class ReadResult { head, rejected, nothing };
    ReadResult _read_head(std::string& received, std::size_t& head_size);
    // False when the client stopped reading and the connection is reset
    // rather than closed gracefully.
    bool _answer(std::string_view head);
    void _abort_connection();
    bool _set_cork(bool on);
    void _close_gracefully();

    UniqueFd _socket;
    std::shared_ptr<const ContentLink> _content;
    std::chrono::milliseconds _request_timeout;
    std::function<bool()> _request_arrived;
    PaceRule _pace;
    QString _peer;  // dotted
};

}  // namespace reelhome
