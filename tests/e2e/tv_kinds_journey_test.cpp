// Casts through the real window to simulated TVs of one kind each, on the
// loopback address and listed without mDNS: what each kind gets of an
// HEVC film, from the very first cast to a TV never seen before.
#include "../private_user_folders.h"
#include "app/main_window_test_access.h"
#include "base/child_process.h"
#include "cast/fixed_receiver_platform.h"
#include "media/locate_binary.h"
#include "modal_catcher.h"
#include "shared_window.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"
#include "support/simulated_tv.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace reelhome;
using namespace reelhome::testing;
using namespace std::chrono_literals;

namespace {

const QString live_status = QStringLiteral("Playing \u2014 Live conversion");
const QString direct_status = QStringLiteral("Playing \u2014 Direct play");

// 20 s HEVC films as an encoder makes them (B-frames, a keyframe every
// 2 s), once for the binary.
struct Movies {
    QTemporaryDir folder;
    QString matroska;
    QString mp4;
};

const Movies& movies()
{
    static const std::unique_ptr<const Movies> made = [] {
        auto m = std::make_unique<Movies>();
        m->matroska = m->folder.filePath(QStringLiteral("hevc.mkv"));
        m->mp4 = m->folder.filePath(QStringLiteral("hevc.mp4"));
        MovieMaker maker;
        MovieRecipe recipe;
        recipe.width = 320;
        recipe.height = 180;
        recipe.seconds = 20;
        recipe.video_codec = QStringLiteral("libx265");
        maker.start(m->matroska, recipe);
        maker.start(m->mp4, recipe);
        maker.wait_all();
        return m;
    }();
    return *made;
}

// The checksum of the first picture ffmpeg decodes from `input`.
QString first_picture(const QString& input)
{
    static const std::optional<QString> ffmpeg = locate_binary(QStringLiteral("ffmpeg"));
    const ProcessResult listed =
        run_process({ffmpeg->toStdString(), "-v", "error", "-nostdin", "-i", input.toStdString(), "-map", "0:v:0",
                     "-frames:v", "1", "-f", "framemd5", "-"},
                    std::chrono::seconds(30));
    for (const QString& line : QString::fromStdString(listed.standard_output).split(u'\n')) {
        if (!line.startsWith(u'#') && line.count(u',') >= 5)
            return line.section(u',', 5).trimmed();
    }
    return {};
}

// The start of the HLS stream the TV was sent, as the TV fetched it: the
// playlist's header section, when it names one, then its first segment.
QString stream_start(const QString& playlist_url, const QString& into)
{
    const QByteArray playlist = http_get(playlist_url);
    QByteArray bytes;
    const QRegularExpressionMatch map =
        QRegularExpression(QStringLiteral("#EXT-X-MAP:URI=\"([^\"]+)\"")).match(QString::fromUtf8(playlist));
    if (map.hasMatch())
        bytes += http_get(QUrl(playlist_url).resolved(QUrl(map.captured(1))).toString());
    for (const QByteArray& line : playlist.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#')) {
            bytes += http_get(QUrl(playlist_url).resolved(QUrl(QString::fromUtf8(line))).toString());
            break;
        }
    }
    QFile file(into);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + into.toStdString());
    return into;
}

// A window whose only TV is `tv`.
std::unique_ptr<MainWindow> window_for(const SimulatedTv& tv)
{
    MainWindow::StartupOptions options;
    options.cast_platform = std::make_shared<FixedReceiverPlatform>(std::vector{tv.receiver()});
    auto window = std::make_unique<MainWindow>(options);
    window->show();
    const QString entry = tv.receiver().friendly_name + QStringLiteral(" \u2014 ") + tv.model();
    if (!wait_until([&] { return test_access(*window).device_combo()->currentText() == entry; }))
        throw std::runtime_error("the window does not list " + entry.toStdString());
    return window;
}

QJsonObject last_media(const SimulatedTv& tv)
{
    const std::optional<ReceivedLoad> load = last_load(tv.log());
    return load ? load->payload.value(QStringLiteral("media")).toObject() : QJsonObject();
}

