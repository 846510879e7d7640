/*
 * Serves bodies held in memory over HTTP/1.0, one connection at a time, on a thread that lives as
 * long as the object. Tests fill _files and read _user_agents from their own thread while serve()
 * accepts and answer() handles one request, so both are touched only under _mutex; the two flags
 * are atomic instead.
 */
#include "support/test_file_server.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <istream>
#include <regex>

namespace reelhome::testing {

namespace asio = boost::asio;

// _thread must stay the last member declared: it starts at once and uses the acceptor, the mutex
// and the flags, which have to exist by then. Port 0 asks for a free port, which url() reads back.
TestFileServer::TestFileServer()
    : _acceptor(_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), _thread([this] { serve(); })
{
}

TestFileServer::~TestFileServer()
{
    // Set before the poke: otherwise the thread could take that connection for a client and wait
    // for a request that never comes, and join() would wait with it.
    _stopping = true;
    boost::system::error_code ignored;
    // Wake the blocking accept with one last connection.
    asio::ip::tcp::socket poke(_io);
    poke.connect(_acceptor.local_endpoint(), ignored);
    _thread.join();
}

void TestFileServer::add(const std::string& path, QByteArray body, std::string content_type)
{
    std::lock_guard lock(_mutex);
    _files[path] = {std::move(body), std::move(content_type)};
}

QString TestFileServer::url(const std::string& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(_acceptor.local_endpoint().port())
        .arg(QString::fromStdString(path));
}

void TestFileServer::serve()
{
    while (!_stopping) {
        asio::ip::tcp::socket socket(_io);
        boost::system::error_code ec;
        _acceptor.accept(socket, ec);
        if (ec || _stopping)
            continue;
        try {
            answer(socket);
        } catch (const std::exception&) {
            // The client went away mid-answer; the next one is served anyway.
        }
    }
}

std::set<QString> TestFileServer::user_agents() const
{
    std::lock_guard lock(_mutex);
    return _user_agents;
}

void TestFileServer::answer(asio::ip::tcp::socket& socket)
{
    asio::streambuf request;
    asio::read_until(socket, request, "\r\n\r\n");
    std::istream in(&request);
    std::string method, target, version, line, range;
    in >> method >> target >> version;
    std::getline(in, line);
    // getline removes only the "\n", so the blank line that ends the headers arrives as "\r".
    while (std::getline(in, line) && line != "\r") {
        // Only an open-ended range counts: "bytes=400-" gives 400, while "bytes=0-99" leaves range
        // empty and gets the whole body.
        static const std::regex range_header(R"(^[Rr]ange:\s*bytes=(\d+)-\s*\r?$)");
        static const std::regex user_agent_header(R"(^[Uu]ser-[Aa]gent:\s*(.*?)\s*\r?$)");
        std::smatch match;
        if (std::regex_match(line, match, range_header))
            range = match[1];
        if (std::regex_match(line, match, user_agent_header)) {
            std::lock_guard lock(_mutex);
            _user_agents.insert(QString::fromStdString(match[1]));
        }
    }

    std::string head;
    std::string body;
    {
        // The body is copied under the lock and sent after its release, so a slow client does not
        // hold up add().
        std::lock_guard lock(_mutex);
        auto file = _files.find(target);
        if (file == _files.end()) {
            head = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n";
        } else {
            const QByteArray& data = file->second.first;
            const std::size_t size = static_cast<std::size_t>(data.size());
            std::size_t from = range.empty() ? 0 : std::stoul(range);
            // Of 1000 bytes, offset 400 sends 600 as "400-999/1000", and offset 1000 gets the 416.
            // The size test lets an empty file requested without a range through to a 200.
            if (from >= size && size > 0) {
                head = "HTTP/1.0 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) + "\r\n";
            } else {
                body.assign(data.constData() + from, size - from);
                head = range.empty() ? "HTTP/1.0 200 OK\r\n"
                                     : "HTTP/1.0 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
                                           "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
                head += "Content-Type: " + file->second.second + "\r\nAccept-Ranges: bytes\r\n";
            }
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
    }
    if (_cors)
        head += "Access-Control-Allow-Origin: *\r\n";
    head += "Connection: close\r\n\r\n";
    asio::write(socket, asio::buffer(head));
    // A HEAD answer still names the length of the body it leaves out.
    if (method != "HEAD")
        asio::write(socket, asio::buffer(body));
    boost::system::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace reelhome::testing
