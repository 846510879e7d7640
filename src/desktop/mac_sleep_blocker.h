#pragma once

#include "desktop/sleep_blocker.h"

#include <cstdint>

namespace reelhome {

// Holds off idle sleep on macOS with a power assertion, which shows in
// `pmset -g assertions` under the reason given. Built only on Apple.
class MacSleepBlocker : public SleepBlocker {
public:
    MacSleepBlocker() = default;
    ~MacSleepBlocker() override;
    MacSleepBlocker(const MacSleepBlocker&) = delete;
    MacSleepBlocker& operator=(const MacSleepBlocker&) = delete;

    void block(const QString& reason) override;
    void unblock() override;

private:
    // An IOPMAssertionID; 0 while none is held.
    std::uint32_t _assertion = 0;
};

}  // namespace reelhome
