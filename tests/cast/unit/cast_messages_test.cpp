/*
 * Pins the JSON exchanged with a Cast receiver, along with the text and address helpers used
 * around discovery. Outgoing requests are compared as whole objects, so a key that should be
 * absent counts as much as one that should be present. Incoming statuses are parsed from literals,
 * which separates three outcomes: a value, a value legitimately missing, and a malformed message
 * that throws CastProtocolError. The last tests touch the machine itself, through the environment
 * and a socket, and check or restore what they disturb.
 */
#include "cast/cast_messages.h"
#include "cast/dnssd_platform.h"
#include "cast/local_ip.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <system_error>

using namespace reelhome;

namespace {

// A literal that does not parse yields an empty object instead of an error, so a typo here shows
// up as a puzzling mismatch against {}.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

}  // namespace

TEST(CastMessages, LoadRequestWithAndWithoutSubtitleTrack)
{
    MediaLoad media;
    media.url = "http://10.0.0.2:8000/media";
    media.content_type = "video/mp4";
    media.title = QStringLiteral("Film — 2.mkv");
    // Object equality ignores key order but not extra keys, so this also proves that tracks,
    // activeTrackIds and currentTime are left out when unused.
    EXPECT_EQ(build_load_request(9, media), json(R"({
        "type": "LOAD", "requestId": 9, "autoplay": true,
        "media": {"contentId": "http://10.0.0.2:8000/media", "contentType": "video/mp4", "streamType": "BUFFERED",
                  "metadata": {"metadataType": 0, "title": "Film — 2.mkv"}}})"));

    // Every track goes in the list; the shown one is named at the top.
    media.subtitles = {SubtitleTrack{"http://10.0.0.2:8000/subtitles/abc", "text/vtt", "en", 4, "English"},
                       SubtitleTrack{"http://10.0.0.2:8000/subtitles/def", "text/vtt", "fr", 5, "Film.fr.srt"}};
    // This is a track id and not a position in the list: 5 picks the second entry.
    media.shown_subtitle = 5;
    // This text continues the media object that head leaves open. Its three closing braces end
    // textTrackStyle, media and the request, in that order.
    const char* const tracks = R"("tracks": [{"trackId": 4, "type": "TEXT", "subtype": "SUBTITLES",
                              "trackContentId": "http://10.0.0.2:8000/subtitles/abc",
                              "trackContentType": "text/vtt", "language": "en", "name": "English"},
                             {"trackId": 5, "type": "TEXT", "subtype": "SUBTITLES",
                              "trackContentId": "http://10.0.0.2:8000/subtitles/def",
                              "trackContentType": "text/vtt", "language": "fr", "name": "Film.fr.srt"}],
                  "textTrackStyle": {"fontScale": 1.0, "foregroundColor": "#FFFFFFFF",
                                     "fontGenericFamily": "SANS_SERIF", "edgeType": "OUTLINE",
                                     "edgeColor": "#000000FF"}}})";
    const QByteArray head = R"({
        "type": "LOAD", "requestId": 9, "autoplay": true, "activeTrackIds": %1,
        "media": {"contentId": "http://10.0.0.2:8000/media", "contentType": "video/mp4", "streamType": "BUFFERED",
                  "metadata": {"metadataType": 0, "title": "Film — 2.mkv"},
                  )";
    // replace() edits in place, so it works on a copy and head keeps its %1 for the next
    // comparison.
    EXPECT_EQ(build_load_request(9, media), json(QByteArray(head).replace("%1", "[5]") + tracks));
    // Off: the tracks stay listed, so choosing one later needs no new LOAD.
    media.shown_subtitle.reset();
    // With tracks listed but none shown the key is an empty array, whereas a load without tracks
    // has no such key.
    EXPECT_EQ(build_load_request(9, media), json(QByteArray(head).replace("%1", "[]") + tracks));

    // A movie resumed where it was stopped starts there on the TV.
    media.subtitles.clear();
    // 90.5 has an exact binary form, so it can be compared for equality with the number parsed
    // from the text.
    media.start_at = Seconds(90.5);
    EXPECT_EQ(build_load_request(9, media), json(R"({
        "type": "LOAD", "requestId": 9, "autoplay": true, "currentTime": 90.5,
        "media": {"contentId": "http://10.0.0.2:8000/media", "contentType": "video/mp4", "streamType": "BUFFERED",
                  "metadata": {"metadataType": 0, "title": "Film — 2.mkv"}}})"));
}

