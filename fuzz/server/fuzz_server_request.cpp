// Raw request bytes → the response the server would send, through the same
// parsing and routing as a connection, over a small served tree: a movie,
// a subtitle and an HLS directory with a link pointing out of it, which
// must never be served.
#include "server/media_request_handler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// What the link inside the HLS directory leads to; no answer may carry it.
const std::string secret_text = "reelhome-fuzz-secret-outside-the-served-tree";
struct stat secret_info {};

const reelhome::ServedContent& served_tree()
{
    static reelhome::ServedContent* content = [] {
        static char pattern[] = "/tmp/reelhome-fuzz-server-XXXXXX";
        const fs::path root = ::mkdtemp(pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(pattern, ignored);
        });
        fs::create_directories(root / "hls" / "sub");
        std::ofstream(root / "movie.mp4") << std::string(1000, 'm');
        std::ofstream(root / "s.vtt") << "WEBVTT\n\n";
        std::ofstream(root / "hls" / "index.m3u8") << "#EXTM3U\n";
        std::ofstream(root / "hls" / "segment-000000.ts") << std::string(300, 't');
        std::ofstream(root / "hls" / "sub" / "x.bin") << "x";
        std::ofstream(root / "secret") << secret_text;
        fs::create_symlink(root / "secret", root / "hls" / "escape");
        if (::stat((root / "secret").c_str(), &secret_info) != 0)
            std::abort();
        auto* served = new reelhome::ServedContent;
        served->set_media_file(QString::fromStdString((root / "movie.mp4").string()));
        served->add_subtitle_file("tok", QString::fromStdString((root / "s.vtt").string()));
        served->set_hls_directory(QString::fromStdString((root / "hls").string()));
        return served;
    }();
    return *content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    try {
        const reelhome::HttpResponse response = reelhome::respond_to_request(raw, served_tree());
        const std::string head = reelhome::serialize_response_head(response, "Thu, 01 Jan 1970 00:00:00 GMT");
        if (head.rfind("HTTP/1.0 ", 0) != 0 || head.find("\r\n\r\n") != head.size() - 4)
            std::abort();
        if (response.file) {
            struct stat info {};
            if (::fstat(response.file->file.get(), &info) != 0 ||
                response.file->offset + response.file->length > static_cast<std::uint64_t>(info.st_size))
                std::abort();
            // Served through the link (or any other way out of the tree).
            if (info.st_dev == secret_info.st_dev && info.st_ino == secret_info.st_ino)
                std::abort();
        }
        if (response.body.find(secret_text) != std::string::npos)
            std::abort();
    } catch (const std::exception&) {
        // Paths the file system cannot take end the connection; that is allowed.
    }
    return 0;
}
