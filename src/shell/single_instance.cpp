/*
 * Lets a later launch pass its arguments and working directory to the process already running for
 * the same user and data directory. Both sides derive the same abstract socket name in the
 * constructor. claim first tries to deliver its notice there, and starts listening only if nobody
 * answers. Incoming connections are then handled by the GLib main loop: on_incoming checks the
 * peer's user, reads one line of JSON and passes the parsed notice to the stored handler.
 */
#include "shell/single_instance.hpp"

#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <iostream>

#include <nlohmann/json.hpp>

namespace ventrel_lib::shell {

namespace {

// Taille maximale d'un avis : des arguments de ligne de commande, jamais plus.
constexpr gsize MAX_NOTICE_BYTES = 64 * 1024;

// An abstract name has no file on disk, so a crash leaves nothing to clean up. The length is part
// of the address, so client and listener must both build it here.
GSocketAddress* abstract_address(const std::string& name) {
    return g_unix_socket_address_new_with_type(name.c_str(), static_cast<gint>(name.size()),
                                               G_UNIX_SOCKET_ADDRESS_ABSTRACT);
}

// Un argument de la ligne de commande n'est pas forcément de l'UTF-8 : octets fautifs remplacés.
std::string notice_text(const LaunchNotice& notice) {
    // The indent of -1 keeps the JSON on one line, and line breaks inside arguments are escaped,
    // so the final newline is the only one and marks the end for the reader.
    return nlohmann::json{{"args", notice.args}, {"cwd", notice.cwd}}.dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace) +
           "\n";
}

// With exceptions turned off, bad JSON yields a discarded value that fails is_object. The contains
// test must come before value["args"], because indexing a const object by a missing key is
// undefined. Entries that are not strings are skipped: ["a", 3, "b"] gives a and b.
std::optional<LaunchNotice> parse_notice(const char* line) {
    const auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object() || !value.contains("args") || !value["args"].is_array()) return std::nullopt;
    LaunchNotice notice;
    for (const auto& arg : value["args"]) {
        if (arg.is_string()) notice.args.push_back(arg.get<std::string>());
    }
    // Avis d'un autre processus : un « cwd » d'un autre type est ignoré, jamais lu de force.
    if (const auto cwd = value.find("cwd"); cwd != value.end() && cwd->is_string()) notice.cwd = cwd->get<std::string>();
    return notice;
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& data_directory) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, data_directory.c_str(), -1);
    // The path is hashed as written, so two spellings of one directory give two names. Sixteen hex
    // digits keep the name to 42 bytes at most with a ten-digit uid, well within the 108 bytes of
    // a Linux socket path.
    socket_name_ = "fr.ventrel.app-" + std::to_string(getuid()) + "-" + std::string(digest, 16);
    g_free(digest);
}

SingleInstance::~SingleInstance() { release(); }

// True means that the whole notice was written to the socket, not that the other process has
// handled it. When nobody listens the connection is null and the result is false, which claim
// takes as leave to listen itself.
bool SingleInstance::hand_over(const LaunchNotice& notice) {
    GSocketClient* client = g_socket_client_new();
    GSocketAddress* address = abstract_address(socket_name_);
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    bool delivered = false;
    if (connection != nullptr) {
        const std::string text = notice_text(notice);
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        delivered = g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr) != FALSE;
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
    }
    g_object_unref(address);
    g_object_unref(client);
    return delivered;
}

// The handler is stored only when the first delivery fails.
SingleInstance::Outcome SingleInstance::claim(const LaunchNotice& own_launch, NoticeHandler on_notice) {
    if (hand_over(own_launch)) return Outcome::HandedOver;

    on_notice_ = std::move(on_notice);
    service_ = g_socket_service_new();
    GSocketAddress* address = abstract_address(socket_name_);
    GError* error = nullptr;
    const gboolean listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address,
                                                            G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                                            nullptr, nullptr, &error);
    g_object_unref(address);
    if (!listening) {
        // Une autre copie a pu naître entre-temps : lui remettre l'avis.
        const bool in_use = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE);
        // The message is copied, and the error code tested, before g_clear_error frees them.
        const std::string message = error != nullptr ? error->message : "erreur inconnue";
        g_clear_error(&error);
        // Resetting service_ to null makes a later release, including the destructor's, do
        // nothing.
        g_clear_object(&service_);
        if (in_use && hand_over(own_launch)) return Outcome::HandedOver;
        std::cerr << "[single instance] écoute des lancements suivants impossible: " << message << std::endl;
        return Outcome::AloneNotListening;
    }
    // The object is passed as a bare pointer, so it must stay at the same address while the
    // service runs.
    g_signal_connect(service_, "incoming", G_CALLBACK(on_incoming), this);
    g_socket_service_start(service_);
    return Outcome::Primary;
}

// Can be called repeatedly: the first call leaves service_ null. Closing the listener explicitly
// gives up the socket name without waiting for the last reference to go.
void SingleInstance::release() {
    if (service_ == nullptr) return;
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_clear_object(&service_);
}

namespace {
// La prise abstraite n'a pas de droits d'accès : seul un processus du même utilisateur est écouté.
bool peer_is_same_user(GSocketConnection* connection) {
    GCredentials* credentials = g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
    if (credentials == nullptr) return false;
    // On error this returns -1 cast to uid_t, which does not match getuid, so an unknown peer is
    // refused just like one without credentials.
    const uid_t peer = g_credentials_get_unix_user(credentials, nullptr);
    g_object_unref(credentials);
    return peer == getuid();
}
}  // namespace

gboolean SingleInstance::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
    auto* instance = static_cast<SingleInstance*>(self);
    if (!peer_is_same_user(connection)) return TRUE;
    GDataInputStream* in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
    // The signal only lends the connection; this reference keeps it open until the read callback
    // has finished.
    g_object_ref(connection);
    // Lecture asynchrone de la ligne : le fil principal ne bloque jamais sur un pair lent.
    struct Reading {
        SingleInstance* instance;
        GSocketConnection* connection;
    };
    g_data_input_stream_read_line_async(
        in, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* reading = static_cast<Reading*>(data);
            gsize length = 0;
            gchar* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
            // A null line means a read error or a peer that closed without sending anything. The
            // length excludes the newline, so 65536 bytes still pass and 65537 are dropped.
            if (line != nullptr && length <= MAX_NOTICE_BYTES && reading->instance->on_notice_) {
                if (auto notice = parse_notice(line)) reading->instance->on_notice_(std::move(*notice));
            }
            g_free(line);
            // Reached whatever the line held: it releases the reference taken in on_incoming, then
            // the data stream and the Reading created there.
            g_io_stream_close(G_IO_STREAM(reading->connection), nullptr, nullptr);
            g_object_unref(reading->connection);
            g_object_unref(source);
            delete reading;
        },
        new Reading{instance, connection});
    return TRUE;
}

}  // namespace ventrel_lib::shell
