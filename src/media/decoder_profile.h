#pragma once

namespace reelhome {

// The largest picture a decoder takes, whichever way round: a portrait film
// of the same size decodes as well.
struct PictureSize {
    int long_side = 1920;
    int short_side = 1080;

    bool operator==(const PictureSize&) const = default;
};

// What one kind of Cast TV decodes of the picture. Levels are numbered as
// ffprobe numbers them: 41 for H.264 level 4.1, 153 for HEVC level 5.1
// (thirty times the level). H.264 is 8-bit 4:2:0 on every kind. Made with
// no arguments it is the set every Cast device decodes.
struct DecoderProfile {
    int h264_level = 41;
    PictureSize h264_size;
    // HEVC Main, and Main 10 where the kind has it; none at all without.
    bool hevc = false;
    bool hevc_main_10 = false;
    int hevc_level = 0;
    PictureSize hevc_size{0, 0};

    bool operator==(const DecoderProfile&) const = default;
};

}  // namespace reelhome
