/*
 * Produces a PNG of the screen area under the main window and, for capture_screenshot, offers it
 * to the user for saving. The window's physical geometry becomes a logical rectangle, whose centre
 * selects the screen; the pixels are then checked and encoded. capture_main_window_png runs the
 * geometry query and the capture as two blocking jobs, one after the other, and is the shared
 * entry for both commands.
 */
#include "reports/window_capture.hpp"

#include <cmath>
#include <optional>

#include "app_context/save_dialog.hpp"
#include "common/png_encoding.hpp"
#include "reports/report_constants.hpp"

// Faux positif de GCC 12 : les trames de coroutine d'Asio viennent de son recycleur, qui les
// rend par le même chemin.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace ventrel_lib::reports {

using app_context::CaptureRect;
using app_context::RgbaImage;

Result<CaptureRect> logical_capture_rect(app_context::WindowGeometry& geometry) {
    auto scale = geometry.scale_factor();
    // A zero, negative or non-finite factor would give quotients that do not fit the integer casts
    // below. Only the scale has a fallback; an unreadable position or size ends the call.
    const double factor = scale && std::isfinite(*scale) && *scale > 0 ? *scale : 1.0;
    auto position = geometry.outer_position();
    if (!position) return position.failure();
    auto size = geometry.outer_size();
    if (!size) return size.failure();
    // With a factor of 1.5, x = -101 gives -67 and a width of 1921 gives 1280.
    return CaptureRect{static_cast<std::int32_t>(std::trunc(position->x / factor)),
                       static_cast<std::int32_t>(std::trunc(position->y / factor)),
                       static_cast<std::uint32_t>(std::trunc(size->width / factor)),
                       static_cast<std::uint32_t>(std::trunc(size->height / factor))};
}

Result<CaptureRect> window_capture_rect(const app_context::AppHandle& app) {
    auto window = app.window(MAIN_WINDOW_LABEL);
    if (!window) return fail("fenêtre introuvable");
    // The cast pointer is borrowed from `window`, so it must not outlive this function.
    auto* geometry = dynamic_cast<app_context::WindowGeometry*>(window.get());
    if (geometry == nullptr) return fail("géométrie de la fenêtre indisponible");
    return logical_capture_rect(*geometry);
}

Status check_capture_pixels(const RgbaImage& image) {
    const std::size_t count = image.pixels.size() / 4;
    if (count == 0) return fail("capture vide");
    std::size_t lit = 0;
    const std::uint8_t* pixel = image.pixels.data();
    for (std::size_t i = 0; i < count; ++i, pixel += 4) {
        if (pixel[0] > DARK_PIXEL_MAX || pixel[1] > DARK_PIXEL_MAX || pixel[2] > DARK_PIXEL_MAX) ++lit;
    }
    // Integer form of the 1 % threshold: out of 1000 pixels, 9 lit ones give 900 < 1000 and are
    // refused, 10 are accepted.
    if (lit * 100 < count) return fail(CAPTURE_DARK_MESSAGE);
    return success();
}

Result<std::string> capture_window_png(app_context::ScreenCapture& screens, const CaptureRect& area) {
    // The sum is done in 64 bits so that it cannot overflow. For x = -100 and a width of 801, the
    // centre is -100 + 400 = 300.
    const std::int64_t centre_x = std::int64_t{area.x} + area.width / 2;
    const std::int64_t centre_y = std::int64_t{area.y} + area.height / 2;
    auto screen = screens.screen_containing(static_cast<std::int32_t>(centre_x), static_cast<std::int32_t>(centre_y));
    if (!screen) return screen.failure();
    auto image = screens.capture_area(*screen, area);
    if (!image) return image.failure();
    if (auto checked = check_capture_pixels(*image); !checked) return checked.failure();
    // The encoder gets a bare pointer with a width and height, so the buffer must hold exactly
    // four bytes per pixel or it could read past the end.
    if (image->pixels.size() != std::size_t{image->width} * image->height * 4) return fail("capture vide");
    return encode_rgba_png(image->pixels.data(), image->width, image->height, "PNG");
}

runtime::Task<Result<std::string>> capture_main_window_png(app_context::AppHandle app) {
    // Lambdas nommées hors des expressions co_await (GCC 12 détruirait deux fois une temporaire).
    auto query = [app] { return window_capture_rect(app); };
    auto area = co_await runtime::run_blocking(std::move(query));
    if (!area) co_return area.failure();
    auto screens = app.state().get<app_context::ScreenCapture>();
    if (!screens) co_return fail("capture d'écran indisponible");
    // The job carries its own copies of `screens` and the rectangle, as it runs on another thread.
    auto capture = [screens, rect = *area] { return capture_window_png(*screens, rect); };
    auto png = co_await runtime::run_blocking(std::move(capture));
    co_return png;
}

runtime::Task<commands::CommandResult> capture_screenshot(commands::CommandContext context) {
    // Captured before the dialog opens, so the dialog cannot appear in the image, and a failed
    // capture opens none.
    auto png = co_await capture_main_window_png(context.app);
    if (!png) co_return fail_with(nlohmann::json(png.error()));
    // Demande nommée hors de l'expression co_await (GCC 12 détruirait deux fois une temporaire).
    app_context::SaveDialogRequest request{context.args.text("defaultName"), PNG_FILTER_NAME, PNG_EXTENSION};
    auto dialog = context.app.state().get<app_context::SaveDialog>();
    std::string bytes = std::move(png).value();
    std::string step = "écriture fichier";
    const auto saved = co_await app_context::save_through_dialog(std::move(dialog), std::move(request),
                                                                 std::move(bytes), std::move(step));
    if (!saved) co_return fail_with(nlohmann::json(saved.error()));
    // A success that holds no value answers false to the page instead of an error.
    co_return nlohmann::json(saved->has_value());
}

}  // namespace ventrel_lib::reports
