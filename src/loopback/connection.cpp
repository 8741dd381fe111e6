#include "loopback/connection.hpp"

#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <vector>

#include <boost/asio/redirect_error.hpp>

#include "loopback/cross_origin.hpp"
#include "loopback/loopback_constants.hpp"
#include "loopback/replies.hpp"
#include "loopback/reply_sending.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::loopback {

namespace {

namespace asio = runtime::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::string_view BODY_TOO_LARGE = "requête trop volumineuse";

// Ce que la connexion a lu d'une requête : l'en-tête et, pour une route qui le veut, le corps.
struct ReadRequest {
    bhttp::request_parser<bhttp::empty_body> header_parser;
    std::optional<bhttp::request_parser<bhttp::string_body>> body_parser;

    const RequestHeader& header() const {
        if (body_parser) return body_parser->get();
        return header_parser.get();
    }
    bool keep_alive() const { return body_parser ? body_parser->keep_alive() : header_parser.keep_alive(); }
    // Un corps resté sur la connexion interdit d'y lire la requête suivante.
    bool body_left_unread() const { return body_parser ? !body_parser->is_done() : !header_parser.is_done(); }
};

// Le corps jusqu'à la limite de la route ; au-delà, 413 sans appeler le gestionnaire.
runtime::Task<std::optional<Response>> read_body(tcp::socket& socket, beast::flat_buffer& buffer, ReadRequest& read,
                                                 std::uint64_t limit_bytes) {
    if (read.header_parser.is_done()) co_return std::nullopt;
    const auto declared = read.header_parser.content_length();
    if (declared && *declared > limit_bytes) co_return plain_text_reply(HttpStatus::payload_too_large, BODY_TOO_LARGE);
    read.body_parser.emplace(std::move(read.header_parser));
    read.body_parser->body_limit(limit_bytes);
    // Beast lit au plus la place libre du tampon, que l'analyseur vide à chaque morceau : laissé à
    // ses 512 octets de l'en-tête, un PDF de 20 Mo coûtait 40 000 lectures (une demi-seconde).
    buffer.reserve(BODY_READ_BUFFER_BYTES);
    error_code error;
    // Un client qui attend l'accord avant d'envoyer son corps (curl au-delà de 1 Mo) le reçoit
    // tout de suite, au lieu d'envoyer de lui-même après une seconde d'attente.
    if (beast::iequals(read.body_parser->get()[bhttp::field::expect], "100-continue")) {
        static constexpr std::string_view CONTINUE = "HTTP/1.1 100 Continue\r\n\r\n";
        co_await asio::async_write(socket, asio::buffer(CONTINUE), asio::redirect_error(asio::use_awaitable, error));
        if (error) co_return plain_text_reply(HttpStatus::bad_request, "corps de requête illisible");
    }
    co_await bhttp::async_read(socket, buffer, *read.body_parser, asio::redirect_error(asio::use_awaitable, error));
    if (error == bhttp::error::body_limit) co_return plain_text_reply(HttpStatus::payload_too_large, BODY_TOO_LARGE);
    if (error) co_return plain_text_reply(HttpStatus::bad_request, "corps de requête illisible");
    co_return std::nullopt;
}

// Un refus rendu avant la fin du corps (413, méthode refusée d'un POST) : le client écrit encore.
// Fermer aussitôt, données non lues en attente, ferait partir un RST, et le client qui écrit perd
// la réponse (la page voit un échec réseau au lieu du 413). On ferme notre sens, puis le reste est
// lu et jeté jusqu'à la fin du client, borné en octets.
runtime::Task<void> discard_until_client_closes(tcp::socket& socket) {
    error_code error;
    socket.shutdown(tcp::socket::shutdown_send, error);
    std::vector<char> sink(DISCARD_PIECE_BYTES);
    std::uint64_t discarded = 0;
    while (!error && discarded < UNREAD_BODY_DISCARD_LIMIT_BYTES) {
        discarded += co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, error));
    }
}

