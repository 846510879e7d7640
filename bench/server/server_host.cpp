// Serves one file as the media route until SIGINT or SIGTERM, for run.sh to
// measure. Prints the port on the first line of its output.
#include "local_media_server.h"

#include <csignal>
#include <cstdio>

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

    reelhome::LocalMediaServer server;
    server.content().set_media_file(QString::fromLocal8Bit(argv[1]));
    server.start();
    std::printf("%d\n", server.port());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
    return 0;
}
