// The casting core's rules as tables: a starting model built by driving the
// rules the way the core does, a few inputs, and what must follow. No
// thread, no process, no TV.
#include "player/core_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace reelhome {
namespace {

// The one-letter names are what the expected effects print, as in "A pause" or "prepare two.mkv@0
// on B". Renaming a TV here breaks those rows.
const CastDevice tv_a{QStringLiteral("A"), QStringLiteral("Chromecast"), QStringLiteral("uuid-a"),
                      QStringLiteral("10.0.0.2")};
const CastDevice tv_b{QStringLiteral("B"), QStringLiteral("Chromecast"), QStringLiteral("uuid-b"),
                      QStringLiteral("10.0.0.3")};
// The rows write only the file name, since title() cuts the folder off. Their order is the queue's
// order, so #0, #1 and #2 in the effects are one, two and three.
const QStringList movies{QStringLiteral("/films/one.mkv"), QStringLiteral("/films/two.mkv"),
                         QStringLiteral("/films/three.mkv")};
// Every prepared cast and every TV report here carries this length. The limits in the rows follow
// from it: 590 for a live seek, 599 for a direct one, and the warm-up once less than 30 seconds
// remain, after 570.
constexpr double movie_length = 600.0;

// ---- what the rules are fed ---------------------------------------------------

QueueItem item(const QString& movie, std::optional<double> resume_at = std::nullopt)
{
    QueueItem queued;
    queued.movie = movie;
    // The optional is rebuilt by hand because callers pass plain seconds; an absent place stays
    // absent and does not become 0, which would be a place of its own.
    queued.resume_at = resume_at ? std::optional<Seconds>(*resume_at) : std::nullopt;
    return queued;
}

std::vector<QueueItem> queue_of_three()
{
    return {item(movies[0]), item(movies[1]), item(movies[2])};
}

// The position is in the stream's own time, as a TV counts it, not the movie's. For a live stream
// that began at 26, a report of 0.5 means 26.5 in the movie. The report is always a connected one.
CastStatus tv_says(Playback playback, double position, std::optional<IdleReason> idle_reason = std::nullopt)
{
    CastStatus status;
    status.connected = true;
    status.playback = playback;
    status.position = Seconds(position);
    status.duration = Seconds(movie_length);
    status.idle_reason = idle_reason;
    return status;
}

input::Status status(Playback playback, double position, std::optional<IdleReason> idle_reason = std::nullopt)
{
    return input::Status{tv_says(playback, position, idle_reason), Seconds(1)};
}

// The report reads 0, not the movie's length, so a live cast that finishes shows "playhead 0"
// before its ending. Only the idle reason tells this end from a cancelled or interrupted one.
input::Status finished()
{
    return status(Playback::idle, 0.0, IdleReason::finished);
}

// Results carry generation 0 for "the preparation on its way"; `run` fills
// in its number.
input::Prepared landed(CastMode mode, double stream_start = 0.0, bool copied_picture = true)
{
    PreparedCast prepared;
    prepared.mode = mode;
    // The picture counts as copied unless a caller says otherwise. That leaves a further step to
    // try, which is why a live stream that fails at once goes to encode_picture in the step-down
    // rows.
    prepared.plan = ConversionPlan{copied_picture, false, 0};
    prepared.info.duration = Seconds(movie_length);
    // Where in the movie the stream's zero lies. It may be earlier than the place asked for: a
    // restart aimed at 32 that lands with 26 here must put the model at 26.
    prepared.stream_start = Seconds(stream_start);
    return input::Prepared{0, prepared};
}

// With a next step the rules may try the cast again that way; without one the refusal is final.
// The false says that the TV, not the file, was the trouble.
input::Failed refused(std::optional<CastStep> next = std::nullopt)
{
    return input::Failed{0, QStringLiteral("The TV refused it"), next, false, QString()};
}

// The message names two.mkv whatever movie the row has on its way. The one row that expects a skip
// notice with a name in it does have two.mkv on its way, and its text ends in the reason given
// here, "permission denied".
input::Failed unreadable()
{
    return input::Failed{0, QStringLiteral("two.mkv cannot be read"), std::nullopt, true,
                         QStringLiteral("permission denied")};
}

// ---- running them ---------------------------------------------------------------

struct Run {
    CoreModel model;
    // Effects of all the inputs in one list, so a row also pins their order across inputs.
    std::vector<CoreEffect> effects;
};

// Gives a result the number of the preparation the model waits for now. Rows can then say "it
// landed" or "it was refused" without knowing how many preparations came before.
void aim(CoreInput& in, std::uint64_t generation)
{
    std::visit(
        [generation](auto& result) {
            // The lambda is generic, so this test is made for each input type on its own: inputs
            // without a generation, such as Play or Status, compile to nothing here.
            if constexpr (requires { result.generation; }) {
                // Only 0 is replaced. A row that means a result of older work writes its number
                // itself, as the one about replaced work does with 1, and that number must reach
                // the rules as written.
                if (result.generation == 0)
                    result.generation = generation;
            }
        },
        in);
}

// Feeds the inputs one after another through apply_rules, each to the model the last one left. The
// inputs come by value because aim() writes into them; the table's own rows stay as they were, and
// a list such as every_control can serve several rows.
Run run(CoreModel model, std::vector<CoreInput> inputs)
{
    Run done{std::move(model), {}};
    for (CoreInput& in : inputs) {
        // Aimed just before its turn, not all at the start, because an input can start a new
        // preparation. With two refusals in a row, the second must answer the preparation that the
        // first one set off. It also has to read the generation before the model is moved away on
        // the next line.
        aim(in, done.model.generation);
        CoreReaction reaction = apply_rules(std::move(done.model), in);
        // The model was moved into the rules, so it must be put back before the next round reads
        // it.
        done.model = std::move(reaction.model);
        done.effects.insert(done.effects.end(), reaction.effects.begin(), reaction.effects.end());
    }
    return done;
}

// For building starting points: the effects of the way there are dropped, so a row lists only what
// its own inputs cause.
CoreModel after(CoreModel model, std::vector<CoreInput> inputs)
{
    return run(std::move(model), std::move(inputs)).model;
}

// ---- starting points --------------------------------------------------------------

CoreModel nothing_cast()
{
    // The queue is set and no TV chosen: the phase is idle and the first movie is current.
    return after(CoreModel{}, {input::SetQueue{queue_of_three()}});
}

// The queue's movie `index` plays on `tv`, `at` seconds in.
CoreModel playing(CastMode mode, double at, int index = 0, const CastDevice& tv = tv_a)
{
    CoreModel model = nothing_cast();
    // Before any cast, Next only moves the choice, so `index` of them reach the movie without
    // casting those on the way. playing(CastMode::direct, 75.0, 1) chooses two.mkv, casts that
    // alone and has it at 75.
    for (int i = 0; i < index; ++i)
        model = after(std::move(model), {input::Next{}});
    // The order is that of a real cast: the request, its preparation landing, then the TV's first
    // report. The landing begins at 0, so in both modes the TV's time is also the movie's time.
    return after(std::move(model), {input::Cast{tv}, landed(mode), status(Playback::playing, at)});
}

// Live conversion at 0:02, then +30: the restart on its way to 0:32; the
// TV still plays the stream before it.
CoreModel restarting()
{
    return after(playing(CastMode::live, 2.0), {input::Jump{Seconds(30.0), tv_says(Playback::playing, 2.0)}});
}

// TV A plays live at 0:02 and a new cast of the movie to TV B is on its
// way, not connected yet.
CoreModel casting_to_b()
{
    return after(playing(CastMode::live, 2.0), {input::Cast{tv_b}});
}

// Nothing has landed, failed or connected yet, so the row's first result answers the first
// preparation of this cast.
CoreModel casting()
{
    return after(nothing_cast(), {input::Cast{tv_a}});
}

// The end of the first movie has put the second on its way to TV A.
CoreModel advancing()
{
    // The report alone moves the queue on; no Cast or Next is given. That matters to the rows on
    // unreadable movies, where no earlier movie is left playing.
    return after(playing(CastMode::direct, 598.0), {finished()});
}

// Brings a movie kept at 80 to the same place in either mode. In direct play the TV has the whole
// file and reports 80; a live stream is converted from 80 on, so its start is 80 and the TV
// reports 0. Both come to 80 in the movie.
CoreModel resumed(CastMode mode)
{
    CoreModel model = after(CoreModel{}, {input::SetQueue{{item(movies[0], 80.0), item(movies[1])}}});
    return after(std::move(model), {input::Cast{tv_a}, landed(mode, mode == CastMode::live ? 80.0 : 0.0),
                                    status(Playback::playing, mode == CastMode::live ? 0.0 : 80.0)});
}

// ---- how effects and states read --------------------------------------------------

QString n(Seconds time)
{
    // Prints at most six significant digits and no trailing zeros, so the rows can write 90 and
    // 26.5 rather than 90.000000.
    return QString::number(time.count());
}

// The part after the last slash: "/films/one.mkv" gives "one.mkv".
QString title(const QString& movie)
{
    return movie.section(u'/', -1);
}

// Joins the lambdas into one visitor by inheriting from each and bringing all their call operators
// into one overload set. std::visit needs a match for every alternative, so a new kind of effect
// does not compile until describe() has words for it.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
// Lets overloaded{...} take its base types from the lambdas in the braces, whose types cannot be
// written out.
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

QString ending_name(std::optional<CastEnding> ending)
{
    // A cast that has not ended reads "none", which keeps it apart from an ending without a name
    // here.
    if (!ending)
        return QStringLiteral("none");
    switch (*ending) {
        case CastEnding::finished:
            return QStringLiteral("finished");
        case CastEnding::unplayable:
            return QStringLiteral("unplayable");
        case CastEnding::stopped_on_tv:
            return QStringLiteral("stopped_on_tv");
        case CastEnding::taken_over:
            return QStringLiteral("taken_over");
        case CastEnding::connection_lost:
            return QStringLiteral("connection_lost");
        case CastEnding::conversion_stopped:
            return QStringLiteral("conversion_stopped");
    }
    // There is no default case above, so that a compiler can warn about an ending left out. One
    // that gets through reads "?", which no row expects.
    return QStringLiteral("?");
}

// Prints the field of the event that belongs to its kind: the queue number for a start or a skip,
// the place for a landing, the reason for an end. A failure shows no text here; rows that care
// about it check the "failure" fact.
QString told(const PlayerEvent& event)
{
    switch (event.kind) {
        case PlayerEvent::Kind::cast_started:
            return QStringLiteral("told cast_started #%1").arg(event.item);
        case PlayerEvent::Kind::restart_landed:
            return QStringLiteral("told restart_landed ") + n(event.position);
        case PlayerEvent::Kind::seek_landed:
            return QStringLiteral("told seek_landed ") + n(event.position);
        case PlayerEvent::Kind::cast_ended:
            return QStringLiteral("told cast_ended ") + ending_name(event.ending);
        case PlayerEvent::Kind::cast_failed:
            return QStringLiteral("told cast_failed");
        case PlayerEvent::Kind::skipped:
            return QStringLiteral("told skipped #%1").arg(event.item);
        case PlayerEvent::Kind::conversion_interrupted:
            return QStringLiteral("told conversion_interrupted");
    }
    return QStringLiteral("?");
}

std::string describe(const CoreEffect& effect)
{
    const QString text =
        std::visit(overloaded{
                       [](const effect::Prepare& p) {
                           // Indexed by the number of the CastStep, so it must keep the enum's
                           // order and grow with it. The first step has no word: a plain "prepare
                           // one.mkv@0 on A" is the first attempt.
                           static const char* const steps[] = {"", " convert_sound", " encode_picture"};
                           QString text = QStringLiteral("prepare %1@%2 on %3%4")
                                              .arg(title(p.request.movie), n(p.request.start_at), p.request.device.name,
                                                   QLatin1String(steps[static_cast<int>(p.request.step)]));
                           // The tracks, the delay and the sound are added only when the request
                           // has them, so rows about other things stay short. In full it reads
                           // "prepare one.mkv@0 on A shows #1 delay 0.5 sound 1". The # number is
                           // a place in the list of subtitles, not the TV's track id.
                           if (p.request.shown_subtitle)
                               text += QStringLiteral(" shows #%1").arg(*p.request.shown_subtitle);
                           if (p.request.subtitle_delay != Seconds(0))
                               text += QStringLiteral(" delay ") + n(p.request.subtitle_delay);
                           if (p.request.sound)
                               text += QStringLiteral(" sound %1").arg(*p.request.sound);
                           return text;
                       },
                       [](const effect::CancelPreparation&) { return QStringLiteral("cancel"); },
                       [](const effect::DeviceCommand& c) {
                           // Indexed by the alternative that the command's variant holds, so the
                           // words must stand in the order in which the variant lists its types.
                           // Reordering those types would mislabel commands without any compile
                           // error.
                           static const char* const kinds[] = {"play",           "pause",         "stop",   "seek",
                                                               "hide subtitles", "show subtitle", "volume", "look"};
                           QString text = c.device.name + u' ' + QLatin1String(kinds[c.command.index()]);
                           // Only a seek and a shown track print their value. "A look" proves that
                           // a look was sent, not which one; the "look" fact has to check that.
                           if (const auto* seek = std::get_if<media_command::Seek>(&c.command))
                               text += u' ' + n(seek->position);
                           // This is the TV's own id from the LOAD, such as 12, where a prepare
                           // names the same subtitle as #1.
                           if (const auto* show = std::get_if<media_command::ShowSubtitle>(&c.command))
                               text += u' ' + QString::number(show->track);
                           return text;
                       },
                       [](const effect::StopConversion&) { return QStringLiteral("stop conversion"); },
                       [](const effect::Playhead& p) { return QStringLiteral("playhead ") + n(p.stream_position); },
                       [](const effect::RememberPosition& r) {
                           return QStringLiteral("remember %1@%2").arg(title(r.movie), n(r.position));
                       },
                       [](const effect::ForgetPosition& f) { return QStringLiteral("forget ") + title(f.movie); },
                       [](const effect::WarmUp& w) {
                           // The suffix keeps two cases apart: a next movie whose tracks are still
                           // unknown, and one whose look has answered and which needs the probe
                           // alone.
                           return QStringLiteral("warm up ") + title(w.movie) +
                                  (w.look_inside ? QStringLiteral(" and look inside") : QString());
                       },
                       [](const effect::LookForSubtitles& l) { return QStringLiteral("look ") + title(l.movie); },
                       [](const effect::Discover&) { return QStringLiteral("discover"); },
                       [](const effect::Tell& t) { return told(t.event); },
                   },
                   effect);
    // The texts become UTF-8 std::strings here, which GoogleTest prints readably when a row fails.
    return text.toStdString();
}

// Keeps one text for each effect, in order, so that comparing the lists catches an effect too many
// as well as one missing.
std::vector<std::string> described(const std::vector<CoreEffect>& effects)
{
    std::vector<std::string> texts;
    for (const CoreEffect& effect : effects)
        texts.push_back(describe(effect));
    return texts;
}

const char* phase_name(PlayerPhase phase)
{
    // Indexed by the phase's number; the words must follow the enum's order.
    static const char* const names[] = {"idle", "preparing", "playing", "paused", "stopped", "ended", "failed"};
    return names[static_cast<int>(phase)];
}

// Tells "no place" from the place 0: Start over in a live cast expects "restart_at=0", while a
// first cast has "restart_at=none".
QString optional_seconds(std::optional<Seconds> seconds)
{
    return seconds ? n(*seconds) : QStringLiteral("none");
}

QString look_name(const SubtitleLook& look)
{
    // Both tables follow the order of their enums. A default SubtitleLook reads "normal/outline",
    // as the row that sends the same look again expects.
    static const char* const sizes[] = {"small", "normal", "large", "huge"};
    static const char* const styles[] = {"outline", "shadow", "box"};
    return QLatin1String(sizes[static_cast<int>(look.size)]) + u'/' +
           QLatin1String(styles[static_cast<int>(look.style)]);
}

// One fact of a model, "key=value", as the rows write them.
std::string fact(const CoreModel& model, const std::string& key)
{
    const PlayerState& s = model.state;
    // "device" is the name that the state shows, "followed" the TV that the model itself holds.
    // They are separate keys because a cast on its way to B can already show B; after a failure,
    // rows check which TV the model went back to or stayed with.
    QString value;
    if (key == "phase")
        value = QLatin1String(phase_name(s.phase));
    else if (key == "current")
        value = QString::number(s.current);
    else if (key == "position")
        value = n(s.position);
    else if (key == "restart_at")
        value = optional_seconds(s.restart_at);
    else if (key == "resumed_from")
        value = optional_seconds(s.resumed_from);
    else if (key == "ending")
        value = ending_name(s.ending);
    else if (key == "held")
        value = s.controls_held ? QStringLiteral("yes") : QStringLiteral("no");
    else if (key == "stepping_down")
        value = s.stepping_down ? QStringLiteral("yes") : QStringLiteral("no");
    else if (key == "device")
        value = s.device_name;
    else if (key == "followed")
        value = model.device ? model.device->name : QStringLiteral("none");
    else if (key == "failure")
        value = s.failure;
    else if (key == "notice")
        value = s.notice;
    else if (key == "look")
        value = look_name(s.subtitle_look);
    else if (key == "tracks" && s.current_item()) {
        // Reached only with a current movie. With an empty queue "tracks" falls through to the
        // failure at the end, while "shown" answers "none".
        QStringList names;
        for (const SubtitleOption& option : s.current_item()->subtitles)
            names << option.name();
        value = names.join(u'|');
    } else if (key == "shown")
        value = s.current_item() && s.current_item()->shown_subtitle
                    ? QString::number(*s.current_item()->shown_subtitle)
                    : QStringLiteral("none");
    else if (key == "next_load_look")
        value = model.pending ? look_name(model.pending->subtitle_look) : QStringLiteral("none");
    else
        ADD_FAILURE() << "no fact named " << key;
    // An unknown key also gets here, with an empty value and a failure already recorded. A
    // misspelled fact therefore fails its row even if the row expects nothing after the equals
    // sign.
    return key + '=' + value.toStdString();
}

struct Row {
    const char* name;
    // A function rather than a finished model, so each row builds its own and no row sees what
    // another did. Plain functions such as casting fit as they are; those that take arguments are
    // wrapped in a lambda.
    std::function<CoreModel()> start;
    std::vector<CoreInput> inputs;
    std::vector<std::string> facts;    // of the model after the inputs
    std::vector<std::string> effects;  // of all the inputs, in order
};

void check(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        // Adds the row's name to any failure inside this round. The checks are EXPECTs, so a
        // failing row does not keep the later ones from running.
        SCOPED_TRACE(row.name);
        const Run done = run(row.start(), row.inputs);
        // The key is what stands before the first equals sign: "phase=idle" asks for "phase" and
        // then compares the whole text. Facts that a row does not list are not checked.
        for (const std::string& expected : row.facts)
            EXPECT_EQ(fact(done.model, expected.substr(0, expected.find('='))), expected);
        // Effects, unlike facts, are compared as a whole. An empty list in a row is a claim of its
        // own: these inputs must cause nothing.
        EXPECT_EQ(described(done.effects), row.effects);
    }
}

