#pragma once

namespace reelhome {

// How the TV draws the subtitles: readable from the sofa or not.
enum class SubtitleSize { small, normal, large, huge };
enum class SubtitleStyle { outline, shadow, box };

struct SubtitleLook {
    SubtitleSize size = SubtitleSize::normal;
    SubtitleStyle style = SubtitleStyle::outline;
    bool operator==(const SubtitleLook&) const = default;
};

}  // namespace reelhome
