#pragma once

#include <QObject>

#include <functional>

namespace reelhome {

// How work on the core's threads reaches the core: emitted there, delivered
// queued on the core's thread. Tasks hold the relay, never the core, so a
// continuation arriving after the core is gone finds no receiver.
class CoreRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void deliver(std::function<void()> continuation);
};

}  // namespace reelhome
