#pragma once

#include "cast-receiver-sim/idle_reason.h"

namespace reelhome::sim {

// What the fault table's control words do to a running TV beyond changing
// a setting.
class FaultActions {
public:
    virtual void end_media(IdleReason reason) = 0;
    // Another app takes the screen from the media app.
    virtual void close_app_for_another() = 0;
    // The TV goes to standby: the media app closes and nothing takes its place.
    virtual void go_to_standby() = 0;
    virtual void drop_connections() = 0;

protected:
    ~FaultActions() = default;
};

}  // namespace reelhome::sim