TEST(CastMessages, FragmentedMp4SegmentsAreDeclaredForPictureAndSound)
{
    MediaLoad media;
    media.url = "http://10.0.0.2:8000/hls/index.m3u8";
    media.content_type = "application/vnd.apple.mpegurl";
    media.fmp4_segments = true;
    const QJsonObject sent = build_load_request(3, media).value("media").toObject();
    EXPECT_EQ(sent.value("hlsSegmentFormat").toString(), QStringLiteral("fmp4"));
    EXPECT_EQ(sent.value("hlsVideoSegmentFormat").toString(), QStringLiteral("fmp4"));
    media.fmp4_segments = false;
    EXPECT_FALSE(build_load_request(3, media).value("media").toObject().contains("hlsSegmentFormat"));
}

TEST(CastMessages, TheSubtitleLookAsTheReceiverIsAskedIt)
{
    struct Case {
        SubtitleLook look;
        double scale;
        const char* edge;
        const char* background;  // none: the receiver's own
    };
    const Case cases[] = {
        {{SubtitleSize::small, SubtitleStyle::outline}, 0.75, "OUTLINE", nullptr},
        {{SubtitleSize::normal, SubtitleStyle::shadow}, 1.0, "DROP_SHADOW", nullptr},
        {{SubtitleSize::large, SubtitleStyle::box}, 1.5, "NONE", "#000000C0"},
        {{SubtitleSize::huge, SubtitleStyle::outline}, 2.0, "OUTLINE", nullptr},
    };
    for (const Case& c : cases) {
        const QJsonObject style = text_track_style(c.look);
        EXPECT_EQ(style.value("fontScale").toDouble(), c.scale);
        EXPECT_EQ(style.value("edgeType").toString(), QLatin1String(c.edge));
        EXPECT_EQ(style.value("foregroundColor").toString(), "#FFFFFFFF");
        if (c.background) {
            // A box dark enough to read white text on a bright picture.
            EXPECT_EQ(style.value("backgroundColor").toString(), QLatin1String(c.background));
            // The colour is written as #RRGGBBAA, so the last two digits are the opacity: C0 is
            // 192 of 255, well above the floor of 0x40, which is 64.
            EXPECT_GT(style.value("backgroundColor").toString().right(2).toInt(nullptr, 16), 0x40);
        } else {
            EXPECT_FALSE(style.contains("backgroundColor"));
        }
    }
}

TEST(CastMessages, ReceiverStatusVolumeAndMediaApp)
{
    struct Case {
        const char* payload;
        DeviceStatusSnapshot device;
        std::optional<QString> transport;
    };
    // The first member of the device snapshot tells whether a level key was present at all: a null
    // level gives {true, none}, while a volume without the key gives {false, none}. CastService
    // shows these differently, as volume 0.0 and 0.5, so the parser must not merge them.
    const std::vector<Case> cases = {
        {R"({"status":{}})", {false, std::nullopt}, std::nullopt},
        {R"({"status":{"volume":{"muted":false}}})", {false, std::nullopt}, std::nullopt},
        {R"({"status":{"volume":{"level":null}}})", {true, std::nullopt}, std::nullopt},
        {R"({"status":{"volume":{"level":0.4},"applications":[{"appId":"233637DE","transportId":"yt"}]}})",
         {true, 0.4},
         std::nullopt},
        {R"({"status":{"applications":[{"appId":"CC1AD845","transportId":"web-1"}]}})",
         {false, std::nullopt},
         QStringLiteral("web-1")},
    };
    for (const Case& c : cases) {
        // A transport is reported for the app id passed in and no other, which is why the running
        // app with transport "yt" yields none.
        const ReceiverStatus status = parse_receiver_status(json(c.payload), "CC1AD845");
        EXPECT_EQ(status.device, c.device) << c.payload;
        EXPECT_EQ(status.media_transport_id, c.transport) << c.payload;
    }
    // In the last entry the wanted app is running but has no transportId. That is an error and not
    // "app not running", since nothing could be sent to it.
    for (const char* bad :
         {R"({"status":[]})", R"({"status":{"volume":3}})", R"({"status":{"applications":{}}})",
          R"({"status":{"applications":[1]}})", R"({"status":{"applications":[{"appId":"CC1AD845"}]}})"})
        EXPECT_THROW(parse_receiver_status(json(bad), "CC1AD845"), CastProtocolError) << bad;
}

