// Capture de la fenêtre principale : règle de l'image noire sur des images faites exprès,
// rectangle logique tiré de la géométrie physique, et « capture_screenshot » par le vrai
// répartiteur (écran et dialogue remplacés, écriture atomique réelle).

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app_context/app_handle.hpp"
#include "app_context/save_dialog.hpp"
#include "app_context/screen_capture.hpp"
#include "reports/report_constants.hpp"
#include "reports/window_capture.hpp"
#include "support/dispatch.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ventrel_lib;
using app_context::CaptureRect;
using app_context::RgbaImage;

// `lit` pixels (9, 0, 0) parmi `count`, les autres (8, 8, 8) à alpha plein.
RgbaImage image_with(std::size_t count, std::size_t lit) {
    // One row high, so `count` is both the width and the number of pixels. The two colours sit on
    // either side of the threshold: (9, 0, 0) passes it through a single channel although its sum,
    // 9, is below the 24 of (8, 8, 8). A rule that averaged the channels would therefore sort them
    // the wrong way round.
    RgbaImage image{static_cast<std::uint32_t>(count), 1, {}};
    for (std::size_t i = 0; i < count; ++i) {
        const bool on = i < lit;
        const std::uint8_t grey = on ? 0 : 8;
        image.pixels.insert(image.pixels.end(), {std::uint8_t(on ? 9 : 8), grey, grey, 255});
    }
    return image;
}

TEST(WindowCapture, FewerThanOnePercentOfLitPixelsIsADarkCapture) {
    struct Case {
        std::size_t count;
        std::size_t lit;
        bool accepted;
    };
    // The limit is inclusive and is not rounded: 10 of 1000 is exactly 1 % and passes, 9 of 1000
    // is 0.9 % and fails. The pair 1 of 199 catches an integer shortcut, since 199 / 100 truncates
    // to 1 and would let the single lit pixel through, while 1 × 100 is still less than 199.
    const Case cases[] = {{100, 1, true}, {100, 0, false}, {1000, 10, true}, {1000, 9, false}, {1, 1, true}, {199, 1, false},
                          {200, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lit) + "/" + std::to_string(c.count));
        const auto checked = reports::check_capture_pixels(image_with(c.count, c.lit));
        EXPECT_EQ(checked.ok(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(checked.error(), reports::CAPTURE_DARK_MESSAGE);
        }
    }
    // L'alpha ne compte pas : des pixels transparents mais clairs ne sont pas sombres.
    RgbaImage clear{2, 1, {200, 200, 200, 0, 0, 0, 0, 0}};
    EXPECT_TRUE(reports::check_capture_pixels(clear).ok());
    RgbaImage empty{};
    // With no pixels there is no proportion to compute, so the empty image has its own message,
    // distinct from the dark one.
    EXPECT_EQ(reports::check_capture_pixels(empty).error(), "capture vide");
    EXPECT_NE(std::string(reports::CAPTURE_DARK_MESSAGE).find("capture noire ou vide."), std::string::npos);
    EXPECT_EQ(std::string(reports::CAPTURE_DARK_MESSAGE).find("macOS"), std::string::npos);
}

// Built by position in the case tables below, so the order scale, position, size matters. An empty
// scale means a scale that cannot be read; position and size hold a Result so that a case can put
// a failure straight into them.
struct FakeGeometry {
    std::optional<double> scale;
    Result<app_context::PhysicalPosition> position = app_context::PhysicalPosition{};
    Result<app_context::PhysicalSize> size = app_context::PhysicalSize{};
};

// One object carries both interfaces: WindowPlatform hands it out as an AppWindow, while the
// rectangle test passes it directly to logical_capture_rect. The geometry is fixed at
// construction, so repeated reads agree with each other.
class FakeWindow final : public app_context::AppWindow, public app_context::WindowGeometry {
public:
    explicit FakeWindow(FakeGeometry geometry) : geometry_(std::move(geometry)) {}
    Status unminimize() override { return success(); }
    Status show() override { return success(); }
    Status focus() override { return success(); }
    Result<double> scale_factor() override {
        if (!geometry_.scale) return fail("échelle illisible");
        return *geometry_.scale;
    }
    Result<app_context::PhysicalPosition> outer_position() override { return geometry_.position; }
    Result<app_context::PhysicalSize> outer_size() override { return geometry_.size; }

private:
    FakeGeometry geometry_;
};

class WindowPlatform final : public app_context::AppPlatform {
public:
    explicit WindowPlatform(std::shared_ptr<app_context::AppWindow> window) : window_(std::move(window)) {}
    Result<fs::path> application_data_directory() const override { return fs::path("/nonexistent"); }
    // The window exists under the label "main" alone; another label gets a null pointer.
    std::shared_ptr<app_context::AppWindow> window(std::string_view label) const override {
        return label == "main" ? window_ : nullptr;
    }
    void emit_to_page(std::string, nlohmann::json) override {}

private:
    std::shared_ptr<app_context::AppWindow> window_;
};

