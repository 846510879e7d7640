/*
 * Describes the Cast devices the simulator can play. One table translates between a kind and its
 * name in both directions, and three switches give the User-Agent, the model name and the decoder
 * limits of a kind. The functions keep no state and depend only on their argument. A new kind
 * needs a row in the table and a case in each switch.
 */
#include "cast-receiver-sim/receiver_kind.h"

#include <array>
#include <utility>

namespace reelhome::sim {

namespace {

// The count is written out, so it must grow with the table: too many rows do not compile, while a
// missing row leaves an entry with a null name. The order here is the order receiver_kind_names
// returns.
const std::array<std::pair<ReceiverKind, const char*>, 7> names{{
    {ReceiverKind::generic, "generic"},
    {ReceiverKind::gen2, "gen2"},
    {ReceiverKind::gen3, "gen3"},
    {ReceiverKind::ultra, "ultra"},
    {ReceiverKind::google_tv, "google-tv"},
    {ReceiverKind::google_tv_hd, "google-tv-hd"},
    {ReceiverKind::google_tv_streamer, "google-tv-streamer"},
}};

// The parts of a Cast player's User-Agent around its platform.
const QString chrome = QStringLiteral(
    "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/93.0.4577.82 Safari/537.36 CrKey/1.56.500000 "
    "DeviceType/Chromecast");
const QString android_chrome = QStringLiteral(
    "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/114.0.0.0 Safari/537.36 CrKey/1.56.500000 DeviceType/AndroidTV");

}  // namespace

// The match is exact and case-sensitive: "ultra" is found, "Ultra" gives nullopt.
std::optional<ReceiverKind> parse_receiver_kind(const QString& name)
{
    for (const auto& [kind, each] : names)
        if (name == QLatin1String(each))
            return kind;
    return std::nullopt;
}

QString receiver_kind_name(ReceiverKind kind)
{
    for (const auto& [each, name] : names)
        if (each == kind)
            return QLatin1String(name);
    return {};
}

QStringList receiver_kind_names()
{
    QStringList all;
    for (const auto& entry : names)
        all << QLatin1String(entry.second);
    return all;
}

QString receiver_user_agent(ReceiverKind kind)
{
    // There is no default case, so a compiler that warns about unhandled enum values can point out
    // a kind that was forgotten. The return after the switch is reached only by a value outside
    // the enum.
    switch (kind) {
        case ReceiverKind::generic:
            return QStringLiteral("reelhome-cast-sim");
        case ReceiverKind::gen2:
            // Older firmware names no device type.
            return QStringLiteral(
                "Mozilla/5.0 (X11; Linux armv7l) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/76.0.3809.81 "
                "Safari/537.36 CrKey/1.42.183786");
        case ReceiverKind::gen3:
            return QStringLiteral("Mozilla/5.0 (X11; Linux armv7l) ") + chrome;
        case ReceiverKind::ultra:
            return QStringLiteral("Mozilla/5.0 (X11; Linux aarch64) ") + chrome;
        // These three send the same string and differ only in their model names. Conversely, gen2,
        // gen3 and google_tv share the name "Chromecast" but have different User-Agents, so it
        // takes both to tell all the kinds apart.
        case ReceiverKind::google_tv:
        case ReceiverKind::google_tv_hd:
        case ReceiverKind::google_tv_streamer:
            return QStringLiteral("Mozilla/5.0 (Linux; Android 12; Build/STTE.230319.008.H1) ") + android_chrome;
    }
    return {};
}

QString receiver_model_name(ReceiverKind kind)
{
    switch (kind) {
        case ReceiverKind::generic:
            return {};
        case ReceiverKind::gen2:
        case ReceiverKind::gen3:
        case ReceiverKind::google_tv:
            return QStringLiteral("Chromecast");
        case ReceiverKind::ultra:
            return QStringLiteral("Chromecast Ultra");
        case ReceiverKind::google_tv_hd:
            return QStringLiteral("Chromecast HD");
        case ReceiverKind::google_tv_streamer:
            return QStringLiteral("Google TV Streamer");
    }
    return {};
}

// The values fill PictureDecoders by position: H.264 level, long side and short side, then the
// HEVC flag, level and sides. For ultra that means H.264 up to level 4.2 at 1920x1080 and HEVC up
// to level 5.1 at 4096x2160.
PictureDecoders picture_decoders(ReceiverKind kind)
{
    switch (kind) {
        case ReceiverKind::generic:
        case ReceiverKind::gen2:
            // Leaves the struct's defaults: H.264 level 4.1 at 1920x1080 and no HEVC.
            return {};
        case ReceiverKind::gen3:
            // The HEVC fields that are not given stay at false and 0.
            return {42, 1920, 1080};
        case ReceiverKind::ultra:
            return {42, 1920, 1080, true, 153, 4096, 2160};
        case ReceiverKind::google_tv:
            return {51, 4096, 2160, true, 153, 4096, 2160};
        case ReceiverKind::google_tv_hd:
            // Level 5.1 alone would allow a 4096x2160 picture, so the level and the size have to
            // be checked separately; here the sides set the tighter limit.
            return {41, 1920, 1080, true, 153, 1920, 1080};
        case ReceiverKind::google_tv_streamer:
            return {52, 4096, 2160, true, 153, 4096, 2160};
    }
    return {};
}

}  // namespace reelhome::sim