using input::Jump;
using input::Next;
using input::Pause;
using input::Play;
using input::Previous;
using input::Seek;
using input::Stop;
using Effects = std::vector<std::string>;

// Stopped on the second movie, not the first, so that Previous still has somewhere to go.
const auto stopped = [] { return after(playing(CastMode::direct, 75.0, 1), {Stop{}}); };
// The refusal names no next step, so this is a failure at once and not another attempt.
const auto failed = [] { return after(casting(), {refused()}); };
// The last movie of the queue: with any other, the finished report would cast the next one instead
// of ending.
const auto ended = [] { return after(playing(CastMode::direct, 598.0, 2), {finished()}); };

// ---- the tables --------------------------------------------------------------

TEST(CoreRules, PlayPauseAndSeeksReachOnlyAMovieOfOursOnTheTv)
{
    // All the controls in one list, for the states where none may have an effect. The Jump even
    // brings a report of a playing TV, which must not wake a cast that is over or not yet there.
    const std::vector<CoreInput> every_control{Play{},
                                               Pause{},
                                               Seek{Seconds(90.0)},
                                               Jump{Seconds(30.0), tv_says(Playback::playing, 10.0)},
                                               input::TogglePlayback{},
                                               input::StartOver{}};
    // A jump counts from the TV's report, not the model's last place: reported at 24, +30 gives 54
    // though the model had 20. During a restart it counts from the target instead, 32 + 30 = 62,
    // since the TV still plays the old stream. Pause during a restart is held back for the same
    // reason and sent after the landing. Past the end, 580 + 60 = 640 becomes 590 in live mode,
    // and a direct seek to 600 becomes 599.
    check({
        {"before any cast", nothing_cast, every_control, {"phase=idle"}, {}},
        {"after Stop", stopped, every_control, {"phase=stopped"}, {}},
        {"after a failure", failed, every_control, {"phase=failed"}, {}},
        {"after the end", ended, every_control, {"phase=ended"}, {}},
        {"the new cast on its way is not controlled", casting, every_control, {"phase=preparing"}, {}},
        {"direct play pauses and plays on the TV",
         [] { return playing(CastMode::direct, 20.0); },
         {Pause{}},
         {"phase=paused"},
         {"A pause"}},
        {"and plays again",
         [] { return after(playing(CastMode::direct, 20.0), {Pause{}}); },
         {input::TogglePlayback{}},
         {"phase=playing"},
         {"A play"}},
        {"a direct seek goes to the TV",
         [] { return playing(CastMode::direct, 20.0); },
         {Seek{Seconds(90.0)}},
         {"phase=playing", "position=90"},
         {"A seek 90"}},
        {"a direct jump counts from the TV's time",
         [] { return playing(CastMode::direct, 20.0); },
         {Jump{Seconds(30.0), tv_says(Playback::playing, 24.0)}},
         {"position=54"},
         {"A seek 54"}},
        {"a live seek restarts the conversion there",
         [] { return playing(CastMode::live, 20.0); },
         {Seek{Seconds(90.0)}},
         {"phase=preparing", "restart_at=90", "held=yes"},
         {"prepare one.mkv@90 on A"}},
        {"a second jump during a restart counts from the restart's target",
         [] { return playing(CastMode::live, 2.0); },
         {Jump{Seconds(30.0), tv_says(Playback::playing, 2.0)}, Jump{Seconds(30.0), tv_says(Playback::playing, 3.0)}},
         {"restart_at=62"},
         {"prepare one.mkv@32 on A", "prepare one.mkv@62 on A"}},
        {"Pause during a restart leaves the old stream alone",
         restarting,
         {Pause{}, status(Playback::playing, 3.0)},
         {"phase=preparing", "held=yes"},
         {}},
        {"Pause during a restart is sent once it lands",
         restarting,
         {Pause{}, landed(CastMode::live, 32.0)},
         {"phase=paused", "held=no", "position=32"},
         {"A pause", "told restart_landed 32"}},
        // A copied picture starts at the keyframe before the target, up to
        // a GOP early; the TV's first report from there is no move.
        {"a restart lands where its stream begins",
         restarting,
         {landed(CastMode::live, 26.0), status(Playback::playing, 0.5)},
         {"phase=playing", "position=26.5"},
         {"told restart_landed 26", "playhead 0.5"}},
        {"Play during a restart keeps it playing when it lands",
         [] { return after(restarting(), {Pause{}}); },
         {Play{}, landed(CastMode::live, 32.0)},
         {"phase=playing"},
         {"told restart_landed 32"}},
        {"a live seek past the end keeps ten seconds to convert",
         [] { return playing(CastMode::live, 20.0); },
         {Seek{Seconds(10'000.0)}},
         {"restart_at=590"},
         {"prepare one.mkv@590 on A"}},
        {"a live jump past the end too",
         [] { return playing(CastMode::live, 580.0); },
         {Jump{Seconds(60.0), tv_says(Playback::playing, 580.0)}},
         {"restart_at=590"},
         {"prepare one.mkv@590 on A"}},
        {"a direct seek past the end lands just before it",
         [] { return playing(CastMode::direct, 20.0); },
         {Seek{Seconds(600.0)}},
         {"position=599"},
         {"A seek 599"}},
        {"a jump back past the start goes to the start",
         [] { return playing(CastMode::direct, 5.0); },
         {Jump{Seconds(-30.0), tv_says(Playback::playing, 5.0)}},
         {"position=0"},
         {"A seek 0"}},
    });
}

// A look can go to the TV as a command of its own, so a playing movie needs no new preparation.
// During a restart nothing is sent: the stream on the TV is about to go, and the pending LOAD
// takes the look along. With nothing playing only the state changes.
TEST(CoreRules, ANewSubtitleLookIsRedrawnOnTheTvAndCarriedByTheNextLoad)
{
    const input::SetSubtitleLook huge_box{{SubtitleSize::huge, SubtitleStyle::box}};
    check({
        {"before any cast it waits for the LOAD", nothing_cast, {huge_box}, {"look=huge/box"}, {}},
        {"and the next cast's LOAD carries it",
         [] {
             // Written out again because this lambda captures nothing and so cannot use huge_box.
             return after(nothing_cast(), {input::SetSubtitleLook{{SubtitleSize::huge, SubtitleStyle::box}}});
         },
         {input::Cast{tv_a}},
         {"next_load_look=huge/box"},
         {"prepare one.mkv@0 on A", "told cast_started #0"}},
        {"while a movie of ours plays the TV redraws it, with no new LOAD",
         [] { return playing(CastMode::live, 20.0); },
         {huge_box},
         {"look=huge/box", "phase=playing"},
         {"A look"}},
        {"the same look again sends nothing",
         [] { return playing(CastMode::direct, 20.0); },
         {input::SetSubtitleLook{}},
         {"look=normal/outline"},
         {}},
        {"a restart on its way takes it in its LOAD", restarting, {huge_box}, {"next_load_look=huge/box"}, {}},
        {"after the end nothing goes to the TV", ended, {huge_box}, {"look=huge/box"}, {}},
    });
}

// one.mkv with a subtitle file beside it and a French stream inside it,
// and two sound tracks.
const SubtitleOption beside = SubtitleOption::of_file(QStringLiteral("/films/one.en.srt"));
SubtitleOption inside()
{
    SubtitleStream stream;
    stream.index = 2;
    stream.language = QStringLiteral("fre");
    return SubtitleOption::of_stream(stream);
}

input::TracksFound tracks_of_one()
{
    // The answer to a look into the first movie: the file first, then the stream, with the file at
    // 0 as the one to show. The movie's path is part of it, since a look may answer for a movie
    // other than the current one.
    return input::TracksFound{
        movies[0],
        FoundTracks{{beside, inside()}, {}, 0},
        {AudioStream{1, "aac", "LC", 2, "eng", true}, AudioStream{2, "ac3", "", 6, "fre", false}}};
}

// Its LOAD listed the tracks with these ids (none: left out), the file shown.
input::Prepared landed_with_tracks(CastMode mode, std::vector<std::optional<int>> ids = {11, 12})
{
    // Both lists go by the same positions: ids[1] belongs to the subtitle at 1. With the default
    // ids 11 and 12, choosing #1 must send track 12. An empty id means that the LOAD did not list
    // that subtitle, so the TV cannot switch to it.
    input::Prepared prepared = landed(mode);
    prepared.prepared.subtitles = {beside, inside()};
    prepared.prepared.subtitle_ids = std::move(ids);
    // What the TV shows right after the LOAD. A choice made in the meantime differs from it, and
    // the landing then has to send the switch.
    prepared.prepared.shown_subtitle = 0;
    return prepared;
}

CoreModel playing_with_tracks(CastMode mode, std::vector<std::optional<int>> ids = {11, 12})
{
    // The tracks come before the cast, so its request already names the file as shown. The report
    // at 20 is the place where every reload in these rows must start again.
    return after(nothing_cast(), {tracks_of_one(), input::Cast{tv_a}, landed_with_tracks(mode, std::move(ids)),
                                  status(Playback::playing, 20.0)});
}

// The id in the LOAD decides: with one, a change of subtitle is a single command and the phase
// stays playing; without one, the movie is prepared again at its present place. Delay, sound and a
// newly added file always take the second way once a movie plays, except that a delay waits while
// subtitles are off.
TEST(CoreRules, TracksSwitchOnTheTvWhenTheLoadListedThemAndGoAgainAtTheSamePlaceOtherwise)
{
    using input::ChooseSound;
    using input::ChooseSubtitle;
    using input::SetSubtitleDelay;
    const auto direct = [] { return playing_with_tracks(CastMode::direct); };
    // The three sounds chosen in a row give one prepare: the second repeats the first, and 5 is
    // beyond the two sounds there are. A file picked by hand is listed after the found ones.
    // Picked before the look answers, it is alone at 0; the answer puts two ahead of it, so
    // "shown" must move to 2 to stay on the same file.
    check({
        {"a look lists the files beside and the streams inside, and shows the file",
         [] { return after(nothing_cast(), {tracks_of_one()}); },
         {},
         {"tracks=one.en.srt|French \u2014 from the movie", "shown=0"},
         {}},
        {"another listed track is an EDIT_TRACKS_INFO, no new LOAD",
         direct,
         {ChooseSubtitle{1}},
         {"phase=playing", "shown=1"},
         {"A show subtitle 12"}},
        {"Off turns every track off", direct, {ChooseSubtitle{std::nullopt}}, {"shown=none"}, {"A hide subtitles"}},
        {"a track the LOAD left out (not read yet) goes again at the same place",
         [] {
             // The second subtitle has no id here, so choosing it cannot be a command to the TV.
             return playing_with_tracks(CastMode::direct, {11, std::nullopt});
         },
         {ChooseSubtitle{1}},
         {"phase=preparing", "restart_at=20"},
         {"prepare one.mkv@20 on A shows #1"}},
        {"a file chosen while it plays goes again with it",
         direct,
         {input::ChooseSubtitleFile{QStringLiteral("/films/mine.srt")}},
         {"tracks=one.en.srt|French \u2014 from the movie|mine.srt", "shown=2", "restart_at=20"},
         {"prepare one.mkv@20 on A shows #2"}},
        {"a delay goes again at the same place with the cues moved",
         direct,
         {SetSubtitleDelay{Seconds(1.5)}},
         {"restart_at=20"},
         {"prepare one.mkv@20 on A shows #0 delay 1.5"}},
        {"a delay while they are off waits until a track is shown",
         direct,
         {ChooseSubtitle{std::nullopt}, SetSubtitleDelay{Seconds(-2.0)}, ChooseSubtitle{0}},
         {"restart_at=20"},
         {"A hide subtitles", "prepare one.mkv@20 on A shows #0 delay -2"}},
        {"another sound goes again at the same place, once",
         [] { return playing_with_tracks(CastMode::live); },
         {ChooseSound{1}, ChooseSound{1}, ChooseSound{5}},
         {"restart_at=20"},
         {"prepare one.mkv@20 on A shows #0 sound 1"}},
        {"before a cast the choices wait for its LOAD",
         [] { return after(nothing_cast(), {tracks_of_one()}); },
         {ChooseSubtitle{1}, ChooseSound{1}, SetSubtitleDelay{Seconds(0.5)}, input::Cast{tv_a}},
         {"shown=1"},
         {"prepare one.mkv@0 on A shows #1 delay 0.5 sound 1", "told cast_started #0"}},
        {"a track chosen while the cast is on its way is shown once it lands",
         [] {
             // The cast is left without a landing, so the row's choice comes while the LOAD is
             // under way and must survive until it is done.
             return after(nothing_cast(), {tracks_of_one(), input::Cast{tv_a}});
         },
         {ChooseSubtitle{1}, landed_with_tracks(CastMode::direct)},
         {"phase=playing", "shown=1"},
         {"A show subtitle 12"}},
        {"but one its LOAD left out waits for the next LOAD",
         [] {
             // The same start as the row before, but the landing has no id for #1. The choice
             // stays in the state, yet no reload follows by itself: the effects are empty and the
             // movie plays on.
             return after(nothing_cast(), {tracks_of_one(), input::Cast{tv_a}});
         },
         {ChooseSubtitle{1}, landed_with_tracks(CastMode::direct, {11, std::nullopt})},
         {"phase=playing", "shown=1"},
         {}},
        {"a look that answers late keeps the file chosen by hand",
         nothing_cast,
         {input::ChooseSubtitleFile{QStringLiteral("/films/mine.srt")}, tracks_of_one()},
         {"tracks=one.en.srt|French \u2014 from the movie|mine.srt", "shown=2"},
         {}},
        {"the file found beside it when queued stays shown though the look no longer sees it",
         [] {
             // The queue brings its own subtitle, which the later look does not find. The found
             // stream takes place 0 and the kept file moves to 1. The choice has to follow the
             // file and not the number, or the French stream would be shown.
             QueueItem queued = item(movies[0]);
             queued.subtitles = {beside};
             queued.shown_subtitle = 0;
             return after(CoreModel{}, {input::SetQueue{{queued}}});
         },
         {input::TracksFound{movies[0], FoundTracks{{inside()}, {}, 0}, {}}},
         {"tracks=French \u2014 from the movie|one.en.srt", "shown=1"},
         {}},
        {"and Off chosen before it", nothing_cast, {ChooseSubtitle{std::nullopt}, tracks_of_one()}, {"shown=none"}, {}},
    });
}

// The limits at the far end are 600 - 10 = 590 for live and 600 - 1 = 599 for direct. A length of
// 0 means it is not known: 5000 then passes unchanged, though a negative target still becomes 0.
// For a live movie of 8 seconds the limit would be 8 - 10 = -2, so even a target of 6 ends at 0.
TEST(CoreRules, ASeekIsClampedToWhatCanStillPlay)
{
    const struct {
        double target;
        double duration;
        CastMode mode;
        double expected;
    } cases[] = {
        {700.0, 600.0, CastMode::live, 590.0},   {595.0, 600.0, CastMode::live, 590.0},
        {300.0, 600.0, CastMode::live, 300.0},   {700.0, 600.0, CastMode::direct, 599.0},
        {600.0, 600.0, CastMode::direct, 599.0}, {598.5, 600.0, CastMode::direct, 598.5},
        {5000.0, 0.0, CastMode::live, 5000.0},   {5000.0, 0.0, CastMode::direct, 5000.0},
        {-5.0, 600.0, CastMode::live, 0.0},      {-5.0, 0.0, CastMode::direct, 0.0},
        {6.0, 8.0, CastMode::live, 0.0},  // shorter than the margin: from the start
    };
    // Exact comparison of doubles holds here because all these numbers and their differences are
    // exact in binary. The text after the check names the case, as there is no row name.
    for (const auto& c : cases)
        EXPECT_EQ(clamp_seek_target(Seconds(c.target), Seconds(c.duration), c.mode).count(), c.expected)
            << c.target << " of " << c.duration << (c.mode == CastMode::live ? " live" : " direct");
}

// A cast may go down from direct play to converted sound to an encoded picture, each at most once.
// A refusal that asks for a step already taken is final, which keeps a TV that refuses everything
// from causing endless attempts.
TEST(CoreRules, ARefusedCastStepsDownOnceEachStep)
{
    // An error report counts as a refusal only near the start. At 1 second a direct stream goes on
    // to convert_sound and a copied live picture straight to encode_picture, both from 0 again; at
    // 30 seconds the same error ends the cast as unplayable. "stepping_down" marks the new
    // attempt, while "restart_at" stays none because no one asked for a seek.
    check({
        {"refused in direct play, then with the picture copied, then encoded",
         casting,
         {refused(CastStep::convert_sound), refused(CastStep::encode_picture), refused(CastStep::encode_picture)},
         {"phase=failed", "stepping_down=no", "failure=The TV refused it"},
         {"prepare one.mkv@0 on A convert_sound", "prepare one.mkv@0 on A encode_picture", "told cast_failed",
          "stop conversion"}},
        {"a step is not taken again",
         casting,
         {refused(CastStep::convert_sound), refused(CastStep::convert_sound)},
         {"phase=failed"},
         {"prepare one.mkv@0 on A convert_sound", "told cast_failed", "stop conversion"}},
        {"on its way again, it says so",
         casting,
         {refused(CastStep::convert_sound)},
         {"phase=preparing", "stepping_down=yes", "restart_at=none"},
         {"prepare one.mkv@0 on A convert_sound"}},
        {"a direct stream the TV gives up on at once is converted",
         [] { return playing(CastMode::direct, 1.0); },
         {status(Playback::idle, 1.0, IdleReason::error)},
         {"phase=preparing", "stepping_down=yes"},
         {"prepare one.mkv@0 on A convert_sound"}},
        {"a copied picture the TV gives up on at once is encoded",
         [] { return playing(CastMode::live, 1.0); },
         {status(Playback::idle, 1.0, IdleReason::error)},
         {"phase=preparing", "stepping_down=yes"},
         {"playhead 1", "prepare one.mkv@0 on A encode_picture"}},
        {"a stream that played a while and then failed is the end",
         [] { return after(playing(CastMode::direct, 1.0), {status(Playback::playing, 30.0)}); },
         {status(Playback::idle, 30.0, IdleReason::error)},
         {"phase=ended", "ending=unplayable"},
         {"told cast_ended unplayable", "stop conversion"}},
    });
}

// A finished movie is forgotten and the next goes to the TV that played it. Warming up starts when
// less than half a minute is left: at 569.5 there are 30.5 seconds, at 570.5 only 29.5, and the
// report at 571.5 must not start it again. Leaving a movie by hand keeps its place if it is far
// enough in: 75 is remembered, 20 is not.
TEST(CoreRules, TheQueueAdvancesAndMovesOnRequest)
{
    // An unreadable movie is skipped in the direction of travel: after Previous, from two.mkv back
    // to one.mkv. If no movie is left that way, it depends on what came before: after a finished
    // movie the queue ends, but while one still plays it goes on and becomes current again. A
    // movie cast by hand is not skipped; that is a failure.
    check({
        {"the end of a movie casts the next to the same TV",
         [] { return playing(CastMode::direct, 598.0, 0, tv_b); },
         {finished()},
         {"phase=preparing", "current=1", "device=B", "restart_at=none"},
         {"told cast_ended finished", "forget one.mkv", "prepare two.mkv@0 on B", "told cast_started #1"}},
        {"half a minute before the end the next movie is probed and looked inside, once",
         [] { return playing(CastMode::direct, 569.5); },
         {status(Playback::playing, 570.5), status(Playback::playing, 571.5)},
         {"phase=playing", "current=0"},
         {"warm up two.mkv and look inside"}},
        {"a next movie whose look has answered is only probed",
         [] {
             // The answer holds no tracks at all, yet it counts as an answer: the look must not be
             // repeated just because it found nothing.
             return after(playing(CastMode::direct, 569.5), {input::TracksFound{movies[1], {}, {}}});
         },
         {status(Playback::playing, 570.5)},
         {"phase=playing"},
         {"warm up two.mkv"}},
        {"the end of the last movie is the end",
         [] { return playing(CastMode::live, 588.0, 2); },
         {finished()},
         {"phase=ended", "ending=finished", "current=2"},
         {"playhead 0", "told cast_ended finished", "forget three.mkv", "stop conversion"}},
        {"Next while playing keeps the place worth keeping",
         [] { return playing(CastMode::direct, 75.0, 1); },
         {Next{}},
         {"phase=preparing", "current=2"},
         {"remember two.mkv@75", "prepare three.mkv@0 on A", "told cast_started #2"}},
        {"Previous while playing, too early to keep",
         [] { return playing(CastMode::direct, 20.0, 1); },
         {Previous{}},
         {"phase=preparing", "current=0"},
         {"prepare one.mkv@0 on A", "told cast_started #0"}},
        {"Next while paused casts the next as well",
         [] { return after(playing(CastMode::direct, 20.0, 0), {Pause{}}); },
         {Next{}},
         {"phase=preparing", "current=1"},
         {"prepare two.mkv@0 on A", "told cast_started #1"}},
        {"a movie left before gets its place back",
         [] {
             // Previous leaves two.mkv at 75 and one.mkv then lands at 0. The row's Next must find
             // the 75 in the queue itself, as no store takes part in these tests. No "remember" is
             // expected for one.mkv, which is still at its start.
             return after(playing(CastMode::direct, 75.0, 1), {Previous{}, landed(CastMode::direct)});
         },
         {Next{}},
         {"current=1", "resumed_from=75", "position=75"},
         {"prepare two.mkv@75 on A", "told cast_started #1"}},
        {"Next before any cast only chooses",
         nothing_cast,
         {Next{}, Next{}, Next{}},
         {"phase=idle", "current=2"},
         {"look two.mkv", "look three.mkv"}},
        {"Previous at the first does nothing", nothing_cast, {Previous{}}, {"current=0"}, {}},
        {"Previous after Stop only chooses", stopped, {Previous{}}, {"phase=stopped", "current=0"}, {"look one.mkv"}},
        {"Next after the end only chooses",
         [] {
             // Cancelled on the TV, the second movie ends without casting the third, unlike a
             // finished one. So the phase is ended with a movie still to come, which Next can
             // choose but does not cast.
             return after(playing(CastMode::direct, 598.0, 1), {status(Playback::idle, 0.0, IdleReason::cancelled)});
         },
         {Next{}},
         {"phase=ended", "current=2"},
         {"look three.mkv"}},
        {"an unreadable queued movie is skipped for the next",
         advancing,
         {unreadable()},
         {"phase=preparing", "current=2", "notice=Skipped \u201ctwo.mkv\u201d: permission denied"},
         {"told skipped #1", "prepare three.mkv@0 on A", "told cast_started #2"}},
        {"an unreadable last movie ends the queue",
         [] { return after(advancing(), {unreadable()}); },
         {unreadable()},
         {"phase=ended", "ending=finished", "current=2"},
         {"told skipped #2", "told cast_ended finished", "stop conversion"}},
        {"Next onto an unreadable last movie leaves the one that plays playing",
         [] { return after(playing(CastMode::direct, 20.0, 1), {Next{}}); },
         {unreadable()},
         {"phase=playing", "current=1"},
         {"told skipped #2"}},
        {"Previous onto an unreadable movie skips on backwards",
         [] { return after(playing(CastMode::direct, 20.0, 2), {Previous{}}); },
         {unreadable()},
         {"phase=preparing", "current=0"},
         {"told skipped #1", "prepare one.mkv@0 on A", "told cast_started #0"}},
        {"an unreadable movie cast by hand is a failure",
         casting,
         {unreadable()},
         {"phase=failed", "current=0", "notice="},
         {"told cast_failed", "stop conversion"}},
    });
}

// Until a new cast connects to its TV or replaces the running conversion, the old one is untouched
// and a failure must fall back to it. After Connected or Replacing there is nothing to go back to:
// the phase is failed and Pause goes nowhere.
TEST(CoreRules, AFailedCastLeavesPlayingWhatItNeverTouched)
{
    // In the first row the state showed the start of the cast to B, so A's report of 5 differs
    // from it and is told as a landed seek. In the last row the results carry 1, the number of the
    // first cast; the cast to B has a newer one, so neither result may change the model.
    check({
        // The state showed the new cast's start meanwhile; TV A's first
        // word tells where it really is.
        {"a cast to TV B that fails before connecting leaves TV A playing, followed and fed",
         casting_to_b,
         {refused(), status(Playback::playing, 5.0), Pause{}},
         {"phase=paused", "device=A", "followed=A", "position=5", "failure=The TV refused it"},
         {"told cast_failed", "playhead 5", "told seek_landed 5", "A pause"}},
        {"once it connected to TV B, nothing of ours plays",
         casting_to_b,
         {input::Connected{0}, refused(), status(Playback::playing, 5.0), Pause{}},
         {"phase=failed", "followed=B"},
         {"told cast_failed", "stop conversion"}},
        {"once it ended the conversion that fed TV A, nothing of ours plays",
         casting_to_b,
         {input::Replacing{0}, refused(), Pause{}},
         {"phase=failed"},
         {"told cast_failed", "stop conversion"}},
        {"a restart that fails before ending the conversion leaves it playing",
         restarting,
         {refused(), Pause{}},
         {"phase=paused", "held=no", "restart_at=none"},
         {"told cast_failed", "A pause"}},
        {"TV A's live conversion still restarts on a seek",
         casting_to_b,
         {refused(), Seek{Seconds(90.0)}},
         {"phase=preparing", "restart_at=90"},
         {"told cast_failed", "prepare one.mkv@90 on A"}},
        {"results of replaced work are dropped",
         casting_to_b,
         {input::Prepared{1, landed(CastMode::live).prepared}, input::Failed{1, QStringLiteral("old"), {}, false, {}}},
         {"phase=preparing", "device=B"},
         {}},
    });
}

// Once the TV says the movie is over, it may be showing someone else's, so no command of ours may
// reach it.
TEST(CoreRules, AfterTheTvEndedTheMovieNothingGoesToIt)
{
    // The interrupted report comes from another sender taking the TV while our movie was at 75.
    const auto taken_over = [] {
        return after(playing(CastMode::direct, 75.0), {status(Playback::idle, 75.0, IdleReason::interrupted)});
    };
    // Stop here cancels and ends the conversion but sends no "A stop", which it does send while
    // our movie plays. In the last row the order counts: ConversionDied comes first, so the
    // finished report at 100 of 600 is taken for the stream running dry. The queue stays on
    // one.mkv and 100 is remembered; a plain finish would have forgotten it and moved on.
    check({
        {"another sender's movie ends ours",
         [] { return playing(CastMode::direct, 75.0); },
         {status(Playback::idle, 75.0, IdleReason::interrupted)},
         {"phase=ended", "ending=stopped_on_tv"},
         {"told cast_ended stopped_on_tv", "remember one.mkv@75", "stop conversion"}},
        {"then Stop, seeks and Play leave the TV alone",
         taken_over,
         {Seek{Seconds(30.0)}, Play{}, Jump{Seconds(10.0), tv_says(Playback::playing, 3.0)}, Stop{}},
         {"phase=stopped"},
         {"cancel", "stop conversion"}},
        {"a conversion that died makes the end no end of the movie",
         [] { return playing(CastMode::live, 100.0, 0); },
         {input::ConversionDied{QStringLiteral("ffmpeg stopped")}, status(Playback::idle, 100.0, IdleReason::finished)},
         {"phase=ended", "ending=conversion_stopped", "current=0", "notice=ffmpeg stopped"},
         {"told conversion_interrupted", "playhead 100", "told cast_ended conversion_stopped", "remember one.mkv@100",
          "stop conversion"}},
    });
}

TEST(CoreRules, UnreadableSubtitlesInsideTheMovieAreANoticeNotAFailure)
{
    // Built through a QString so that the curly quotes become UTF-8 just as fact() turns them out,
    // and shared by the two rows that expect it.
    const std::string notice =
        QStringLiteral("notice=Could not read the subtitles inside \u201cone.mkv\u201d; it plays without them.")
            .toStdString();
    // The notice changes neither the phase nor the stream, hence no effects. It is matched by
    // path: two.mkv is in the same queue, but while one.mkv plays its trouble sets no notice.
    check({
        {"the movie that plays goes on",
         [] { return playing(CastMode::live, 50.0); },
         {input::InnerSubtitlesUnreadable{movies[0]}},
         {"phase=playing", notice},
         {}},
        {"the cast on its way goes on",
         casting,
         {input::InnerSubtitlesUnreadable{movies[0]}},
         {"phase=preparing", notice},
         {}},
        {"another movie's are nobody's concern",
         [] { return playing(CastMode::live, 50.0); },
         {input::InnerSubtitlesUnreadable{movies[1]}},
         {"phase=playing", "notice="},
         {}},
    });
}

// A kept place comes in with the queue and goes out as a "remember" effect; the setting switches
// off both ways.
TEST(CoreRules, PositionsAreRememberedResumedAndForgotten)
{
    // The place of 80 belongs to the first movie only. With the setting off it is still in the
    // queue, yet the cast must start at 0.
    const auto with_resume = [] {
        return after(CoreModel{}, {input::SetQueue{{item(movies[0], 80.0), item(movies[1])}}});
    };
    // Turned off only once the movie is at 75, a place that Stop and Next would otherwise
    // remember. The rows show that the setting counts at the moment of leaving, not at the start
    // of the cast.
    const auto forgetful = [] { return after(playing(CastMode::direct, 75.0), {input::SetRememberPositions{false}}); };
    // Start over forgets the place first and then goes to 0 the way any seek does: by a command in
    // direct play, by a new conversion in live mode. Stop has a fixed order too: the place is
    // remembered before the preparation is cancelled, the TV is stopped, and the conversion ends
    // last, after the TV was told to stop using it.
    check({
        {"a movie stopped last time starts there",
         with_resume,
         {input::Cast{tv_a}},
         {"phase=preparing", "resumed_from=80", "position=80"},
         {"prepare one.mkv@80 on A", "told cast_started #0"}},
        {"not when positions are not remembered",
         [=] { return after(with_resume(), {input::SetRememberPositions{false}}); },
         {input::Cast{tv_a}},
         {"resumed_from=none", "position=0"},
         {"prepare one.mkv@0 on A", "told cast_started #0"}},
        {"Start over seeks to the start in direct play",
         [] { return resumed(CastMode::direct); },
         {input::StartOver{}},
         {"resumed_from=none", "position=0"},
         {"forget one.mkv", "A seek 0"}},
        {"and restarts the conversion at the start",
         [] { return resumed(CastMode::live); },
         {input::StartOver{}},
         {"resumed_from=none", "restart_at=0"},
         {"forget one.mkv", "prepare one.mkv@0 on A"}},
        {"Stop keeps the place",
         [] { return playing(CastMode::direct, 75.0); },
         {Stop{}},
         {"phase=stopped"},
         {"remember one.mkv@75", "cancel", "A stop", "stop conversion"}},
        {"nothing is kept when positions are not remembered",
         forgetful,
         {Stop{}},
         {"phase=stopped"},
         {"cancel", "A stop", "stop conversion"}},
        {"nor on Next", forgetful, {Next{}}, {"current=1"}, {"prepare two.mkv@0 on A", "told cast_started #1"}},
    });
}

}  // namespace
}  // namespace reelhome
