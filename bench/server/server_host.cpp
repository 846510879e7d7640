// Serves one file as the media route until SIGINT or SIGTERM, for run.sh to
// measure. Prints the port on the first line of its output. The program's
// own server answers only the TVs cast to, and at most 16 connections from
// each; the load tools all come from this machine, 32 at a time, so here
// everyone may ask and one address may hold every slot.
#include "server/content_link.h"
#include "server/media_http_server.h"
#include "server/served_content.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // every thread started later inherits this

    reelhome::ServedContent content;
    content.set_media_file(QString::fromLocal8Bit(argv[1]));
    auto link = std::make_shared<reelhome::ContentLink>(content);
    auto server = std::make_shared<reelhome::MediaHTTPServer>("0.0.0.0", 0, link);
    server->set_max_connections_per_peer(64);
    std::thread loop([&] { server->serve_forever(); });
    std::printf("%d\n", server->port());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    server->shutdown();
    server->server_close();
    loop.join();
    link->cut();
    return 0;
}
