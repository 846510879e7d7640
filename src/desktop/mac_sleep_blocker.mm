#include "desktop/mac_sleep_blocker.h"

#include <QLoggingCategory>

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/pwr_mgt/IOPMLib.h>

namespace reelhome {
namespace {

Q_LOGGING_CATEGORY(sleep_log, "reelhome.sleep")

}  // namespace

MacSleepBlocker::~MacSleepBlocker()
{
    unblock();
}

void MacSleepBlocker::block(const QString& reason)
{
    if (_assertion != 0)
        return;
    CFStringRef name = reason.toCFString();
    IOPMAssertionID assertion = kIOPMNullAssertionID;
    const IOReturn result =
        IOPMAssertionCreateWithName(kIOPMAssertPreventUserIdleSystemSleep, kIOPMAssertionLevelOn, name, &assertion);
    CFRelease(name);
    if (result == kIOReturnSuccess)
        _assertion = assertion;
    else
        qCInfo(sleep_log) << "macOS would not keep the computer awake:" << result;
}

void MacSleepBlocker::unblock()
{
    if (_assertion == 0)
        return;
    IOPMAssertionRelease(static_cast<IOPMAssertionID>(_assertion));
    _assertion = 0;
}

}  // namespace reelhome
