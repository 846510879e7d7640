/*
 * Runs a table of codec, profile and channel count through fragmented_mp4_keeps_sound and checks
 * which sound may go into fragmented MP4 without being converted.
 */
#include "transcoder/fragmented_mp4_sound.h"

#include <gtest/gtest.h>

namespace reelhome {
namespace {

TEST(FragmentedMp4Sound, OnlyAacLcOfAtMostTwoChannelsIsCarriedAsItIs)
{
    const struct {
        QString codec;
        QString profile;
        // An unknown count has to be refused, since nothing shows that it is two or fewer; a
        // failure prints it as -1.
        std::optional<int> channels;
        bool kept;
    } cases[] = {
        {"aac", "LC", 2, true},
        {"AAC", "", 1, true},
        {"aac", "LC", 6, false},
        {"aac", "HE-AAC", 2, false},
        {"aac", "LC", std::nullopt, false},
        {"ac3", "", 2, false},
        {"eac3", "", 2, false},
        {"mp3", "", 2, false},
        {"opus", "", 2, false},
    };
    for (const auto& c : cases) {
        AudioStream sound;
        sound.codec = c.codec;
        sound.profile = c.profile;
        sound.channels = c.channels;
        EXPECT_EQ(fragmented_mp4_keeps_sound(sound), c.kept)
            << c.codec.toStdString() << ' ' << c.profile.toStdString() << ' ' << c.channels.value_or(-1);
    }
}

}  // namespace
}  // namespace reelhome
