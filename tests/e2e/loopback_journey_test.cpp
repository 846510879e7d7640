// A whole cast through the real window without a private network: one
// simulated TV listening on the loopback address, listed by a fixed
// receiver list instead of mDNS, so the journey needs no root.
#include "../private_user_folders.h"
#include "app/main_window_test_access.h"
#include "cast/fixed_receiver_platform.h"
#include "server/local_media_server.h"
#include "support/journey_support.h"
#include "support/movie_maker.h"
#include "support/simulated_tv.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

using namespace reelhome;
using namespace reelhome::testing;
using namespace std::chrono_literals;

namespace {

// What another machine on the network gets when it asks the window's
// server for the movie: the bytes it received, or none.
std::string fetched_by_a_stranger(int port)
{
    // Plain sockets let the caller choose its source address, which is what makes it a stranger to
    // the server. An empty result covers a failed bind or connect, a connection closed without a
    // byte, and five seconds of silence.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.3", &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string received;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        // Under HTTP/1.0 the end of the connection marks the end of a reply, so the loop below can
        // read until the server closes.
        const std::string ask = "GET /media HTTP/1.0\r\n\r\n";
        (void)::send(socket, ask.data(), ask.size(), MSG_NOSIGNAL);
        char piece[4096];
        pollfd readable{socket, POLLIN, 0};
        // The 5000 ms apply to each wait, not to the whole reply. A timeout gives 0 and an error
        // -1, and both end the loop.
        while (::poll(&readable, 1, 5000) > 0) {
            // 0 means that the other side closed and -1 an error; otherwise got is the number of
            // valid bytes, as piece has no terminator.
            const ssize_t got = ::recv(socket, piece, sizeof piece, 0);
            if (got <= 0)
                break;
            received.append(piece, static_cast<std::size_t>(got));
        }
    }
    ::close(socket);
    return received;
}

}  // namespace

TEST(LoopbackJourney, CastsAShortMovieToATvOnLoopbackAndShowsItPlaying)
{
    // Declared before the TV and the window, so it is destroyed after them and the movie exists as
    // long as they do.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString movie = scratch.filePath(QStringLiteral("loopback.mp4"));
    MovieMaker maker;
    MovieRecipe recipe;
    recipe.seconds = 5;
    maker.start(movie, recipe);
    maker.wait_all();

    SimulatedTv tv({.name = QStringLiteral("Loopback TV"), .loopback = true});

    MainWindow::StartupOptions options;
    options.cast_platform = std::make_shared<FixedReceiverPlatform>(std::vector{tv.receiver()});
    MainWindow window(options);
    // The TV has to be listed and current in the combo box before the cast below can go to it.
    ASSERT_TRUE(wait_until([&] {
        return test_access(window).device_combo()->currentText() == QString::fromUtf8("Loopback TV \u2014 Chromecast");
    })) << test_access(window).device_combo()->currentText().toStdString();

    test_access(window).set_movie(movie);
    test_access(window).cast_button()->click();
    // Waits for the common beginning of the playing texts, so a cast in the wrong mode fails at
    // the exact comparison below and not after 60 s.
    ASSERT_TRUE(wait_until(
        [&] { return test_access(window).status_label()->text().startsWith(QString::fromUtf8("Playing \u2014 ")); },
        60s))
        << test_access(window).status_label()->text().toStdString();
    EXPECT_EQ(test_access(window).status_label()->text(), QString::fromUtf8("Playing \u2014 Direct play"));
    EXPECT_EQ(test_access(window).play_button()->text(), QStringLiteral("Pause"));

    // With a single LOAD in the log, the one that last_load returns must come from this click.
    ASSERT_EQ(received(tv.log(), QStringLiteral("media"), QStringLiteral("LOAD")).size(), 1u);
    const std::optional<ReceivedLoad> load = last_load(tv.log());
    ASSERT_TRUE(load);
    EXPECT_EQ(load->content_id(),
              QStringLiteral("http://127.0.0.1:%1/media").arg(test_access(window.core()).media_server()->port()));
    // The TV really reached the window's server over loopback, for this LOAD.
    const auto fetch = tv.log().wait_for(SimLog::fetch(QStringLiteral("media"), load->content_id()), 10s, load->index);
    ASSERT_TRUE(fetch);
    // 206 is Partial Content: the TV asked for a byte range and the server honoured it.
    EXPECT_EQ(fetch->value(QStringLiteral("status")).toInt(), 206);

    // Only the TV reads the movie: not while it plays, nor after Stop.
    const int port = test_access(window.core()).media_server()->port();
    EXPECT_EQ(fetched_by_a_stranger(port), "");
    test_access(window).stop_button()->click();
    EXPECT_EQ(test_access(window).status_label()->text(), QStringLiteral("Stopped"));
    // Uses the port number saved before Stop, so the same address is asked again whatever became
    // of the server.
    EXPECT_EQ(fetched_by_a_stranger(port), "");

    window.close();
}

int main(int argc, char** argv)
{
    // Qt reads this variable when QApplication is built, so it must be set before that. A value
    // from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Comes before QApplication and the window, so that neither starts out with the user's real
    // folders.
    reelhome::testing::use_private_user_folders();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
