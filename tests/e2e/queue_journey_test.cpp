// The queue and the remembered positions through the real window: a season
// opened from one of its episodes, played to its end, walked with Next and
// Previous, and a movie that picks up where it was stopped after the window
// and its core were gone; and a movie's tracks and subtitle look changed
// while it plays. Each test has one simulated TV on the loopback
// address, listed without mDNS, so nothing needs a namespace or root.
#include "../private_user_folders.h"
#include "app/main_window_test_access.h"
#include "base/child_process.h"
#include "cast/fixed_receiver_platform.h"
#include "media/locate_binary.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"
#include "support/simulated_tv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <vector>

using namespace reelhome;
using namespace reelhome::testing;
using namespace std::chrono_literals;

namespace {

const QString tv_name = QStringLiteral("Queue TV");
const QString tv_entry = QStringLiteral("Queue TV \u2014 Chromecast");

// Every movie of the binary, made once by the first test that needs them.
struct Movies {
    QTemporaryDir folder;
    // The.Show.S01E01, E02, E03 and E10 (.mp4, 20 s), each with a sidecar
    // .srt whose one cue names its episode. Beside them the episodes of
    // another show, numbered without padding so that only a natural order
    // puts E9 before E10, and a note that carries an episode mark but is
    // no movie.
    QString season;
    // 200 s, so that 90 s is past the first minute and far from the end:
    // one the TV plays as it is, and one that needs live conversion.
    QString long_direct;
    QString long_live;
    // A copy of `long_live` for the test that turns remembering off, so no
    // other test's position is in its way.
    QString kept_live;
    // Film.mp4 (120 s): English and French sound, English subtitles inside,
    // and Film.en.srt and Film.fr.srt beside it.
    QString tracks;
};

void write_text(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

void copy_file(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy to " + to.toStdString());
}

QByteArray cue_of(const QString& mark)
{
    return "Cue of " + mark.toUtf8();
}

const Movies& movies()
{
    // Owned until the program ends, so the folder and its movies are removed
    // with it rather than left in the temporary location after every run.
    static const std::unique_ptr<const Movies> made = [] {
        auto m = std::make_unique<Movies>();
        if (!m->folder.isValid())
            throw std::runtime_error("cannot make a folder for the movies");
        const QDir root(m->folder.path());
        m->season = root.filePath(QStringLiteral("season"));
        QDir().mkpath(m->season);
        const QString episode = root.filePath(QStringLiteral("episode.mp4"));
        m->long_direct = root.filePath(QStringLiteral("Long.mp4"));
        m->long_live = root.filePath(QStringLiteral("Long.mkv"));

        MovieMaker maker;
        MovieRecipe short_one;
        short_one.seconds = 20;
        maker.start(episode, short_one);
        MovieRecipe long_one;
        long_one.seconds = 200;
        maker.start(m->long_direct, long_one);
        long_one.audio_codec = QStringLiteral("ac3");
        maker.start(m->long_live, long_one);
        const QString tracks_folder = root.filePath(QStringLiteral("tracks"));
        QDir().mkpath(tracks_folder);
        m->tracks = QDir(tracks_folder).filePath(QStringLiteral("Film.mp4"));
        const QString inner = root.filePath(QStringLiteral("inner.srt"));
        write_text(inner, "1\n00:00:01,000 --> 00:02:00,000\nInner cue\n");
        for (const char* language : {"en", "fr"})
            write_text(QDir(tracks_folder).filePath(QStringLiteral("Film.%1.srt").arg(QLatin1String(language))),
                       "1\n00:00:10,000 --> 00:01:50,000\nCue in " + QByteArray(language) + "\n");
        MovieRecipe film;
        film.seconds = 120;
        film.french_sound = true;
        film.inner_subtitles = inner;
        film.inner_subtitle_codec = QStringLiteral("mov_text");
        maker.start(m->tracks, film);
        maker.wait_all();

        const QDir season(m->season);
        for (const char* mark : {"S01E01", "S01E02", "S01E03", "S01E10"}) {
            const QString base = season.filePath(QStringLiteral("The.Show.") + QLatin1String(mark));
            copy_file(episode, base + QStringLiteral(".mp4"));
            write_text(base + QStringLiteral(".srt"),
                       "1\n00:00:00,500 --> 00:09:00,000\n" + cue_of(QLatin1String(mark)) + "\n");
        }
        for (const char* name : {"Another.Show.S1E2.mp4", "Another.Show.S1E9.mp4", "Another.Show.S1E10.mp4"})
            copy_file(episode, season.filePath(QLatin1String(name)));
        write_text(season.filePath(QStringLiteral("The.Show.S01E04.nfo")), "not a movie\n");

        m->kept_live = root.filePath(QStringLiteral("Kept.mkv"));
        copy_file(m->long_live, m->kept_live);
        return m;
    }();
    return *made;
}

QString in_season(const QString& name)
{
    return QDir(movies().season).filePath(name);
}

// A simulated TV on loopback, as the core's fixed list finds it.
class LoopbackTv : public SimulatedTv {
public:
    LoopbackTv() : SimulatedTv({.name = tv_name, .loopback = true}) {}

    std::vector<QJsonObject> received_of(const QString& type) const
    {
        return received(log(), QStringLiteral("media"), type);
    }
    // The file name the TV was last told to load.
    QString last_title() const
    {
        const std::vector<QJsonObject> all = received_of(QStringLiteral("LOAD"));
        if (all.empty())
            return QString();
        return all.back()
            .value(QStringLiteral("media"))
            .toObject()
            .value(QStringLiteral("metadata"))
            .toObject()
            .value(QStringLiteral("title"))
            .toString();
    }
};

// A fresh window with a core of its own, as a new start of the program
// makes; it finds `receivers` as its first search would.
std::unique_ptr<MainWindow> new_window(std::vector<DiscoveredReceiver> receivers)
{
    MainWindow::StartupOptions options;
    options.first_discovery = !receivers.empty();
    options.cast_platform = std::make_shared<FixedReceiverPlatform>(std::move(receivers));
    auto window = std::make_unique<MainWindow>(options);
    window->show();
    return window;
}

// As quitting the program does: the window goes, and its core with it.
void close_window(std::unique_ptr<MainWindow>& window)
{
    window->close();
    pump_events(50ms);
    window.reset();
}

// True once the movie named `title` plays.
bool plays(MainWindow& window, const QString& title)
{
    return wait_until(
        [&] {
            const PlayerState& state = window.core().state();
            return state.phase == PlayerPhase::playing && state.current_item() &&
                   state.current_item()->title() == title;
        },
        30s);
}

// Chooses the TV in the list, clicks "Cast movie" and waits for `title` to
// play.
bool cast_to_tv(MainWindow& window, const QString& title)
{
    QComboBox* combo = test_access(window).device_combo();
    if (!wait_until([&] { return combo->findText(tv_entry) >= 0; }))
        return false;
    combo->setCurrentIndex(combo->findText(tv_entry));
    test_access(window).cast_button()->click();
    return plays(window, title);
}

// The movie time the window shows beside the progress bar, in seconds.
int shown_seconds(MainWindow& window)
{
    return seconds_of_label(test_access(window).current_label()->text()).value_or(-1);
}

// What the window shows once the TV has reported a few times: the TV's own
// word, not the time the core asked for.
int shown_after_reports(MainWindow& window)
{
    pump_events(2500ms);
    return shown_seconds(window);
}

QStringList up_next_entries(MainWindow& window)
{
    QStringList entries;
    const QListWidget* list = test_access(window).up_next();
    for (int row = 0; row < list->count(); ++row)
        entries << list->item(row)->text();
    return entries;
}

}  // namespace

TEST(QueueJourney, OpeningOneEpisodeQueuesTheLaterOnesOfItsShowInNaturalOrder)
{
    struct Opening {
        QString opened;
        QStringList up_next;
    };
    const std::vector<Opening> openings{
        {QStringLiteral("The.Show.S01E01.mp4"),
         {QStringLiteral("The.Show.S01E02.mp4"), QStringLiteral("The.Show.S01E03.mp4"),
          QStringLiteral("The.Show.S01E10.mp4")}},
        {QStringLiteral("The.Show.S01E02.mp4"),
         {QStringLiteral("The.Show.S01E03.mp4"), QStringLiteral("The.Show.S01E10.mp4")}},
        {QStringLiteral("The.Show.S01E10.mp4"), {}},
        {QStringLiteral("Another.Show.S1E2.mp4"),
         {QStringLiteral("Another.Show.S1E9.mp4"), QStringLiteral("Another.Show.S1E10.mp4")}},
    };
    std::unique_ptr<MainWindow> window = new_window({});
    for (const Opening& opening : openings) {
        SCOPED_TRACE(opening.opened.toStdString());
        // As "Open with" does; each opening replaces the queue.
        window->open_movie(in_season(opening.opened));
        EXPECT_EQ(test_access(*window).movie_label()->text(), opening.opened);
        EXPECT_EQ(up_next_entries(*window), opening.up_next);
        EXPECT_EQ(test_access(*window).up_next()->isVisible(), !opening.up_next.isEmpty());
        EXPECT_EQ(test_access(*window).next_button()->isEnabled(), !opening.up_next.isEmpty());
        EXPECT_FALSE(test_access(*window).previous_button()->isEnabled());
    }
    close_window(window);
}

TEST(QueueJourney, ASeasonPlaysToItsEndEachEpisodeWithItsOwnSubtitles)
{
    LoopbackTv tv;
    std::unique_ptr<MainWindow> window = new_window({tv.receiver()});
    const QStringList marks{QStringLiteral("S01E01"), QStringLiteral("S01E02"), QStringLiteral("S01E03"),
                            QStringLiteral("S01E10")};
    window->open_movie(in_season(QStringLiteral("The.Show.S01E01.mp4")));
    ASSERT_TRUE(cast_to_tv(*window, QStringLiteral("The.Show.S01E01.mp4")))
        << test_access(*window).status_label()->text().toStdString();

    for (qsizetype i = 0; i < marks.size(); ++i) {
        const QString title = QStringLiteral("The.Show.%1.mp4").arg(marks[i]);
        SCOPED_TRACE(title.toStdString());
        ASSERT_TRUE(plays(*window, title)) << test_access(*window).status_label()->text().toStdString();
        ASSERT_EQ(tv.loads(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(tv.last_title(), title);
        EXPECT_EQ(test_access(*window).movie_label()->text(), title);
        EXPECT_EQ(up_next_entries(*window).size(), marks.size() - i - 1);

        // The subtitles the TV was given are this episode's and no other's.
        const QByteArray cues = http_get(first_track_url(tv.received_of(QStringLiteral("LOAD")).back()));
        for (const QString& mark : marks)
            EXPECT_EQ(cues.contains(cue_of(mark)), mark == marks[i]) << mark.toStdString() << ":\n"
                                                                     << cues.toStdString();
        tv.end(sim::IdleReason::finished);
    }

    ASSERT_TRUE(
        wait_until([&] { return test_access(*window).status_label()->text() == QStringLiteral("Finished"); }, 20s))
        << test_access(*window).status_label()->text().toStdString();
    pump_events(1500ms);
    EXPECT_EQ(tv.loads(), 4u) << "something was cast after the last episode";
    EXPECT_EQ(test_access(*window).status_label()->text(), QStringLiteral("Finished"));
    EXPECT_FALSE(test_access(*window).next_button()->isEnabled());
    close_window(window);
}

TEST(QueueJourney, NextAndPreviousLoadTheNeighbourAndAreEnabledOnlyWhenThereIsOne)
{
    enum class Click { none, next, previous };
    struct Step {
        Click click;
        QString plays;
        bool previous_enabled;
        bool next_enabled;
    };
    // Opened at E02, so nothing comes before it: E01 is not queued.
    const std::vector<Step> steps{
        {Click::none, QStringLiteral("The.Show.S01E02.mp4"), false, true},
        {Click::next, QStringLiteral("The.Show.S01E03.mp4"), true, true},
        {Click::next, QStringLiteral("The.Show.S01E10.mp4"), true, false},
        {Click::previous, QStringLiteral("The.Show.S01E03.mp4"), true, true},
        {Click::previous, QStringLiteral("The.Show.S01E02.mp4"), false, true},
    };
    LoopbackTv tv;
    std::unique_ptr<MainWindow> window = new_window({tv.receiver()});
    window->open_movie(in_season(QStringLiteral("The.Show.S01E02.mp4")));
    ASSERT_TRUE(cast_to_tv(*window, QStringLiteral("The.Show.S01E02.mp4")))
        << test_access(*window).status_label()->text().toStdString();

    std::size_t loads = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.plays.toStdString());
        if (step.click == Click::next)
            test_access(*window).next_button()->click();
        else if (step.click == Click::previous)
            test_access(*window).previous_button()->click();
        ASSERT_TRUE(plays(*window, step.plays)) << test_access(*window).status_label()->text().toStdString();
        ++loads;
        EXPECT_EQ(tv.loads(), loads) << "each click loads exactly one movie";
        EXPECT_EQ(tv.last_title(), step.plays);
        EXPECT_EQ(test_access(*window).previous_button()->isEnabled(), step.previous_enabled);
        EXPECT_EQ(test_access(*window).next_button()->isEnabled(), step.next_enabled);
    }
    close_window(window);
}

namespace {

struct ResumeCase {
    const char* name;
    QString Movies::*movie;
    CastMode mode;
};

void PrintTo(const ResumeCase& resume_case, std::ostream* out)
{
    *out << resume_case.name;
}

class ResumeJourney : public ::testing::TestWithParam<ResumeCase> {};

}  // namespace

TEST_P(ResumeJourney, AMovieStoppedPartWayResumesInANewWindowAndStartsOverOnRequest)
{
    const QString movie = movies().*GetParam().movie;
    const QString title = QFileInfo(movie).fileName();
    LoopbackTv tv;

    std::unique_ptr<MainWindow> first = new_window({tv.receiver()});
    first->open_movie(movie);
    ASSERT_TRUE(cast_to_tv(*first, title)) << test_access(*first).status_label()->text().toStdString();
    EXPECT_EQ(first->core().state().mode, GetParam().mode);
    EXPECT_FALSE(test_access(*first).start_over_button()->isVisible()) << "nothing was remembered yet";
    test_access(*first).seek_to(Seconds(90));
    ASSERT_TRUE(wait_until(
        [&] { return first->core().state().phase == PlayerPhase::playing && shown_seconds(*first) >= 90; }, 30s))
        << test_access(*first).current_label()->text().toStdString();
    const int before_stop = shown_after_reports(*first);
    ASSERT_GE(before_stop, 90);
    ASSERT_LE(before_stop, 100);
    test_access(*first).stop_button()->click();
    EXPECT_EQ(test_access(*first).status_label()->text(), QStringLiteral("Stopped"));
    close_window(first);

    std::unique_ptr<MainWindow> second = new_window({tv.receiver()});
    EXPECT_TRUE(test_access(*second).remember_box()->isChecked());
    const std::size_t loads_before = tv.loads();
    second->open_movie(movie);
    ASSERT_TRUE(cast_to_tv(*second, title)) << test_access(*second).status_label()->text().toStdString();
    EXPECT_EQ(tv.loads(), loads_before + 1);
    EXPECT_TRUE(test_access(*second).start_over_button()->isVisible());
    // A converted stream may begin at the keyframe before the stop.
    const int resumed = shown_after_reports(*second);
    const QJsonValue asked = tv.received_of(QStringLiteral("LOAD")).back().value(QStringLiteral("currentTime"));
    EXPECT_GE(resumed, 86)
        << "the TV did not start where the movie was stopped; its LOAD asked for "
        << (asked.isDouble() ? QString::number(asked.toDouble()) : QStringLiteral("no start time")).toStdString();
    EXPECT_LE(resumed, 100);

    const std::size_t seeks_before = tv.received_of(QStringLiteral("SEEK")).size();
    test_access(*second).start_over_button()->click();
    EXPECT_FALSE(test_access(*second).start_over_button()->isVisible());
    if (GetParam().mode == CastMode::direct) {
        ASSERT_TRUE(wait_until([&] { return tv.received_of(QStringLiteral("SEEK")).size() > seeks_before; }));
        EXPECT_EQ(tv.received_of(QStringLiteral("SEEK")).back().value(QStringLiteral("currentTime")).toDouble(-1), 0.0);
        EXPECT_EQ(tv.loads(), loads_before + 1);
    } else {
        ASSERT_TRUE(wait_until([&] { return tv.loads() == loads_before + 2; }, 20s));
    }
    ASSERT_TRUE(plays(*second, title)) << test_access(*second).status_label()->text().toStdString();
    EXPECT_LE(shown_after_reports(*second), 8) << "the movie did not start over";
    EXPECT_FALSE(test_access(*second).start_over_button()->isVisible());
    close_window(second);
}

INSTANTIATE_TEST_SUITE_P(Modes, ResumeJourney,
                         ::testing::Values(ResumeCase{"DirectPlay", &Movies::long_direct, CastMode::direct},
                                           ResumeCase{"LiveConversion", &Movies::long_live, CastMode::live}),
                         [](const ::testing::TestParamInfo<ResumeCase>& info) { return info.param.name; });

TEST(ResumeJourneyChoice, WithRememberingOffACastStartsAtTheBeginningAndTheChoiceOutlivesTheWindow)
{
    // Converted, so a wrong resume shows in where the stream begins.
    const QString movie = movies().kept_live;
    const QString title = QFileInfo(movie).fileName();
    LoopbackTv tv;

    std::unique_ptr<MainWindow> first = new_window({tv.receiver()});
    ASSERT_TRUE(test_access(*first).remember_box()->isChecked()) << "remembering is on until the person says no";
    first->open_movie(movie);
    ASSERT_TRUE(cast_to_tv(*first, title)) << test_access(*first).status_label()->text().toStdString();
    test_access(*first).seek_to(Seconds(90));
    ASSERT_TRUE(wait_until(
        [&] { return first->core().state().phase == PlayerPhase::playing && shown_seconds(*first) >= 90; }, 30s));
    pump_events(1500ms);
    test_access(*first).stop_button()->click();

    // The movie is still chosen, and its position known: casting it again
    // with the box unchecked starts at the beginning all the same.
    test_access(*first).remember_box()->click();
    ASSERT_FALSE(test_access(*first).remember_box()->isChecked());
    test_access(*first).cast_button()->click();
    ASSERT_TRUE(plays(*first, title)) << test_access(*first).status_label()->text().toStdString();
    EXPECT_FALSE(test_access(*first).start_over_button()->isVisible());
    EXPECT_LE(shown_after_reports(*first), 8);
    test_access(*first).stop_button()->click();
    close_window(first);

    std::unique_ptr<MainWindow> second = new_window({tv.receiver()});
    EXPECT_FALSE(test_access(*second).remember_box()->isChecked()) << "the choice did not outlive the window";
    second->open_movie(movie);
    ASSERT_TRUE(cast_to_tv(*second, title)) << test_access(*second).status_label()->text().toStdString();
    EXPECT_FALSE(test_access(*second).start_over_button()->isVisible());
    EXPECT_LE(shown_after_reports(*second), 8);
    test_access(*second).stop_button()->click();
    test_access(*second).remember_box()->click();
    close_window(second);

    std::unique_ptr<MainWindow> third = new_window({});
    EXPECT_TRUE(test_access(*third).remember_box()->isChecked());
    close_window(third);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    reelhome::testing::use_private_user_folders();
    QApplication application(argc, argv);
    // Where the program keeps its settings, so the box's choice is read
    // back from the same place a real start reads it.
    QApplication::setApplicationName(QStringLiteral("Reelhome"));
    QApplication::setOrganizationName(QStringLiteral("Reelhome"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The subtitles' look from the sofa: changed while the episode plays, the TV
// redraws its cues with no new LOAD; the choice outlives the window and goes
// with the next LOAD.
TEST(SubtitleLookJourney, ChangedWhilePlayingItIsRedrawnAndKeptForTheNextWindow)
{
    const QString episode = in_season(QStringLiteral("The.Show.S01E01.mp4"));
    const QString title = QFileInfo(episode).fileName();
    LoopbackTv tv;

    std::unique_ptr<MainWindow> first = new_window({tv.receiver()});
    QComboBox* size = test_access(*first).subtitle_size_combo();
    QComboBox* style = test_access(*first).subtitle_style_combo();
    // Named for screen readers by their labels.
    for (const auto& [combo, name] : {std::pair{size, "Subtitle size"}, std::pair{style, "Subtitle style"}}) {
        const auto labels = first->findChildren<QLabel*>();
        QWidget* const named = combo;  // a structured binding is not captured by older clang
        const auto buddy =
            std::find_if(labels.begin(), labels.end(), [named](QLabel* l) { return l->buddy() == named; });
        ASSERT_NE(buddy, labels.end()) << name;
        EXPECT_EQ((*buddy)->text(), QLatin1String(name));
    }
    EXPECT_EQ(size->currentText(), QStringLiteral("Normal"));
    EXPECT_EQ(style->currentText(), QStringLiteral("Outline"));

    first->open_movie(episode);
    ASSERT_TRUE(cast_to_tv(*first, title)) << test_access(*first).status_label()->text().toStdString();
    const std::size_t loads = tv.loads();
    size->setCurrentIndex(size->findText(QStringLiteral("Huge")));
    style->setCurrentIndex(style->findText(QStringLiteral("Box")));
    const auto redrawn_huge_in_a_box = [&] {
        for (const QJsonObject& edit : tv.received_of(QStringLiteral("EDIT_TRACKS_INFO"))) {
            const QJsonObject look = edit.value(QStringLiteral("textTrackStyle")).toObject();
            if (look.value(QStringLiteral("fontScale")).toDouble() == 2.0 &&
                look.contains(QStringLiteral("backgroundColor")))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(wait_until(redrawn_huge_in_a_box, 15s));
    pump_events(500ms);
    EXPECT_EQ(tv.loads(), loads) << "a new look needs no new LOAD";
    test_access(*first).stop_button()->click();
    close_window(first);

    std::unique_ptr<MainWindow> second = new_window({tv.receiver()});
    EXPECT_EQ(test_access(*second).subtitle_size_combo()->currentText(), QStringLiteral("Huge"));
    EXPECT_EQ(test_access(*second).subtitle_style_combo()->currentText(), QStringLiteral("Box"));
    second->open_movie(episode);
    ASSERT_TRUE(cast_to_tv(*second, title)) << test_access(*second).status_label()->text().toStdString();
    const QJsonObject load = tv.received_of(QStringLiteral("LOAD")).back();
    const QJsonObject look =
        load.value(QStringLiteral("media")).toObject().value(QStringLiteral("textTrackStyle")).toObject();
    EXPECT_EQ(look.value(QStringLiteral("fontScale")).toDouble(), 2.0);
    EXPECT_EQ(look.value(QStringLiteral("edgeType")).toString(), QStringLiteral("NONE"));
    test_access(*second).stop_button()->click();
    close_window(second);
}

namespace {

QStringList entries_of(const QComboBox* combo)
{
    QStringList entries;
    for (int row = 0; row < combo->count(); ++row)
        entries << combo->itemText(row);
    return entries;
}

// The id of the LOAD's track named `name`; 0 when it has none.
int track_id(const QJsonObject& load, const QString& name)
{
    for (const QJsonValue& track :
         load.value(QStringLiteral("media")).toObject().value(QStringLiteral("tracks")).toArray())
        if (track.toObject().value(QStringLiteral("name")).toString() == name)
            return track.toObject().value(QStringLiteral("trackId")).toInt();
    return 0;
}

QString track_url(const QJsonObject& load, int id)
{
    for (const QJsonValue& track :
         load.value(QStringLiteral("media")).toObject().value(QStringLiteral("tracks")).toArray())
        if (track.toObject().value(QStringLiteral("trackId")).toInt() == id)
            return track.toObject().value(QStringLiteral("trackContentId")).toString();
    return QString();
}

QJsonArray active_tracks(const QJsonObject& message)
{
    return message.value(QStringLiteral("activeTrackIds")).toArray();
}

// The channels of the sound in the first segment of the HLS stream at
// `playlist_url`, as ffprobe reads them; -1 when it cannot be read.
int channels_in_first_segment(const QString& playlist_url, const QString& folder)
{
    const QString playlist = QString::fromUtf8(http_get(playlist_url));
    QString segment;
    for (const QString& line : playlist.split(u'\n'))
        if (!line.isEmpty() && !line.startsWith(u'#')) {
            segment = line.trimmed();
            break;
        }
    if (segment.isEmpty())
        return -1;
    const QString local = QDir(folder).filePath(QStringLiteral("first-segment.ts"));
    write_text(local, http_get(QUrl(playlist_url).resolved(QUrl(segment)).toString()));
    const std::optional<QString> ffprobe = locate_binary(QStringLiteral("ffprobe"));
    if (!ffprobe)
        return -1;
    const ProcessResult probe = run_process({ffprobe->toStdString(), "-v", "error", "-select_streams", "a:0",
                                             "-show_entries", "stream=channels", "-of", "csv=p=0", local.toStdString()},
                                            30s);
    return probe.exit_status == 0 ? std::stoi("0" + probe.standard_output) : -1;
}

TEST(TrackJourney, SubtitleTracksSwitchOnTheTvAndTheDelayAndTheSoundGoAgainAtTheSamePlace)
{
    const QString film = movies().tracks;
    LoopbackTv tv;
    std::unique_ptr<MainWindow> window = new_window({tv.receiver()});
    QComboBox* tracks = test_access(*window).subtitle_track_combo();
    QComboBox* sounds = test_access(*window).sound_track_combo();
    for (const auto& [widget, name] :
         {std::pair<QWidget*, const char*>{tracks, "Subtitle track"},
          std::pair<QWidget*, const char*>{test_access(*window).subtitle_delay_box(), "Subtitle delay"},
          std::pair<QWidget*, const char*>{sounds, "Sound track"}}) {
        const auto labels = window->findChildren<QLabel*>();
        QWidget* const named = widget;  // a structured binding is not captured by older clang
        const auto buddy =
            std::find_if(labels.begin(), labels.end(), [named](QLabel* l) { return l->buddy() == named; });
        ASSERT_NE(buddy, labels.end()) << name;
        EXPECT_EQ((*buddy)->text(), QLatin1String(name));
    }

    // Every text track is listed, the file beside the movie chosen, and
    // every sound track.
    window->open_movie(film);
    const QStringList all_tracks{QStringLiteral("Off"), QStringLiteral("Film.en.srt"), QStringLiteral("Film.fr.srt"),
                                 QStringLiteral("English \u2014 from the movie")};
    ASSERT_TRUE(wait_until([&] { return entries_of(tracks) == all_tracks && sounds->count() == 2; }, 30s))
        << entries_of(tracks).join(u'|').toStdString();
    EXPECT_EQ(tracks->currentText(), QStringLiteral("Film.en.srt"));
    EXPECT_EQ(entries_of(sounds), (QStringList{QStringLiteral("English"), QStringLiteral("French")}));
    EXPECT_EQ(sounds->currentText(), QStringLiteral("English"));

    ASSERT_TRUE(cast_to_tv(*window, QStringLiteral("Film.mp4")))
        << test_access(*window).status_label()->text().toStdString();
    EXPECT_EQ(window->core().state().mode, CastMode::direct);
    QJsonObject load = tv.received_of(QStringLiteral("LOAD")).back();
    const int english = track_id(load, QStringLiteral("Film.en.srt"));
    const int french = track_id(load, QStringLiteral("Film.fr.srt"));
    ASSERT_NE(english, 0);
    ASSERT_NE(french, 0);
    EXPECT_EQ(active_tracks(load), QJsonArray{english});

    // Another track, then Off: the TV is told which, with no new LOAD.
    const std::size_t loads = tv.loads();
    const auto edited_to = [&](const QJsonArray& ids) {
        return wait_until(
            [&] {
                const std::vector<QJsonObject> edits = tv.received_of(QStringLiteral("EDIT_TRACKS_INFO"));
                return !edits.empty() && edits.back().contains(QStringLiteral("activeTrackIds")) &&
                       active_tracks(edits.back()) == ids;
            },
            15s);
    };
    tracks->setCurrentIndex(tracks->findText(QStringLiteral("Film.fr.srt")));
    EXPECT_TRUE(edited_to(QJsonArray{french}));
    tracks->setCurrentIndex(0);
    EXPECT_TRUE(edited_to(QJsonArray{}));
    tracks->setCurrentIndex(tracks->findText(QStringLiteral("Film.fr.srt")));
    EXPECT_TRUE(edited_to(QJsonArray{french}));
    pump_events(500ms);
    EXPECT_EQ(tv.loads(), loads) << "switching tracks needs no new LOAD";

    // A delay: the film goes again where it was, with the French cues 2 s
    // later.
    pump_events(3s);
    const Seconds before_delay = window->core().state().position;
    test_access(*window).subtitle_delay_box()->setValue(1.5);
    test_access(*window).later_button()->click();
    // Each step of the box acts; the last one is what the TV ends up with.
    const auto french_cues = [&] {
        const QJsonObject last = tv.received_of(QStringLiteral("LOAD")).back();
        return http_get(track_url(last, track_id(last, QStringLiteral("Film.fr.srt"))));
    };
    ASSERT_TRUE(wait_until(
        [&] {
            return tv.loads() > loads && window->core().state().phase == PlayerPhase::playing &&
                   french_cues().contains("00:00:12.000 --> 00:01:52.000");
        },
        30s))
        << french_cues().toStdString();
    load = tv.received_of(QStringLiteral("LOAD")).back();
    EXPECT_NEAR(load.value(QStringLiteral("currentTime")).toDouble(), before_delay.count(), 3.0);
    EXPECT_EQ(active_tracks(load), QJsonArray{track_id(load, QStringLiteral("Film.fr.srt"))});

    // Another sound: the TV plays only a file's first, so the film goes
    // again where it was, converted with the French sound (stereo).
    pump_events(2s);
    const Seconds before_sound = window->core().state().position;
    const std::size_t loads_before_sound = tv.loads();
    sounds->setCurrentIndex(sounds->findText(QStringLiteral("French")));
    ASSERT_TRUE(wait_until(
        [&] {
            return tv.loads() > loads_before_sound && window->core().state().mode == CastMode::live &&
                   window->core().state().phase == PlayerPhase::playing;
        },
        60s))
        << test_access(*window).status_label()->text().toStdString();
    EXPECT_NEAR(window->core().state().position.count(), before_sound.count(), 4.0);
    load = tv.received_of(QStringLiteral("LOAD")).back();
    const QString playlist =
        load.value(QStringLiteral("media")).toObject().value(QStringLiteral("contentId")).toString();
    QTemporaryDir scratch;
    EXPECT_EQ(channels_in_first_segment(playlist, scratch.path()), 2) << "the French sound is stereo";
    EXPECT_EQ(sounds->currentText(), QStringLiteral("French"));
    EXPECT_EQ(tracks->currentText(), QStringLiteral("Film.fr.srt"));
    EXPECT_EQ(active_tracks(load), QJsonArray{track_id(load, QStringLiteral("Film.fr.srt"))});

    test_access(*window).stop_button()->click();
    close_window(window);
}

}  // namespace
