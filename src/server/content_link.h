#pragma once

#include "server/served_content.h"

#include <shared_mutex>

namespace reelhome {

// How connection threads reach the ServedContent of their LocalMediaServer.
// Connection threads are detached and may outlive the server object, so the
// owner cuts the link before the record goes away; a request that comes
// later finds no content and its connection is closed unanswered.
class ContentLink {
public:
    explicit ContentLink(const ServedContent& content) : _content(&content) {}

    template <typename Function>
    auto with_content(Function&& function) const -> decltype(function(std::declval<const ServedContent*>()))
    {
        std::shared_lock lock(_mutex);
        return function(_content);
    }

    void cut()
    {
        std::unique_lock lock(_mutex);
        _content = nullptr;
    }

private:
    mutable std::shared_mutex _mutex;
    const ServedContent* _content;
};

}  // namespace reelhome
