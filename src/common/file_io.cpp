#include "common/file_io.hpp"

#include <fcntl.h>

#include <system_error>

#include "common/file_descriptor.hpp"

namespace ventrel_lib {

namespace {

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return success();
}

Status write_durably(const std::filesystem::path& path, std::string_view bytes) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.is_open()) return fail(system_error_text(errno));
    if (auto written = write_all(file.get(), bytes); !written) return written;
    if (::fsync(file.get()) != 0) return fail(system_error_text(errno));
    return file.close();
}

}  // namespace

bool regular_file_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return fail(system_error_text(errno));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(system_error_text(errno));
        }
        if (count == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

Status write_file_then_rename(const std::filesystem::path& temporary, const std::filesystem::path& target,
                              std::string_view bytes) {
    auto written = write_durably(temporary, bytes);
    std::error_code error;
    if (written) {
        std::filesystem::rename(temporary, target, error);
        if (!error) return success();
        written = fail(error.message());
    }
    std::filesystem::remove(temporary, error);
    return written;
}

}  // namespace ventrel_lib
