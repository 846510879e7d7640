/*
 * Keeps one table of faults and derives the rest from it: the reading of start flags and control
 * lines, the opposite step that writes them, and the usage and README text. A name is looked up,
 * its argument kind picks how the text is read, and the result is a FaultChange with a typed
 * value. Nothing here stores that value or calls a row's act; both are left to the caller. A new
 * kind of argument has to be handled in argument_words, read_argument and argument_text alike.
 */
#include "cast-receiver-sim/fault_table.h"

#include "base/seconds_to_duration.h"
#include "cast-receiver-sim/fault_actions.h"
#include "cast-receiver-sim/usage_error.h"

#include <array>
#include <cmath>
#include <stdexcept>

namespace reelhome::sim {

namespace {

using std::chrono::milliseconds;

// The row order is the order of the usage text and the README table. For a fault that keeps a
// setting, the initial value must hold the same variant alternative that read_argument yields,
// because FaultSettings::get throws on any other: wake-delay starts as zero milliseconds, not as a
// bare 0. The events start as std::monostate, so their act functions look at the new value at
// most.
const FaultEntry table[] = {
    {Fault::drop_after_connect, "drop-after-connect", FaultArgument::on_off, true, true, false,
     "hangs up after every CONNECT", nullptr},
    {Fault::no_heartbeat, "no-heartbeat", FaultArgument::on_off, true, true, false, "never answers PING", nullptr},
    {Fault::garbage_frame, "garbage-frame", FaultArgument::on_off, true, true, false,
     "sends a frame that is no Cast message after a connection's first CONNECT", nullptr},
    {Fault::ignore_launch, "ignore-launch", FaultArgument::on_off, true, true, false,
     "LAUNCH gets no answer and starts nothing", nullptr},
    {Fault::ignore_load, "ignore-load", FaultArgument::on_off, true, true, false,
     "LOAD gets no answer and makes no media session", nullptr},
    {Fault::stall_load, "stall-load", FaultArgument::on_off, true, true, false,
     "LOAD makes a session that reports BUFFERING for ever; the request itself is never answered", nullptr},
    {Fault::decodes, "decodes", FaultArgument::decoders, true, true, DecoderSet::safe,
     "what the decoders of the loads that follow take: safe (the default) is what every Cast device decodes, any "
     "plays whatever it can fetch",
     nullptr},
    {Fault::kind, "kind", FaultArgument::receiver_kind, true, false, ReceiverKind::generic,
     "which Cast device the TV is: the User-Agent of its every fetch, the model it announces (unless --model names "
     "one) and what its decoders take; generic (the default) names no kind and decodes what every Cast device does, "
     "a gen2 or gen3 shows HEVC as a black picture with sound and no error",
     nullptr},
    {Fault::wake_delay, "wake-delay", FaultArgument::seconds, true, true, milliseconds::zero(),
     "a TV waking from standby: what it sends on the receiver namespace goes out SECONDS late (0, the default, is "
     "off); turned on from 0 while it runs, the TV goes to standby first, closing the media app as close-app does "
     "but with no other app on the screen",
     [](FaultActions& tv, const FaultValue& was, const FaultValue& now) {
         // Only the step from zero to a positive delay sends the TV to standby. Going from 0 to 5
         // seconds does; going from 5 to 8, or back to 0, just changes the delay.
         if (std::get<milliseconds>(was) == milliseconds::zero() && std::get<milliseconds>(now) > milliseconds::zero())
             tv.go_to_standby();
     }},
    {Fault::end, "end", FaultArgument::idle_reason, false, true, std::monostate{},
     "the media session goes IDLE with that idleReason, told to every sender; after INTERRUPTED another sender's "
     "session follows, playing",
     [](FaultActions& tv, const FaultValue&, const FaultValue& now) { tv.end_media(std::get<IdleReason>(now)); }},
    {Fault::close_app, "close-app", FaultArgument::none, false, true, std::monostate{},
     "another app takes the screen: CLOSE from the media app's transport to each sender, then a receiver status "
     "without the media app",
     [](FaultActions& tv, const FaultValue&, const FaultValue&) { tv.close_app_for_another(); }},
    {Fault::drop, "drop", FaultArgument::none, false, true, std::monostate{}, "every sender connection is closed",
     [](FaultActions& tv, const FaultValue&, const FaultValue&) { tv.drop_connections(); }},
};

const FaultEntry* find_entry(const QString& name)
{
    for (const FaultEntry& entry : table)
        if (name == QLatin1String(entry.name))
            return &entry;
    // Null means an unknown name; both readers test for it before they touch the entry.
    return nullptr;
}

// The words an argument may be; a placeholder for a number.
QStringList argument_words(FaultArgument argument)
{
    // These words serve both the syntax texts and the error messages, so they must stay the ones
    // read_argument accepts.
    switch (argument) {
        case FaultArgument::none:
            return {};
        case FaultArgument::on_off:
            return {QStringLiteral("on"), QStringLiteral("off")};
        case FaultArgument::seconds:
            return {QStringLiteral("SECONDS")};
        case FaultArgument::decoders:
            return {decoder_set_name(DecoderSet::safe), decoder_set_name(DecoderSet::any)};
        case FaultArgument::receiver_kind:
            return receiver_kind_names();
        case FaultArgument::idle_reason: {
            QStringList names;
            for (const IdleReason reason : every_idle_reason)
                names << idle_reason_name(reason);
            return names;
        }
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return {};
}

// None for text that is no number, for a negative one and for infinity or NaN.
std::optional<milliseconds> read_seconds(const QString& text)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return std::chrono::duration_cast<milliseconds>(seconds_to_duration(seconds));
}

// The variant alternative follows from the argument kind: on_off gives a bool, seconds gives
// milliseconds. None means the text does not fit, and the caller decides whether that is an error.
std::optional<FaultValue> read_argument(FaultArgument argument, const QString& text)
{
    switch (argument) {
        // An event has no text to read. read_control_line deals with events before it calls this,
        // and no event in the table has a start flag.
        case FaultArgument::none:
            return std::nullopt;
        case FaultArgument::on_off:
            // The match is exact: "ON" or "true" is refused, not taken as off.
            if (text == QLatin1String("on") || text == QLatin1String("off"))
                return FaultValue(text == QLatin1String("on"));
            return std::nullopt;
        case FaultArgument::seconds:
            if (const auto seconds = read_seconds(text))
                return FaultValue(*seconds);
            return std::nullopt;
        case FaultArgument::decoders:
            if (const auto set = parse_decoder_set(text))
                return FaultValue(*set);
            return std::nullopt;
        case FaultArgument::receiver_kind:
            if (const auto kind = parse_receiver_kind(text))
                return FaultValue(*kind);
            return std::nullopt;
        case FaultArgument::idle_reason:
            if (const auto reason = parse_idle_reason(text))
                return FaultValue(*reason);
            return std::nullopt;
    }
    return std::nullopt;
}

// The inverse of read_argument. It goes by the alternative the variant holds, not by the fault,
// and gives an empty string for std::monostate, which control_line relies on.
QString argument_text(const FaultValue& value)
{
    if (const bool* on = std::get_if<bool>(&value))
        return *on ? QStringLiteral("on") : QStringLiteral("off");
    // Dividing by a double keeps the fraction: 1500 ms becomes "1.5" and 2000 ms becomes "2".
    if (const milliseconds* delay = std::get_if<milliseconds>(&value))
        return QString::number(static_cast<double>(delay->count()) / 1000.0);
    if (const DecoderSet* set = std::get_if<DecoderSet>(&value))
        return decoder_set_name(*set);
    if (const ReceiverKind* kind = std::get_if<ReceiverKind>(&value))
        return receiver_kind_name(*kind);
    if (const IdleReason* reason = std::get_if<IdleReason>(&value))
        return idle_reason_name(*reason);
    return {};
}

QString flag_syntax(const FaultEntry& entry)
{
    const QString flag = QStringLiteral("--") + QLatin1String(entry.name);
    // A switch's flag stands alone, so its on and off words belong only in the control-line form.
    if (entry.argument == FaultArgument::on_off)
        return flag;
    return flag + u' ' + argument_words(entry.argument).join(u'|');
}

QString line_syntax(const FaultEntry& entry)
{
    // A switch reads as "no-heartbeat on|off" here, an event as its bare name.
    const QStringList words = argument_words(entry.argument);
    return words.isEmpty() ? QLatin1String(entry.name) : QLatin1String(entry.name) + u' ' + words.join(u'|');
}

// `text`, then `/`-joined code spans of the alternatives after the first.
QString markdown_syntax(const QString& name, const QStringList& words)
{
    // The alternatives are joined by a slash because a '|' would end the cell of the Markdown
    // table.
    if (words.isEmpty())
        return u'`' + name + u'`';
    QString cell = u'`' + name + u' ' + words.first() + u'`';
    for (qsizetype i = 1; i < words.size(); ++i)
        cell += QStringLiteral("/`") + words[i] + u'`';
    return cell;
}

// `text` in lines of at most 79 characters, each led by `indent`.
QString wrapped(const QString& text, const QString& indent)
{
    QString lines;
    QString line = indent;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The extra 1 is the space before the word. With 70 characters on the line a word of 8
        // still fits, making 79, and one of 9 starts a new line. A line holding only its indent is
        // never broken, so an overlong word gets a line to itself instead of leaving an empty one.
        if (line.size() > indent.size() && line.size() + 1 + word.size() > 79) {
            lines += line + u'\n';
            line = indent;
        }
        line += (line.size() > indent.size() ? QStringLiteral(" ") : QString()) + word;
    }
    return lines + line + u'\n';
}

}  // namespace

