#pragma once

#include "content_link.h"
#include "unique_fd.h"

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
    MediaConnection(UniqueFd socket, std::shared_ptr<const ContentLink> content,
                    std::chrono::milliseconds request_timeout, std::function<bool()> request_arrived);
    MediaConnection(const MediaConnection&) = delete;
    MediaConnection& operator=(const MediaConnection&) = delete;

    void run() noexcept;

private:
    enum class ReadResult { head, rejected, nothing };
    ReadResult read_head(std::string& received, std::size_t& head_size);
    // False when the client stopped reading and the connection is reset
    // rather than closed gracefully.
    bool answer(std::string_view head);
    void abort_connection();
    bool set_cork(bool on);
    void close_gracefully();

    UniqueFd socket_;
    std::shared_ptr<const ContentLink> content_;
    std::chrono::milliseconds request_timeout_;
    std::function<bool()> request_arrived_;
};

}  // namespace reelhome
