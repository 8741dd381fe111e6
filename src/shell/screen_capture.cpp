/*
 * Turns what is on screen into straight RGBA pixels, four bytes each, by one of two routes.
 * make_screen_capture picks the route once, from the kind of GDK display. The X11 class opens its
 * own connection in each call, clips the requested area to the root window, reads it and converts
 * each pixel. The other class asks WebKit for a picture of the view on the main thread and waits
 * for the answer through a promise. Failures come back as a Result with a message.
 */
#include "shell/screen_capture.hpp"

#include <algorithm>
#include <bit>
#include <future>
#include <iostream>
#include <string>

#include "shell/shell_window.hpp"

// Après nos en-têtes : Xlib définit des macros (Status, Bool, None) qui heurteraient nos noms.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace ventrel_lib::shell {

namespace {

using app_context::CaptureRect;
using app_context::RgbaImage;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// XDestroyImage frees the pixel buffer together with the structure, so no pointer into image->data
// may outlive the handle.
struct ImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// La composante d'un pixel sous ce masque, ramenée sur 8 bits.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    // An empty mask must leave here: its trailing zero count is the full width of the type, and
    // shifting by that much is undefined.
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const unsigned long value = (pixel & mask) >> shift;
    // Wide components keep their top 8 bits: with 10 bits, 1023 >> 2 gives 255.
    if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
    // Narrow components are scaled so that their maximum reaches 255. With mask 0xf800, shift is
    // 11 and bits is 5, so 31 becomes 31 * 255 / 31 = 255 and 16 becomes 131.
    return static_cast<std::uint8_t>(value * 255 / ((1ul << bits) - 1));
}

// L'écran d'un serveur X11 : la fenêtre racine, en coordonnées globales.
class X11ScreenCapture final : public app_context::ScreenCapture {
public:
    explicit X11ScreenCapture(std::string display_name) : display_name_(std::move(display_name)) {}

    // Each screen is measured from its own origin at (0, 0), so when a point fits in several of
    // them the lowest number wins. A negative coordinate fits in none and ends in the failure.
    Result<int> screen_containing(std::int32_t x, std::int32_t y) override {
        auto display = open();
        if (!display) return display.failure();
        for (int screen = 0; screen < ScreenCount(display->get()); ++screen) {
            const int width = DisplayWidth(display->get(), screen);
            const int height = DisplayHeight(display->get(), screen);
            if (x >= 0 && y >= 0 && x < width && y < height) return screen;
        }
        return fail("aucun écran ne contient le point (" + std::to_string(x) + ", " + std::to_string(y) + ")");
    }

    Result<RgbaImage> capture_area(int screen, const CaptureRect& area) override {
        auto display = open();
        if (!display) return display.failure();
        Display* d = display->get();
        if (screen < 0 || screen >= ScreenCount(d)) return fail("écran introuvable");
        // Une fenêtre qui déborde de l'écran : seule sa partie visible se lit (XGetImage refuse
        // un rectangle hors de la racine).
        const std::int64_t left = std::max<std::int64_t>(area.x, 0);
        const std::int64_t top = std::max<std::int64_t>(area.y, 0);
        // The sum is made in 64 bits so that a large x plus width cannot wrap before the clipping.
        // An area at x = -50 with width 200 gives left = 0 and right = 150, hence an image 150
        // pixels wide, not 200: the result can be smaller than the request.
        const std::int64_t right = std::min<std::int64_t>(std::int64_t{area.x} + area.width, DisplayWidth(d, screen));
        const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{area.y} + area.height, DisplayHeight(d, screen));
        // An area wholly off the screen, or one of zero size, is a success with an empty image,
        // not a failure. It also keeps the unsigned conversions below from receiving a negative
        // difference.
        if (right <= left || bottom <= top) return RgbaImage{};
        const auto width = static_cast<unsigned>(right - left);
        const auto height = static_cast<unsigned>(bottom - top);
        std::unique_ptr<XImage, ImageDestroyer> image(XGetImage(d, RootWindow(d, screen), static_cast<int>(left),
                                                                static_cast<int>(top), width, height, AllPlanes, ZPixmap));
        if (!image) return fail("lecture de l'écran X11 refusée");
        RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
        // With this layout the bytes in memory are blue, green, red, unused, so they can be copied
        // without calling XGetPixel for each pixel. Pixel 0x00112233 is stored as 33 22 11 00 and
        // comes out as 11 22 33. All the conditions are needed: another mask or byte order would
        // swap the colours.
        const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                            image->blue_mask == 0xff && image->byte_order == LSBFirst;
        std::uint8_t* target = out.pixels.data();
        for (unsigned row = 0; row < height; ++row) {
            // Rows are found through bytes_per_line because X may pad them, so width * 4 is not a
            // valid step.
            const auto* line = reinterpret_cast<const std::uint8_t*>(image->data) +
                               std::size_t{row} * static_cast<std::size_t>(image->bytes_per_line);
            for (unsigned column = 0; column < width; ++column, target += 4) {
                if (direct) {
                    const std::uint8_t* source = line + std::size_t{column} * 4;
                    target[0] = source[2];
                    target[1] = source[1];
                    target[2] = source[0];
                } else {
                    const unsigned long pixel = XGetPixel(image.get(), static_cast<int>(column), static_cast<int>(row));
                    target[0] = channel(pixel, image->red_mask);
                    target[1] = channel(pixel, image->green_mask);
                    target[2] = channel(pixel, image->blue_mask);
                }
                // The fourth byte read from the root window is not an opacity, so the output is
                // made fully opaque.
                target[3] = 255;
            }
        }
        return out;
    }