// The span refers to the static array, so it and references to its entries stay valid while the
// program runs.
std::span<const FaultEntry> fault_table()
{
    return table;
}

// Throws when an enumerator has no row, so a new Fault needs its row before anything asks for it
// here.
const FaultEntry& fault_entry(Fault fault)
{
    for (const FaultEntry& entry : table)
        if (entry.fault == fault)
            return entry;
    throw std::logic_error("a fault without an entry in the fault table");
}

// None and an exception mean different things: none leaves the argument for the caller to
// interpret, while UsageError says the fault was recognised but its value was not.
std::optional<FaultChange> read_fault_flag(const QString& flag, const std::function<QString()>& next_argument)
{
    if (!flag.startsWith(QLatin1String("--")))
        return std::nullopt;
    const FaultEntry* entry = find_entry(flag.mid(2));
    // A fault that exists only as a control word, such as "--end", is treated like an unknown
    // flag.
    if (!entry || !entry->start_flag)
        return std::nullopt;
    // Returns before next_argument is called, so a switch does not swallow the argument after it.
    if (entry->argument == FaultArgument::on_off)
        return FaultChange{entry->fault, true};
    const QString text = next_argument();
    if (const std::optional<FaultValue> value = read_argument(entry->argument, text))
        return FaultChange{entry->fault, *value};
    // read_argument does not say why it refused, so the text is parsed again to choose the
    // message: "-2" cannot be negative, while "soon" and "nan" need a number.
    if (entry->argument == FaultArgument::seconds) {
        bool number = false;
        const double seconds = text.toDouble(&number);
        if (number && std::isfinite(seconds))
            throw UsageError(flag.toStdString() + " cannot be negative");
        throw UsageError(flag.toStdString() + " needs a number, not \"" + text.toStdString() + "\"");
    }
    // For "--decodes fast" this reads: --decodes needs safe or any, not "fast".
    throw UsageError(flag.toStdString() + " needs " +
                     argument_words(entry->argument).join(QStringLiteral(" or ")).toStdString() + ", not \"" +
                     text.toStdString() + "\"");
}