// Un écran de 3000 × 2000 dont chaque pixel vaut (x, y, 128) ; note les demandes reçues.
class FakeScreen final : public app_context::ScreenCapture {
public:
    Result<int> screen_containing(std::int32_t x, std::int32_t y) override {
        // The point is kept so that a test can check which position was used to pick the screen;
        // the answer is screen 0 whatever the point.
        centre = {x, y};
        return 0;
    }
    Result<RgbaImage> capture_area(int, const CaptureRect& area) override {
        // Noted before the dark branch, so the requested area can be read back for black captures
        // too.
        asked = area;
        // The vector is filled with zeros, giving black pixels with zero alpha. Widening the width
        // to size_t first keeps the product from wrapping in 32 bits.
        if (dark) return RgbaImage{area.width, area.height, std::vector<std::uint8_t>(std::size_t{area.width} * area.height * 4)};
        RgbaImage image{area.width, area.height, {}};
        for (std::uint32_t y = 0; y < area.height; ++y) {
            for (std::uint32_t x = 0; x < area.width; ++x) {
                // Coordinates count from the corner of the requested area, not of the screen, and
                // keep their low 8 bits only: column 300 is written as 44. Comparisons by exact
                // value are simplest below 256.
                image.pixels.insert(image.pixels.end(), {std::uint8_t(x), std::uint8_t(y), 128, 255});
            }
        }
        return image;
    }
    bool dark = false;
    // Both records stay empty until the matching call is made, which tells "not asked" apart from
    // a request at (0, 0).
    std::optional<std::pair<std::int32_t, std::int32_t>> centre;
    std::optional<CaptureRect> asked;
};

