// Starts a conversion of argv[1] and waits in it; the orphan test kills this
// process with SIGKILL while it waits.
#include "transcoder/hls_transcoder.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    reelhome::HLSTranscoder transcoder;
    try {
        transcoder.start(QString::fromLocal8Bit(argv[1]), reelhome::Seconds(0), std::chrono::seconds(120));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