std::optional<FaultChange> read_control_line(const QString& line)
{
    // Skipping empty parts lets extra spaces pass, and leaves a blank line with no words, for
    // which first() must not be called.
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    const FaultEntry* entry = words.isEmpty() ? nullptr : find_entry(words.first());
    if (!entry || !entry->control_word)
        return std::nullopt;
    // An event must be alone on its line: "drop" is accepted, "drop now" is not.
    if (entry->argument == FaultArgument::none)
        return words.size() == 1 ? std::optional<FaultChange>(FaultChange{entry->fault, std::monostate{}})
                                 : std::nullopt;
    // Unlike its start flag, a switch needs its word here, so "ignore-load" without on or off
    // gives none.
    if (words.size() != 2)
        return std::nullopt;
    if (const std::optional<FaultValue> value = read_argument(entry->argument, words[1]))
        return FaultChange{entry->fault, *value};
    return std::nullopt;
}

// Gives arguments that read_fault_flag turns back into the change. The value must hold the
// alternative that suits the fault; std::get throws for a switch whose value is no bool.
QStringList fault_flag_arguments(const FaultChange& change)
{
    const FaultEntry& entry = fault_entry(change.fault);
    if (!entry.start_flag)
        throw std::invalid_argument(std::string(entry.name) + " cannot be given at start");
    const QString flag = QStringLiteral("--") + QLatin1String(entry.name);
    // There is no flag for off. An empty list is enough because each switch in the table starts
    // off.
    if (entry.argument == FaultArgument::on_off)
        return std::get<bool>(change.value) ? QStringList{flag} : QStringList{};
    return {flag, argument_text(change.value)};
}

