/*
 * Sends hand-built HTTP/1.1 requests to a local port and gathers the replies. raw_text turns a
 * request into bytes, send_on_one_connection writes them and lets Beast parse each answer, and
 * send_request is the case of a single request. Every exchange runs on a private io_context, so
 * the calling thread blocks until it ends or its time limit passes.
 */
#include "support/loopback_client.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "runtime/asio.hpp"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace ventrel_test {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// The cast matters: tolower is undefined for a negative char.
std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Headers go out in the given order, unchecked. With a body "abc" and only a Host header,
// "Content-Length: 3" is added; a framing header in any letter case prevents that.
std::string raw_text(const TestRequest& request) {
    std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
    bool framed = false;
    for (const auto& [name, value] : request.headers) {
        text += name + ": " + value + "\r\n";
        framed = framed || lower(name) == "content-length" || lower(name) == "transfer-encoding";
    }
    if (!request.body.empty() && !framed) text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    return text + "\r\n" + request.body;
}

}  // namespace

// The comparison is exact and the stored names are lowercase, so the name asked for must be
// lowercase too.
std::string TestReply::header(const std::string& lower_name) const {
    for (const auto& [name, value] : headers) {
        if (name == lower_name) return value;
    }
    return {};
}

// Tells a header with an empty value from a missing one, which header() cannot do.
bool TestReply::has_header(const std::string& lower_name) const {
    for (const auto& entry : headers) {
        if (entry.first == lower_name) return true;
    }
    return false;
}

std::vector<TestReply> send_on_one_connection(std::uint16_t port, const std::vector<TestRequest>& requests) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    std::vector<TestReply> replies;
    beast::error_code error;
    stream.expires_after(REPLY_LIMIT);
    stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                         [&](beast::error_code e) { error = e; });
    io.run();
    if (error) {
        ADD_FAILURE() << "connexion au serveur local : " << error.message();
        return replies;
    }
    // Shared by all the requests: a read may take in bytes past the current reply, and the next
    // one must start from them.
    beast::flat_buffer buffer;
    for (const TestRequest& request : requests) {
        const std::string text = raw_text(request);
        // A parser reads a single message, hence a new one for each request.
        bhttp::response_parser<bhttp::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        // A reply to HEAD may announce a length but has no body; without this the parser would
        // wait for bytes that never come.
        parser.skip(request.method == "HEAD");
        // Once run() has returned for lack of work, the context must be restarted before it can
        // run again.
        io.restart();
        stream.expires_after(REPLY_LIMIT);
        // The read starts only if the write succeeded, so error keeps whichever step failed. text
        // and parser outlive both, because run() returns within this iteration.
        asio::async_write(stream, asio::buffer(text), [&](beast::error_code e, std::size_t) {
            error = e;
            if (!e) bhttp::async_read(stream, buffer, parser, [&](beast::error_code r, std::size_t) { error = r; });
        });
        io.run();
        if (error) {
            ADD_FAILURE() << request.method << " " << request.target << " : " << error.message();
            return replies;
        }
        const auto& message = parser.get();
        TestReply reply;
        reply.status = message.result_int();
        for (const auto& field : message)
            reply.headers.emplace_back(lower(std::string(field.name_string())), field.value());
        reply.body = message.body();
        reply.connection_kept = message.keep_alive();
        replies.push_back(std::move(reply));
        // The remaining requests are not sent, so there may be fewer replies than requests.
        if (!replies.back().connection_kept) break;
    }
    return replies;
}

TestReply send_request(std::uint16_t port, const TestRequest& request) {
    auto replies = send_on_one_connection(port, {request});
    // After a transport failure the caller gets a default reply, with status 0.
    return replies.empty() ? TestReply{} : std::move(replies.front());
}

}  // namespace ventrel_test
