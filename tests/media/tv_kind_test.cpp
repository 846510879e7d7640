/*
 * Checks how a TV's kind is worked out from the User-Agent it sends and its model name, which
 * kinds a model name alone leaves open, and that kind names survive a round trip. The sample
 * User-Agents differ in the parts that matter, the processor, the platform and the device type,
 * and a table pairs them with model names, including pairs that contradict each other.
 */
#include "media/tv_kind.h"

#include <gtest/gtest.h>

namespace reelhome {
namespace {

// As the receivers send them with their requests.
const QString second_or_third_generation = QStringLiteral(
    "Mozilla/5.0 (X11; Linux armv7l) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/93.0.4577.82 Safari/537.36 "
    "CrKey/1.56.500000 DeviceType/Chromecast");
// Has no DeviceType part, so the kind must follow from the rest, here the 32-bit armv7l processor.
const QString older_firmware = QStringLiteral(
    "Mozilla/5.0 (X11; Linux armv7l) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/76.0.3809.81 Safari/537.36 "
    "CrKey/1.42.183786");
// Differs from the first string only in aarch64 in place of armv7l.
const QString ultra = QStringLiteral(
    "Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/93.0.4577.82 Safari/537.36 "
    "CrKey/1.56.500000 DeviceType/Chromecast");
// Names Android instead of a processor, so the model name has to tell the Google TV devices apart.
const QString google_tv = QStringLiteral(
    "Mozilla/5.0 (Linux; Android 12; Build/STTE.230319.008.H1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/114.0.0.0 Safari/537.36 CrKey/1.56.500000 DeviceType/AndroidTV");

TEST(TvKind, ReadFromTheUserAgentAndTheModelName)
{
    struct Case {
        const char* description;
        QString user_agent;
        QString model;
        TvKind expected;
    };
    // An empty User-Agent stands for a TV that has not made a request yet. A distinctive model
    // name is then enough, but plain "Chromecast" is shared by several kinds and stays unknown.
    const Case cases[] = {
        {"2nd or 3rd generation", second_or_third_generation, "Chromecast", TvKind::chromecast_first_generations},
        {"older firmware, no device type", older_firmware, "Chromecast", TvKind::chromecast_first_generations},
        {"Ultra by its model alone", "", "Chromecast Ultra", TvKind::chromecast_ultra},
        {"Ultra by its User-Agent", ultra, "Chromecast Ultra", TvKind::chromecast_ultra},
        {"Google TV 4K", google_tv, "Chromecast", TvKind::google_tv},
        {"Google TV HD", google_tv, "Chromecast HD", TvKind::google_tv_hd},
        {"Google TV HD by its model alone", "", "Chromecast HD", TvKind::google_tv_hd},
        {"Google TV Streamer", google_tv, "Google TV Streamer", TvKind::google_tv_streamer},
        {"a plain Chromecast not heard yet", "", "Chromecast", TvKind::unknown},
        {"no Cast receiver's User-Agent", "Lavf/59.27.100", "Chromecast", TvKind::unknown},
        {"a TV with Cast built in on Android", google_tv, "BRAVIA 4K VH2", TvKind::unknown},
        {"no model at all", google_tv, "", TvKind::unknown},
        // Whatever the model claims, 32-bit ARM never gets HEVC.
        {"32-bit ARM under an HEVC model's name", second_or_third_generation, "Chromecast Ultra",
         TvKind::chromecast_first_generations},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tv_kind_from(c.user_agent, c.model), c.expected) << c.description;
}

TEST(TvKind, APlainChromecastMayBeAnyOfThreeKindsTheOthersOnlyOne)
{
    // Vectors compare element by element, so the order of the kinds is checked as well.
    EXPECT_EQ(kinds_of_model(QStringLiteral("Chromecast")),
              (std::vector{TvKind::chromecast_first_generations, TvKind::google_tv, TvKind::chromecast_ultra}));
    EXPECT_EQ(kinds_of_model(QStringLiteral("Chromecast HD")), std::vector{TvKind::google_tv_hd});
    // A model that is not recognised gives a list holding unknown, not an empty list.
    EXPECT_EQ(kinds_of_model(QStringLiteral("Google Cast")), std::vector{TvKind::unknown});
}

TEST(TvKind, NamesReadBack)
{
    // Covers chromecast_third_generation too, which no case in the table above expects.
    for (const TvKind kind :
         {TvKind::unknown, TvKind::chromecast_first_generations, TvKind::chromecast_third_generation,
          TvKind::chromecast_ultra, TvKind::google_tv, TvKind::google_tv_hd, TvKind::google_tv_streamer})
        EXPECT_EQ(tv_kind_named(tv_kind_name(kind)), kind) << tv_kind_name(kind).toStdString();
    // A name that belongs to no kind gives no value, which is distinct from the kind unknown,
    // whose own name reads back.
    EXPECT_EQ(tv_kind_named(QStringLiteral("toaster")), std::nullopt);
    EXPECT_EQ(decoder_profile(TvKind::unknown), DecoderProfile{});
}

}  // namespace
}  // namespace reelhome
