#pragma once

// Lecture des pixels de l'écran sous une fenêtre, vue des commandes : la coquille en fournit une
// (X11 par GDK, ou l'image de la vue web sous Wayland), les essais la remplacent. Valeur gérée.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace ventrel_lib::app_context {

// Rectangle en unités logiques de l'écran : coin haut gauche, largeur, hauteur.
struct CaptureRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const CaptureRect&) const = default;
};

// Pixels RVBA, 4 octets par pixel, ligne après ligne.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Les deux opérations bloquent : appelées depuis le groupe bloquant, jamais du fil principal.
    // L'écran qui contient ce point (coordonnées globales logiques).
    virtual Result<int> screen_containing(std::int32_t x, std::int32_t y) = 0;
    // Les pixels de ce rectangle (coordonnées globales logiques) de cet écran.
    virtual Result<RgbaImage> capture_area(int screen, const CaptureRect& area) = 0;
};

// Géométrie d'une fenêtre de la coquille, en pixels physiques. Une fenêtre qui ne la connaît
// pas (outils, essais sans coquille) ne l'offre pas.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class WindowGeometry {
public:
    virtual ~WindowGeometry() = default;
    // Depuis n'importe quel fil ; la coquille répond depuis le fil principal.
    virtual Result<double> scale_factor() = 0;
    virtual Result<PhysicalPosition> outer_position() = 0;
    virtual Result<PhysicalSize> outer_size() = 0;
};

}  // namespace ventrel_lib::app_context