private:
    Result<DisplayHandle> open() const {
        DisplayHandle display(XOpenDisplay(display_name_.c_str()));
        if (!display) return fail("affichage X11 injoignable: " + display_name_);
        return display;
    }

    std::string display_name_;
};

// Sous Wayland : l'image de la partie visible de la vue web, faite par WebKit sur le fil principal.
class WebViewSnapshot final : public app_context::ScreenCapture {
public:
    explicit WebViewSnapshot(WebKitWebView* view) : view_(view) {}

    // Any point is accepted, and the number has no effect since capture_area ignores both its
    // arguments.
    Result<int> screen_containing(std::int32_t, std::int32_t) override { return 0; }

    // Must be called away from the main thread. There, the request would start at once, but the
    // wait below would block the very loop that has to deliver WebKit's answer, and the call would
    // end in the timeout.
    Result<RgbaImage> capture_area(int, const CaptureRect&) override {
        // The promise is shared because the wait can give up before WebKit answers: the late
        // callback then fills a promise nobody reads, instead of one that died with this call.
        auto answer = std::make_shared<std::promise<Result<RgbaImage>>>();
        auto future = answer->get_future();
        on_main_thread([view = view_, answer] {
            // The C callback carries a single pointer, so a heap copy of the shared pointer
            // travels through it. The callback puts it in a unique_ptr first, which frees it on
            // both the error and the success path.
            auto* boxed = new std::shared_ptr<std::promise<Result<RgbaImage>>>(answer);
            webkit_web_view_get_snapshot(
                view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                +[](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<std::shared_ptr<std::promise<Result<RgbaImage>>>> promise(
                        static_cast<std::shared_ptr<std::promise<Result<RgbaImage>>>*>(data));
                    GError* error = nullptr;
                    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
                    if (surface == nullptr) {
                        const std::string text = error != nullptr ? error->message : "image de la vue indisponible";
                        if (error != nullptr) g_error_free(error);
                        (*promise)->set_value(fail(text));
                        return;
                    }
                    (*promise)->set_value(from_surface(surface));
                    // The finish call hands over ownership of the surface; it is released only
                    // once from_surface has copied its pixels.
                    cairo_surface_destroy(surface);
                },
                boxed);
        });
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return fail("image de la vue web sans réponse");
        }
        return future.get();
    }

private:
    // ARGB32 prémultiplié de cairo (ordre des octets de la machine) vers RVBA droit.
    static Result<RgbaImage> from_surface(cairo_surface_t* surface) {
        // Pending drawing has to reach memory before the pixels are read directly.
        cairo_surface_flush(surface);
        if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
            cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24) {
            return fail("image de la vue dans un format inattendu");
        }
        // Both accepted formats use 32 bits per pixel, but RGB24 leaves the top byte undefined, so
        // it must not be read as alpha.
        const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
        const auto width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface));
        const auto height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface));
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        RgbaImage out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
        std::uint8_t* target = out.pixels.data();
        for (std::uint32_t row = 0; row < height; ++row) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(data + std::size_t{row} * static_cast<std::size_t>(stride));
            for (std::uint32_t column = 0; column < width; ++column, target += 4) {
                const std::uint32_t argb = line[column];
                const unsigned a = alpha ? (argb >> 24) & 0xff : 255;
                // Undoes the premultiplication, rounding to nearest: with a = 128, a stored 64
                // gives (64 * 255 + 64) / 128 = 128. Zero alpha would divide by zero and gives
                // black; the cap at 255 covers a component greater than its alpha, which would
                // otherwise wrap in 8 bits.
                const auto straight = [a](unsigned premultiplied) {
                    return static_cast<std::uint8_t>(a == 0 ? 0 : std::min(255u, (premultiplied * 255 + a / 2) / a));
                };
                target[0] = straight((argb >> 16) & 0xff);
                target[1] = straight((argb >> 8) & 0xff);
                target[2] = straight(argb & 0xff);
                target[3] = static_cast<std::uint8_t>(a);
            }
        }
        return out;
    }

    // Borrowed pointer, with no reference taken; it is used on the main thread only.
    WebKitWebView* view_;
};

}  // namespace

std::shared_ptr<app_context::ScreenCapture> make_screen_capture(WebKitWebView* view) {
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        // Passing on GDK's display name makes the separate connections reach the same server as
        // the window. The view is not used on this route.
        return std::make_shared<X11ScreenCapture>(gdk_display_get_name(display));
    }
    std::cerr << "[capture] hors X11 (Wayland) : la capture est l'image de la vue web, sans les bords de la fenêtre"
              << std::endl;
    return std::make_shared<WebViewSnapshot>(view);
}

}  // namespace ventrel_lib::shell