QString control_line(const FaultChange& change)
{
    const QString name = QLatin1String(fault_entry(change.fault).name);
    const QString argument = argument_text(change.value);
    // An event has no argument text and must be written without a trailing space, as in "drop"; a
    // fault with a value gives a line like "end ERROR".
    return argument.isEmpty() ? name : name + u' ' + argument;
}

QString fault_usage()
{
    QString text = QStringLiteral("faults, each a flag at start or a line appended to the --control FILE:\n");
    for (const FaultEntry& entry : table) {
        QStringList forms;
        if (entry.start_flag)
            forms << flag_syntax(entry);
        // A row shows only the forms it allows: both for wake-delay, the flag alone for kind, the
        // control line alone for drop.
        if (entry.control_word)
            forms << line_syntax(entry);
        text += QStringLiteral("  ") + forms.join(QStringLiteral(", ")) + u'\n';
        text += wrapped(QLatin1String(entry.help), QStringLiteral("      "));
    }
    return text;
}

QString fault_table_markdown()
{
    QString text = QStringLiteral("| start flag | control line | what the TV does |\n|---|---|---|\n");
    for (const FaultEntry& entry : table) {
        const QString name = QLatin1String(entry.name);
        const QStringList words = argument_words(entry.argument);
        // A fault without a start flag leaves its cell empty, and a switch passes no words, so its
        // flag is not shown with on or off.
        const QString flag = !entry.start_flag ? QString()
                             : entry.argument == FaultArgument::on_off
                                 ? markdown_syntax(QStringLiteral("--") + name, {})
                                 : markdown_syntax(QStringLiteral("--") + name, words);
        const QString line = entry.control_word ? markdown_syntax(name, words) : QString();
        // The three-argument arg() fills all places in one pass, so a percent sign and digit
        // inside a help text would not be replaced.
        text += QStringLiteral("| %1 | %2 | %3 |\n").arg(flag, line, QLatin1String(entry.help));
    }
    return text;
}

}  // namespace reelhome::sim
