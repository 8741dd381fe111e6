/*
 * Builds the shared core behind the handles and supplies a platform without windows, whose data
 * folder is the one it was given.
 */
#include "app_context/app_handle.hpp"

namespace ventrel_lib::app_context {

// Each call creates a new core with its own empty state and bus; copying an existing handle shares
// its core.
AppHandle::AppHandle(std::shared_ptr<AppPlatform> platform)
    : core_(std::make_shared<Core>(std::move(platform))) {}

namespace {
class HeadlessPlatform final : public AppPlatform {
public:
    explicit HeadlessPlatform(std::filesystem::path directory) : directory_(std::move(directory)) {}
    Result<std::filesystem::path> application_data_directory() const override { return directory_; }
    std::shared_ptr<AppWindow> window(std::string_view) const override { return nullptr; }
    void emit_to_page(std::string, nlohmann::json) override {}

private:
    std::filesystem::path directory_;
};
}  // namespace

std::shared_ptr<AppPlatform> headless_platform(std::filesystem::path data_directory) {
    return std::make_shared<HeadlessPlatform>(std::move(data_directory));
}

}  // namespace ventrel_lib::app_context