TEST(CastMessages, MediaStatusEntries)
{
    const auto full = parse_media_status(
        json(R"({"status":[{"mediaSessionId":2,"playerState":"PLAYING","currentTime":1.5,"media":{"duration":90}}]})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->media_session_id, 2);
    EXPECT_TRUE(full->has_media);
    EXPECT_EQ(full->snapshot, (MediaStatusSnapshot{Playback::playing, Seconds(1.5), Seconds(90)}));

    // A null currentTime is treated as missing and not as position zero, so the snapshot equals a
    // default one.
    const auto sparse = parse_media_status(json(R"({"status":[{"mediaSessionId":2,"currentTime":null}]})"));
    ASSERT_TRUE(sparse);
    EXPECT_FALSE(sparse->has_media);
    EXPECT_EQ(sparse->snapshot, MediaStatusSnapshot{});

    // An empty list is a valid answer meaning that nothing is loaded, so it gives no value, while
    // a missing list throws.
    EXPECT_FALSE(parse_media_status(json(R"({"status":[]})")));
    for (const char* bad :
         {R"({})", R"({"status":{}})", R"({"status":[7]})", R"({"status":[{}]})",
          R"({"status":[{"mediaSessionId":1.5}]})", R"({"status":[{"mediaSessionId":1,"currentTime":"1"}]})",
          R"({"status":[{"mediaSessionId":1,"media":{"duration":[]}}]})"})
        EXPECT_THROW(parse_media_status(json(bad)), CastProtocolError) << bad;
}

TEST(CastDiscoveryText, UuidTakesItsCanonicalTextForm)
{
    // Thirty-two hex digits are lower-cased and split 8-4-4-4-12. Text that does not have this
    // shape comes back unchanged, so the device still has an id to be looked up by.
    EXPECT_EQ(cast_uuid_from_txt("4B0C7A1F2E3D4C5BA6978877665544AA"), "4b0c7a1f-2e3d-4c5b-a697-8877665544aa");
    EXPECT_EQ(cast_uuid_from_txt("4b0c7a1f-2e3d-4c5b-a697-8877665544aa"), "4b0c7a1f-2e3d-4c5b-a697-8877665544aa");
    EXPECT_EQ(cast_uuid_from_txt("not-hex"), "not-hex");
}

#ifndef __APPLE__
TEST(CastDiscoveryText, WithoutTheMdnsServiceTheMessageSaysHowToStartIt)
{
    // Avahi's client reaches its daemon over the system bus; a bus address
    // that leads nowhere is what a machine without a running daemon sees.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // qgetenv() returns an empty array both for an unset variable and for one set to nothing, so
    // this flag is needed to put back the right one of the two.
    const bool had = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.filePath("no-bus")));
    // It stays empty if discover() does not throw, and the comparison with the expected text then
    // fails.
    std::string message;
    try {
        DnsSdPlatform().discover(std::chrono::milliseconds(500));
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    // The environment belongs to the whole process, so a bus address left pointing nowhere would
    // reach the tests that run later.
    if (had)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");

    EXPECT_EQ(message, mdns_unavailable_message());
    for (const char* part :
         {"avahi-daemon", "is not running", "sudo systemctl enable --now avahi-daemon", "Setup Reelhome.command"})
        EXPECT_NE(message.find(part), std::string::npos) << part;
    EXPECT_EQ(message.find("error"), std::string::npos);
}
#endif

TEST(LocalIp, FindsTheLoopbackRouteAndClosesItsSocketOnFailure)
{
    const auto open_descriptors = [] {
#if defined(__linux__)
        const QString descriptors = QStringLiteral("/proc/self/fd");
#else
        const QString descriptors = QStringLiteral("/dev/fd");
#endif
        return QDir(descriptors).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
    };
    const auto before = open_descriptors();
    EXPECT_EQ(local_ip_for("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(local_ip_for("127.1.2.3"), "127.0.0.1");
    EXPECT_THROW(local_ip_for("255.255.255.255"), std::system_error);  // no route without SO_BROADCAST
    EXPECT_EQ(open_descriptors(), before);
}
