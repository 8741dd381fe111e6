#include "loopback/reply_sending.hpp"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include <boost/asio/redirect_error.hpp>

namespace ventrel_lib::loopback {

namespace {

namespace asio = runtime::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Une part par appel : la connexion reprend la main entre deux, même pour une archive entière.
constexpr std::size_t SENDFILE_STEP_BYTES = std::size_t{1} << 20;

// Après une écriture refusée (-1) : attendre que la connexion accepte de nouveau, reprendre après
// une interruption, ou dire l'échec dans `error`.
runtime::Task<void> after_refused_write(tcp::socket& socket, int refusal, error_code& error) {
    if (refusal == EAGAIN || refusal == EWOULDBLOCK) {
        co_await socket.async_wait(tcp::socket::wait_write, asio::redirect_error(asio::use_awaitable, error));
    } else if (refusal != EINTR) {
        error = {refusal, boost::system::system_category()};
    }
}

// L'en-tête seul, tiré du sérialiseur ; MSG_MORE le garde pour le segment du corps qui suit.
std::string header_text(bhttp::response_serializer<ReplyBody>& serializer, error_code& error) {
    std::string text;
    serializer.split(true);
    while (!error && !serializer.is_header_done()) {
        serializer.next(error, [&](error_code&, const auto& buffers) {
            for (const auto& buffer : beast::buffers_range_ref(buffers)) {
                text.append(static_cast<const char*>(buffer.data()), buffer.size());
            }
            serializer.consume(asio::buffer_size(buffers));
        });
    }
    return text;
}

runtime::Task<void> send_text(tcp::socket& socket, std::string_view text, int flags, error_code& error) {
    while (!text.empty()) {
        const ssize_t sent = ::send(socket.native_handle(), text.data(), text.size(), flags | MSG_NOSIGNAL);
        if (sent >= 0) {
            text.remove_prefix(static_cast<std::size_t>(sent));
        } else {
            // errno lu tout de suite : la création de la coroutine pourrait le changer.
            const int refusal = errno;
            co_await after_refused_write(socket, refusal, error);
            if (error) co_return;
        }
    }
}

runtime::Task<void> send_slice(tcp::socket& socket, FileSlice& slice, error_code& error) {
    std::uint64_t remaining = slice.length;
    // Avec une position donnée, sendfile avance celle-ci et laisse celle du fichier partagé.
    auto offset = static_cast<off_t>(slice.offset);
    while (remaining > 0) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, SENDFILE_STEP_BYTES));
        const ssize_t sent = ::sendfile(socket.native_handle(), slice.file->get(), &offset, step);
        if (sent > 0) {
            remaining -= static_cast<std::uint64_t>(sent);
        } else if (sent == 0) {
            error = boost::system::errc::make_error_code(boost::system::errc::io_error);
            co_return;
        } else {
            // errno lu tout de suite : la création de la coroutine pourrait le changer.
            const int refusal = errno;
            co_await after_refused_write(socket, refusal, error);
            if (error) co_return;
        }
    }
}

}  // namespace

runtime::Task<void> send_reply(tcp::socket& socket, Response& response, error_code& error) {
    auto* slice = std::get_if<FileSlice>(&response.body());
    if (slice == nullptr || slice->length == 0) {
        co_await bhttp::async_write(socket, response, asio::redirect_error(asio::use_awaitable, error));
        co_return;
    }
    bhttp::response_serializer<ReplyBody> serializer(response);
    const std::string header = header_text(serializer, error);
    if (error) co_return;
    co_await send_text(socket, header, MSG_MORE, error);
    if (error) co_return;
    co_await send_slice(socket, *slice, error);
}

}  // namespace ventrel_lib::loopback
