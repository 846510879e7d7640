#pragma once

#include "cast/cast_platform.h"

#include <gmock/gmock.h>

#include <deque>
#include <stdexcept>

namespace reelhome::testing {

class MockDevice : public CastReceiver {
public:
    MockDevice(QString uuid, QString name, std::optional<QString> model = QStringLiteral("Chromecast"),
               QString host = QStringLiteral("192.0.2.10"))
        : _uuid(std::move(uuid)), _name(std::move(name)), _model(std::move(model)), _host(std::move(host))
    {
    }

    QString uuid() const override { return _uuid; }
    QString friendly_name() const override { return _name; }
    std::optional<QString> model_name() const override { return _model; }
    QString host() const override { return _host; }

    MOCK_METHOD(void, wait, (double, StopToken), (override));
    MOCK_METHOD(void, disconnect, (double), (override));
    MOCK_METHOD(void, disable_subtitles, (), (override));
    MOCK_METHOD(void, stop, (), (override));
    MOCK_METHOD(std::uint64_t, load, (const QString&, const QString&, const LoadOptions&), (override));
    MOCK_METHOD(void, block_until_active, (std::uint64_t, double, StopToken), (override));
    MOCK_METHOD(void, play, (), (override));
    MOCK_METHOD(void, pause, (), (override));
    MOCK_METHOD(void, seek, (double), (override));
    MOCK_METHOD(void, set_volume, (double), (override));
    MOCK_METHOD(std::optional<MediaStatusSnapshot>, media_status, (), (const, override));
    MOCK_METHOD(std::optional<DeviceStatusSnapshot>, device_status, (), (const, override));

private:
    QString _uuid, _name;
    std::optional<QString> _model;
    QString _host;
};

class CountingHandle : public DiscoveryHandle {
public:
    explicit CountingHandle(int& stops) : _stops(stops) {}
    void stop() override { ++_stops; }

private:
    int& _stops;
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
