#pragma once

#include "cast_platform.h"

#include <gmock/gmock.h>

#include <deque>
#include <stdexcept>

namespace reelhome::testing {

class MockDevice : public CastReceiver {
public:
    MockDevice(QString uuid, QString name, std::optional<QString> model = QStringLiteral("Chromecast"),
               QString host = QStringLiteral("192.0.2.10"))
        : uuid_(std::move(uuid)), name_(std::move(name)), model_(std::move(model)), host_(std::move(host))
    {
    }

    QString uuid() const override { return uuid_; }
    QString friendly_name() const override { return name_; }
    std::optional<QString> model_name() const override { return model_; }
    QString host() const override { return host_; }

    MOCK_METHOD(void, wait, (double), (override));
    MOCK_METHOD(void, disconnect, (double), (override));
    MOCK_METHOD(void, disable_subtitles, (), (override));
    MOCK_METHOD(void, stop, (), (override));
    MOCK_METHOD(void, load, (const QString&, const QString&, const LoadOptions&), (override));
    MOCK_METHOD(void, block_until_active, (double), (override));
    MOCK_METHOD(void, play, (), (override));
    MOCK_METHOD(void, pause, (), (override));
    MOCK_METHOD(void, seek, (double), (override));
    MOCK_METHOD(void, set_volume, (double), (override));
    MOCK_METHOD(std::optional<MediaStatusSnapshot>, media_status, (), (const, override));
    MOCK_METHOD(std::optional<DeviceStatusSnapshot>, device_status, (), (const, override));

private:
    QString uuid_, name_;
    std::optional<QString> model_;
    QString host_;
};

class CountingHandle : public DiscoveryHandle {
public:
    explicit CountingHandle(int& stops) : stops_(stops) {}
    void stop() override { ++stops_; }

private:
    int& stops_;
};

// Hands out one prepared device list per discover() call; an empty queue
// means the discovery fails.
class FakePlatform : public CastPlatform {
public:
    DiscoveryResult discover(double timeout) override
    {
        timeouts.push_back(timeout);
        if (lists.empty())
            throw std::runtime_error("mDNS is not available");
        DiscoveryResult result{lists.front(), std::make_unique<CountingHandle>(handle_stops)};
        lists.pop_front();
        return result;
    }

    std::deque<std::vector<std::shared_ptr<CastReceiver>>> lists;
    std::vector<double> timeouts;
    int handle_stops = 0;
};

}  // namespace reelhome::testing