// Aucune exception ne sort d'une route : une faute devient un 500.
runtime::Task<Response> run_handler(const Handler& handler, const RouteRequest& request) {
    try {
        co_return co_await handler(request);
    } catch (const std::exception& e) {
        std::cerr << LOOPBACK_LOG_TAG << " faute dans " << request.path << " : " << e.what() << std::endl;
    } catch (...) {
        std::cerr << LOOPBACK_LOG_TAG << " faute dans " << request.path << std::endl;
    }
    co_return plain_text_reply(HttpStatus::internal_server_error, "erreur interne");
}

runtime::Task<Response> run_route(tcp::socket& socket, beast::flat_buffer& buffer, ReadRequest& read,
                                  MatchedRoute& matched) {
    if (matched.route->body_limit_bytes) {
        if (auto refusal = co_await read_body(socket, buffer, read, *matched.route->body_limit_bytes)) {
            co_return std::move(*refusal);
        }
    }
    const RequestHeader& header = read.header();
    const RequestTarget target = split_target(header.target());
    RouteRequest request{header, target.path, target.raw_query, std::move(matched.captures), std::move(matched.numbers),
                         {}};
    if (read.body_parser) request.body = std::move(read.body_parser->get().body());
    co_return co_await run_handler(*matched.handler, request);
}

runtime::Task<Response> answer(tcp::socket& socket, beast::flat_buffer& buffer, ReadRequest& read,
                               const Router& router) {
    Routing routing = router.route(read.header());
    if (auto* immediate = std::get_if<Response>(&routing)) co_return std::move(*immediate);
    Response response = co_await run_route(socket, buffer, read, std::get<MatchedRoute>(routing));
    // Passée la garde, les erreurs des routes (413, 500, celles des gestionnaires) aussi.
    open_to_other_origins(response);
    co_return response;
}

// Même statut et mêmes en-têtes que GET pour HEAD, Content-Length compris, sans le corps.
void finish(Response& response, const RequestHeader& header, bool keep_alive) {
    response.version(header.version());
    response.keep_alive(keep_alive);
    // Une longueur juste, posée par la route, garde sa place dans l'ordre des en-têtes.
    if (response[bhttp::field::content_length] != std::to_string(ReplyBody::size(response.body()))) {
        response.prepare_payload();
    }
    // Une réponse 204 ou 304 ne porte pas de Content-Length.
    if (response.result() == HttpStatus::no_content || response.result() == HttpStatus::not_modified) {
        response.erase(bhttp::field::content_length);
    }
    // Le Content-Length reste celui du corps retiré.
    if (header.method() == Method::head) response.body() = std::string();
}

}  // namespace

runtime::Task<void> serve_connection(tcp::socket socket, std::shared_ptr<const Router> router) {
    error_code error;
    socket.set_option(tcp::no_delay(true), error);
    // Les corps tirés d'un fichier sont écrits hors d'Asio (send_reply) : la connexion doit l'être.
    socket.native_non_blocking(true, error);
    beast::flat_buffer buffer;
    for (;;) {
        ReadRequest read;
        read.header_parser.header_limit(REQUEST_HEADER_LIMIT_BYTES);
        // Pas de limite à la lecture de l'en-tête : chaque route fixe la sienne (boost::none y
        // vaudrait zéro dans Beast 1.74).
        read.header_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        co_await bhttp::async_read_header(socket, buffer, read.header_parser,
                                          asio::redirect_error(asio::use_awaitable, error));
        if (error == bhttp::error::end_of_stream || error == asio::error::eof ||
            error == asio::error::connection_reset || error == asio::error::operation_aborted) {
            break;
        }
        Response response;
        bool keep_alive = false;
        bool body_unread = false;
        if (error) {
            response = plain_text_reply(HttpStatus::bad_request, "requête HTTP invalide");
        } else {
            response = co_await answer(socket, buffer, read, *router);
            body_unread = read.body_left_unread();
            keep_alive = read.keep_alive() && !body_unread;
        }
        const RequestHeader fallback;
        finish(response, error ? fallback : read.header(), keep_alive);
        co_await send_reply(socket, response, error);
        if (!error && body_unread) {
            co_await discard_until_client_closes(socket);
            co_return;
        }
        if (error || !keep_alive) break;
    }
    socket.shutdown(tcp::socket::shutdown_send, error);
}

}  // namespace ventrel_lib::loopback
