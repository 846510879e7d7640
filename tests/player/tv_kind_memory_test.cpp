#include "player/tv_kind_memory.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace reelhome {
namespace {

const QString google_tv = QStringLiteral(
    "Mozilla/5.0 (Linux; Android 12; Build/STTE.230319.008.H1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/114.0.0.0 Safari/537.36 CrKey/1.56.500000 DeviceType/AndroidTV");
const QString third_generation = QStringLiteral(
    "Mozilla/5.0 (X11; Linux armv7l) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/93.0.4577.82 Safari/537.36 "
    "CrKey/1.56.500000 DeviceType/Chromecast");

// Settings in a folder of this test's own.
struct TvKindMemory : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
        QCoreApplication::setOrganizationName(QStringLiteral("ReelhomeTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tv-kinds"));
    }
    QTemporaryDir folder;
    const CastDevice den{QStringLiteral("Den"), QStringLiteral("Chromecast"), QStringLiteral("0f1e2d3c"),
                         QStringLiteral("192.0.2.10")};
};

TEST_F(TvKindMemory, WhatTheTvSaidIsKeptUnderItsIdUntilItSaysOtherwise)
{
    EXPECT_EQ(known_tv_kind(den, std::nullopt), TvKind::unknown);
    EXPECT_EQ(known_tv_kind(den, google_tv), TvKind::google_tv);
    // A later run has heard nothing yet.
    EXPECT_EQ(known_tv_kind(den, std::nullopt), TvKind::google_tv);
    // A User-Agent that tells nothing leaves the kind kept.
    EXPECT_EQ(known_tv_kind(den, QStringLiteral("Lavf/59.27.100")), TvKind::google_tv);
    EXPECT_EQ(known_tv_kind(den, third_generation), TvKind::chromecast_first_generations);
    EXPECT_EQ(remembered_tv_kind(den.uuid), TvKind::chromecast_first_generations);

    // Another TV of the same model is not the first one.
    CastDevice kitchen = den;
    kitchen.uuid = QStringLiteral("9a8b7c6d");
    EXPECT_EQ(known_tv_kind(kitchen, std::nullopt), TvKind::unknown);
    // A model that tells its kind needs nothing heard.
    kitchen.model = QStringLiteral("Chromecast Ultra");
    EXPECT_EQ(known_tv_kind(kitchen, std::nullopt), TvKind::chromecast_ultra);
}

}  // namespace
}  // namespace reelhome
