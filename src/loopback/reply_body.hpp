#pragma once

// Corps des réponses de la boucle locale : un texte en mémoire, une part d'un contenu partagé, ou
// une part d'un fichier ouvert, jamais tenue entière en mémoire. La connexion envoie une part par sendfile (reply_sending.hpp) ;
// écrite par le sérialiseur de Beast, elle est lue morceau par morceau (au plus
// FILE_PIECES_PER_WRITE morceaux à la fois).

// Asio avant Beast : voir runtime/asio.hpp.
#include "runtime/asio.hpp"

#include <memory>
#include <cstdint>
#include <string>
#include <variant>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/optional.hpp>

#include "common/file_descriptor.hpp"
#include "loopback/loopback_constants.hpp"

namespace ventrel_lib::loopback {

// `length` octets à partir de `offset`. Lu à une position donnée, jamais à celle du fichier : le
// descripteur peut servir plusieurs réponses à la fois.
struct FileSlice {
    std::shared_ptr<const FileDescriptor> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// `length` octets à partir de `offset` d'un contenu partagé en mémoire (un petit fichier gardé) :
// l'en-tête et le corps partent dans une seule écriture, sans copie par réponse.
struct MemorySlice {
    std::shared_ptr<const std::string> bytes;
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct ReplyBody {
    using value_type = std::variant<std::string, FileSlice, MemorySlice>;

    static std::uint64_t size(const value_type& body);

    class writer {
    public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

        void init(boost::beast::error_code& error) { error = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& error);

    private:
        boost::optional<std::pair<const_buffers_type, bool>> next_pieces(const FileSlice& slice,
                                                                         boost::beast::error_code& error);

        const value_type& body_;
        std::uint64_t sent_ = 0;
        // Pris au premier morceau seulement, sans remise à zéro : un corps texte n'en a pas besoin.
        std::unique_ptr<char[]> pieces_;
    };
};

}  // namespace ventrel_lib::loopback
