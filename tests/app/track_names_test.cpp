/*
 * Checks the names built for a movie's sound and picture-subtitle streams from their language tag,
 * codec and channel count.
 */
#include "app/track_names.h"

#include <gtest/gtest.h>

namespace reelhome {
namespace {

AudioStream sound(const char* codec, std::optional<int> channels, const char* language)
{
    return AudioStream{1, codec, "", channels, language, false};
}

TEST(TrackNames, SoundsByLanguageWithCodecAndChannelsWhereTwoShareOne)
{
    const struct {
        const char* description;
        // "eng" and "en" count as one language, so both English sounds need codec and channels to
        // tell them apart, while the lone German one keeps its bare name. An empty tag and "und"
        // (undetermined) both give a number counted from 1, even though the codecs differ.
        std::vector<AudioStream> sounds;
        QStringList names;
    } cases[] = {
        {"one per language", {sound("aac", 2, "eng"), sound("ac3", 6, "fre")}, {"English", "French"}},
        {"two in one language",
         {sound("eac3", 6, "eng"), sound("aac", 2, "en"), sound("aac", 2, "ger")},
         {"English \u2014 E-AC-3 5.1", "English \u2014 AAC stereo", "German"}},
        {"no language tag: numbered", {sound("aac", 2, ""), sound("dts", std::nullopt, "und")}, {"Sound 1", "Sound 2"}},
        {"none", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sound_track_names(c.sounds), c.names) << c.description;
}

TEST(TrackNames, PictureStreamsSayTheyCannotBeSent)
{
    SubtitleStream pgs;
    pgs.codec = QStringLiteral("hdmv_pgs_subtitle");
    pgs.language = QStringLiteral("eng");
    EXPECT_EQ(picture_subtitle_name(pgs), QStringLiteral("English \u2014 pictures, cannot be sent to the TV"));
}

}  // namespace
}  // namespace reelhome
