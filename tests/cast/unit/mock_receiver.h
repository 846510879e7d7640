/*
 * Provides a CastReceiver for tests, with its identity fixed at construction and its actions and
 * status queries mocked by GoogleMock. The identity getters return stored values, so code that
 * merely reads a name or host needs no expectation.
 */
#pragma once

#include "cast/cast_receiver.h"

#include <gmock/gmock.h>

namespace reelhome::testing {

// A receiver whose every call a test sets up and checks.
class MockReceiver : public CastReceiver {
public:
    // A test that cares about neither model nor host gives just uuid and name; passing
    // std::nullopt makes a receiver with no model name.
    MockReceiver(QString uuid, QString name, std::optional<QString> model = QStringLiteral("Chromecast"),
                 QString host = QStringLiteral("192.0.2.10"))
        : _uuid(std::move(uuid)), _name(std::move(name)), _model(std::move(model)), _host(std::move(host))
    {
    }

    QString uuid() const override { return _uuid; }
    QString friendly_name() const override { return _name; }
    std::optional<QString> model_name() const override { return _model; }
    QString host() const override { return _host; }

    // Without a set-up action GoogleMock returns default values: alive() is false, load() gives 0
    // and both status calls give an empty optional.
    MOCK_METHOD(void, wait, (Duration, StopToken), (override));
    MOCK_METHOD(bool, alive, (), (const, override));
    MOCK_METHOD(void, disconnect, (Duration), (override));
    MOCK_METHOD(void, command, (const MediaCommand&), (override));
    MOCK_METHOD(std::uint64_t, load, (const MediaLoad&), (override));
    MOCK_METHOD(void, block_until_active, (std::uint64_t, Duration, StopToken), (override));
    MOCK_METHOD(std::optional<MediaStatusSnapshot>, media_status, (), (const, override));
    MOCK_METHOD(std::optional<DeviceStatusSnapshot>, device_status, (), (const, override));

private:
    QString _uuid, _name;
    std::optional<QString> _model;
    QString _host;
};

}  // namespace reelhome::testing