TEST(WindowCapture, TheLogicalRectangleDividesThePhysicalFrameByTheScale) {
    struct Case {
        const char* label;
        FakeGeometry geometry;
        Result<CaptureRect> expected;
    };
    // Scale 2 turns (200, 100, 2800, 1800) into (100, 50, 1400, 900), and an unreadable scale
    // counts as 1 instead of failing. At 1.5, -301 gives -200.67 and must become -200, where
    // rounding down would give -201; 1001 gives 667.33, hence 667. A missing position or size,
    // unlike a missing scale, stops the computation and its message comes through unchanged.
    const Case cases[] = {
        {"échelle 2", {2.0, app_context::PhysicalPosition{200, 100}, app_context::PhysicalSize{2800, 1800}},
         CaptureRect{100, 50, 1400, 900}},
        {"échelle illisible", {std::nullopt, app_context::PhysicalPosition{200, 100}, app_context::PhysicalSize{2800, 1800}},
         CaptureRect{200, 100, 2800, 1800}},
        {"tronqué vers zéro", {1.5, app_context::PhysicalPosition{-301, 301}, app_context::PhysicalSize{1001, 1001}},
         CaptureRect{-200, 200, 667, 667}},
        {"position absente", {1.0, fail("position inconnue"), app_context::PhysicalSize{10, 10}}, fail("position inconnue")},
        {"taille absente", {1.0, app_context::PhysicalPosition{0, 0}, fail("taille inconnue")}, fail("taille inconnue")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeWindow window(c.geometry);
        const auto rect = reports::logical_capture_rect(window);
        // Fatal on purpose: the branches below read the value or the error of both results, which
        // is meaningful only if they ended the same way.
        ASSERT_EQ(rect.ok(), c.expected.ok());
        if (rect.ok()) {
            EXPECT_EQ(*rect, *c.expected);
        } else {
            EXPECT_EQ(rect.error(), c.expected.error());
        }
    }
    FakeScreen screen;
    ASSERT_TRUE(reports::capture_window_png(screen, CaptureRect{100, 50, 1400, 900}).ok());
    // The screen is looked up by the centre of the rectangle: 100 + 1400 / 2 = 800 and 50 + 900 /
    // 2 = 500.
    EXPECT_EQ(screen.centre, (std::pair<std::int32_t, std::int32_t>{800, 500}));
}

// Answers inside choose itself, without waiting for a user. An empty path plays the part of a
// cancelled dialog.
class ScriptedDialog final : public app_context::SaveDialog {
public:
    explicit ScriptedDialog(std::optional<fs::path> answer) : answer_(std::move(answer)) {}
    void choose(app_context::SaveDialogRequest request, app_context::SaveDialogAnswer answer) override {
        // Stored before the answer is given, so the request is already readable by whatever the
        // callback sets off. An empty `seen` then proves that the dialog was not opened.
        seen = std::move(request);
        answer(answer_);
    }
    std::optional<app_context::SaveDialogRequest> seen;

private:
    std::optional<fs::path> answer_;
};

// Reads a PNG back through libpng's simplified interface. On failure it returns an empty vector
// and leaves width and height untouched, so callers should set them to 0 first and check them
// before indexing the pixels.
std::vector<std::uint8_t> decode_rgba(const std::string& bytes, std::uint32_t& width, std::uint32_t& height) {
    // libpng requires the structure to be zeroed and its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return {};
    // The format must be chosen before PNG_IMAGE_SIZE, which derives the buffer size from it. RGBA
    // gives four bytes per pixel however the file stores its colours.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
    width = image.width;
    height = image.height;
    return pixels;
}

// Member order matters: `window` must exist before `app`, whose initializer passes it to the
// platform. The physical frame (20, 40, 64, 48) at scale 2 leads to a logical area of (10, 20, 32,
// 24).
struct Bench {
    ventrel_test::TempDir dir;
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>(
        FakeGeometry{2.0, app_context::PhysicalPosition{20, 40}, app_context::PhysicalSize{64, 48}});
    app_context::AppHandle app{std::make_shared<WindowPlatform>(window)};
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();

    // Registered under the interface type, while the bench keeps its own pointer to turn `dark` on
    // and read `asked`.
    Bench() { app.state().manage<app_context::ScreenCapture>(screen); }
    std::shared_ptr<ScriptedDialog> answering(std::optional<fs::path> path) {
        auto dialog = std::make_shared<ScriptedDialog>(std::move(path));
        app.state().manage<app_context::SaveDialog>(dialog);
        return dialog;
    }
    commands::CommandReply capture() {
        return ventrel_test::dispatch_and_wait(app, "capture_screenshot", {{"defaultName", "ventrel.png"}});
    }
};

TEST(CaptureScreenshot, SavesThePngOfTheScreenUnderTheWindowAtomically) {
    Bench bench;
    const fs::path target = bench.dir.path() / "capture.png";
    // The temporary stream is destroyed at the end of the statement, so the old content is closed
    // on disk before the capture has to replace it.
    std::ofstream(target) << "ancienne capture";
    const auto dialog = bench.answering(target);
    const auto reply = bench.capture();
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    EXPECT_EQ(reply.value, true);
    ASSERT_TRUE(dialog->seen);
    EXPECT_EQ(dialog->seen->suggested_name, "ventrel.png");
    EXPECT_EQ(dialog->seen->filter_name, "PNG");
    EXPECT_EQ(dialog->seen->extension, "png");
    EXPECT_EQ(bench.screen->asked, (CaptureRect{10, 20, 32, 24}));

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const auto pixels = decode_rgba(ventrel_test::file_bytes(target), width, height);
    // These fatal checks also protect the iterator arithmetic below: a PNG that cannot be decoded
    // leaves the width at 0 and the vector empty.
    ASSERT_EQ(width, 32u);
    ASSERT_EQ(height, 24u);
    // Column 7 of row 5 is pixel 5 × 32 + 7 = 167, bytes 668 to 671. Using different numbers for
    // column and row reveals swapped axes.
    EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin() + (5 * 32 + 7) * 4, pixels.begin() + (5 * 32 + 8) * 4)),
              (std::vector<std::uint8_t>{7, 5, 128, 255}));
    // Écriture atomique : ni fichier temporaire laissé, ni autre entrée.
    EXPECT_EQ(ventrel_test::entry_names(bench.dir.path()), (std::vector<std::string>{"capture.png"}));
}

TEST(CaptureScreenshot, CancelDarkAndMissingWindowWriteNothing) {
    Bench bench;
    bench.answering(std::nullopt);
    auto reply = bench.capture();
    ASSERT_TRUE(reply.ok) << reply.value.dump();
    // Cancelling is a successful reply carrying false; the two cases that follow are failures
    // carrying a message.
    EXPECT_EQ(reply.value, false);

    const fs::path target = bench.dir.path() / "noir.png";
    // This dialog would accept a path, so the missing file is explained by the dark image and not
    // by a cancellation.
    const auto dialog = bench.answering(target);
    bench.screen->dark = true;
    reply = bench.capture();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, reports::CAPTURE_DARK_MESSAGE);
    // La capture échoue avant le dialogue : il ne s'ouvre pas.
    EXPECT_FALSE(dialog->seen);
    EXPECT_FALSE(fs::exists(target));

    ventrel_test::TempDir dir;
    // A separate application for which the test registers neither screen nor dialog: the reply is
    // about the missing window.
    app_context::AppHandle headless{app_context::headless_platform(dir.path())};
    reply = ventrel_test::dispatch_and_wait(headless, "capture_screenshot", {{"defaultName", "a.png"}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "fenêtre introuvable");
}

}  // namespace
