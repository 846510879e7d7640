// The simulator's one table of faults: the words its start flags and
// control lines are read in, which the test helpers write and the README
// lists.
#include "cast-receiver-sim/fault_table.h"
#include "cast-receiver-sim/usage_error.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <chrono>
#include <optional>

namespace reelhome::sim {
namespace {

using namespace std::chrono_literals;

bool same(const std::optional<FaultChange>& read, const FaultChange& expected)
{
    return read && read->fault == expected.fault && read->value == expected.value;
}

// What the helpers write is read back as meant; anything else is refused.
TEST(SimFaultTable, ReadsTheFlagsAndLinesItWritesAndNothingElse)
{
    struct Case {
        FaultChange change;
        const char* line;
        QStringList flags;  // none: not a start flag
    };
    const Case cases[] = {
        {{Fault::ignore_load, true}, "ignore-load on", {"--ignore-load"}},
        {{Fault::no_heartbeat, false}, "no-heartbeat off", {}},
        {{Fault::wake_delay, 1500ms}, "wake-delay 1.5", {"--wake-delay", "1.5"}},
        {{Fault::wake_delay, 0ms}, "wake-delay 0", {"--wake-delay", "0"}},
        {{Fault::decodes, DecoderSet::any}, "decodes any", {"--decodes", "any"}},
        {{Fault::end, IdleReason::interrupted}, "end INTERRUPTED", {}},
        {{Fault::close_app, {}}, "close-app", {}},
        {{Fault::drop, {}}, "drop", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(control_line(c.change), QLatin1String(c.line));
        EXPECT_TRUE(same(read_control_line(QString::fromLatin1(c.line)), c.change));
        if (!fault_entry(c.change.fault).start_flag) {
            EXPECT_THROW(fault_flag_arguments(c.change), std::invalid_argument);
            continue;
        }
        EXPECT_EQ(fault_flag_arguments(c.change), c.flags);
        if (c.flags.isEmpty())
            continue;  // a switch left off is the bare flag's absence
        qsizetype next = 1;
        const auto read = read_fault_flag(c.flags.first(), [&] { return c.flags.value(next++); });
        EXPECT_TRUE(same(read, c.change));
        EXPECT_EQ(next, c.flags.size()) << "the flag took the wrong number of values";
    }

    for (const char* line : {"ignore-load maybe", "ignore-load", "ignore-load on now", "wake-delay -1",
                             "wake-delay soon", "decodes all", "end LATER", "end", "drop now", "reboot"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(read_control_line(QString::fromLatin1(line)));
    }
    // Events have no start flag, and a flag begins with "--".
    for (const char* flag : {"--end", "--drop", "--reboot", "ignore-load"}) {
        SCOPED_TRACE(flag);
        EXPECT_FALSE(read_fault_flag(QString::fromLatin1(flag), [] { return QStringLiteral("FINISHED"); }));
    }
    const struct {
        const char* flag;
        const char* value;
        const char* message;
    } bad_values[] = {
        {"--wake-delay", "-2", "--wake-delay cannot be negative"},
        {"--wake-delay", "soon", "--wake-delay needs a number, not \"soon\""},
        {"--decodes", "all", "--decodes needs safe or any, not \"all\""},
    };
    for (const auto& bad : bad_values) {
        SCOPED_TRACE(bad.flag);
        try {
            read_fault_flag(QString::fromLatin1(bad.flag), [&] { return QString::fromLatin1(bad.value); });
            ADD_FAILURE() << "no usage error";
        } catch (const UsageError& error) {
            EXPECT_STREQ(error.what(), bad.message);
        }
    }
}

// The README carries the table as fault_table_markdown() writes it; after a
// change to the table, paste the text this test prints between the markers.
TEST(SimFaultTable, TheReadmeListsTheTable)
{
    QFile readme(QStringLiteral(REELHOME_SIM_README));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << REELHOME_SIM_README;
    const QString text = QString::fromUtf8(readme.readAll());
    const QString begin = QStringLiteral("<!-- fault table: written by fault_table_markdown() -->\n");
    const QString end = QStringLiteral("<!-- end of fault table -->");
    const qsizetype from = text.indexOf(begin);
    const qsizetype to = text.indexOf(end);
    ASSERT_GE(from, 0) << "no fault table marker in the README";
    ASSERT_GT(to, from) << "no end marker after the fault table";
    const QString listed = text.mid(from + begin.size(), to - from - begin.size());
    EXPECT_EQ(listed.toStdString(), fault_table_markdown().toStdString()) << "the README's fault table should read:\n"
                                                                          << fault_table_markdown().toStdString();
}

}  // namespace
}  // namespace reelhome::sim