// What the TV's decoders made of its last LOAD.
std::optional<QJsonObject> last_decode(const SimulatedTv& tv)
{
    const std::optional<ReceivedLoad> load = last_load(tv.log());
    if (!load)
        return std::nullopt;
    return tv.log().wait_for(SimLog::event(QStringLiteral("decode")), 10s, load->index);
}

bool declares_fmp4(const QJsonObject& media)
{
    return media.value(QStringLiteral("hlsSegmentFormat")).toString() == QLatin1String("fmp4") &&
           media.value(QStringLiteral("hlsVideoSegmentFormat")).toString() == QLatin1String("fmp4");
}

}  // namespace

TEST(TvKindsJourney, AGoogleTvGetsTheFilmsOwnHevcPictureFromTheFirstCastAndAnMp4Directly)
{
    const Movies& films = movies();
    QTemporaryDir scratch;
    // A failure's box is closed and kept, so the test goes on to say so.
    ModalCatcher boxes(nullptr);
    SimulatedTv tv({.name = QStringLiteral("Den"), .loopback = true, .kind = ReceiverKind::google_tv});
    ASSERT_EQ(tv.model(), QStringLiteral("Chromecast"));
    {
        std::unique_ptr<MainWindow> window = window_for(tv);
        EXPECT_EQ(cast_in(*window, films.matroska), live_status);
        const QJsonObject media = last_media(tv);
        EXPECT_TRUE(declares_fmp4(media)) << QJsonDocument(media).toJson().toStdString();
        const std::optional<QJsonObject> decode = last_decode(tv);
        ASSERT_TRUE(decode);
        EXPECT_EQ(decode->value("video").toObject().value("codec").toString(), QStringLiteral("hevc"));
        EXPECT_TRUE(decode->value("ok").toBool());
        EXPECT_FALSE(decode->contains("picture"));
        // In fragmented MP4, whose header the TV fetched first.
        EXPECT_TRUE(tv.log().wait_for(SimLog::fetch(QStringLiteral("init")), 1s, last_load(tv.log())->index));
        // Copied, not encoded again: the TV's first picture is the film's.
        EXPECT_EQ(first_picture(stream_start(media.value("contentId").toString(), scratch.filePath("start.mp4"))),
                  first_picture(films.matroska));
        test_access(*window).stop_button()->click();
        window->close();
    }
    // A later run knows the TV: the .mp4 goes out as it is.
    std::unique_ptr<MainWindow> window = window_for(tv);
    EXPECT_EQ(cast_in(*window, films.mp4), direct_status);
    EXPECT_TRUE(last_media(tv).value("contentId").toString().endsWith(QStringLiteral("/media")));
    const std::optional<QJsonObject> decode = last_decode(tv);
    ASSERT_TRUE(decode);
    EXPECT_EQ(decode->value("video").toObject().value("codec").toString(), QStringLiteral("hevc"));
    EXPECT_TRUE(decode->value("ok").toBool());
    window->close();
}

TEST(TvKindsJourney, AThirdGenerationNeverGetsHevcNotEvenTheFirstTime)
{
    const Movies& films = movies();
    ModalCatcher boxes(nullptr);
    SimulatedTv tv({.name = QStringLiteral("Kitchen"), .loopback = true, .kind = ReceiverKind::gen3});
    std::unique_ptr<MainWindow> window = window_for(tv);
    for (const QString& film : {films.matroska, films.mp4}) {
        SCOPED_TRACE(film.toStdString());
        EXPECT_EQ(cast_in(*window, film), live_status);
        const std::optional<QJsonObject> decode = last_decode(tv);
        ASSERT_TRUE(decode);
        EXPECT_EQ(decode->value("video").toObject().value("codec").toString(), QStringLiteral("h264"));
        EXPECT_TRUE(decode->value("ok").toBool());
    }
    // No LOAD ever showed it a black picture.
    for (const QJsonObject& event : tv.log().events_matching(SimLog::event(QStringLiteral("decode"))))
        EXPECT_NE(event.value("picture").toString(), QStringLiteral("black"));
    window->close();
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    reelhome::testing::use_private_user_folders();
    QApplication application(argc, argv);
    // Where the kinds of TVs are kept, as the program keeps them.
    QApplication::setApplicationName(QStringLiteral("Reelhome"));
    QApplication::setOrganizationName(QStringLiteral("Reelhome"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
