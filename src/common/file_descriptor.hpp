#pragma once

// Descripteur de fichier POSIX fermé à la sortie de portée, et texte des erreurs du système.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "common/result.hpp"

namespace ventrel_lib {

// « No such file or directory » : le texte du système pour ce numéro d'erreur.
inline std::string system_error_text(int code) { return std::error_code(code, std::system_category()).message(); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool is_open() const { return fd_ >= 0; }
    int get() const { return fd_; }

    // Fermeture dont l'échec compte (une écriture différée peut n'échouer qu'ici).
    Status close() {
        if (::close(std::exchange(fd_, -1)) != 0) return fail(system_error_text(errno));
        return success();
    }

private:
    int fd_;
};

}  // namespace ventrel_lib
