// Lance un programme et mesure le temps jusqu'à ce qu'une zone de l'écran X montre la couleur
// attendue (au moins un pixel proche de la couleur cible). Sert à mesurer le temps d'affichage
// de l'avertissement de démarrage, de l'extérieur, sans instrumenter l'application.
// Usage : pixel-probe X Y LARGEUR HAUTEUR RRGGBB ÉCART DÉLAI_MS -- programme [arguments…]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The zone is in pixels of the root window. The tolerance applies to each colour channel
// separately.
struct Target {
    int x, y, width, height;
    long red, green, blue, tolerance;
};

// Expects pixels laid out as 0xRRGGBB, eight bits per channel. With a target of 128 and a
// tolerance of 5, values from 123 to 133 match, and all three channels must do so.
bool close_to(unsigned long pixel, const Target& target) {
    const long red = static_cast<long>((pixel >> 16) & 0xff);
    const long green = static_cast<long>((pixel >> 8) & 0xff);
    const long blue = static_cast<long>(pixel & 0xff);
    return std::labs(red - target.red) <= target.tolerance && std::labs(green - target.green) <= target.tolerance &&
           std::labs(blue - target.blue) <= target.tolerance;
}

bool zone_shows(Display* display, const Target& target) {
    // Reads the root window, so what counts is what the screen shows there, whichever window drew
    // it. The zone must lie inside the screen, or the X server answers with an error.
    XImage* image = XGetImage(display, DefaultRootWindow(display), target.x, target.y,
                              static_cast<unsigned>(target.width), static_cast<unsigned>(target.height), AllPlanes, ZPixmap);
    // A failed capture counts as not shown, and the next round tries again.
    if (image == nullptr) return false;
    bool found = false;
    for (int row = 0; row < target.height && !found; ++row) {
        for (int column = 0; column < target.width && !found; ++column) found = close_to(XGetPixel(image, column, row), target);
    }
    XDestroyImage(image);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    // Ten entries at least: the probe's name, seven settings, the separator at 8 and the program
    // at 9.
    if (argc < 10 || std::string(argv[8]) != "--") {
        std::fprintf(stderr, "usage : pixel-probe X Y LARGEUR HAUTEUR RRGGBB ÉCART DÉLAI_MS -- programme [arguments…]\n");
        return 2;
    }
    const unsigned long colour = std::strtoul(argv[5], nullptr, 16);
    const Target target{std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                        static_cast<long>((colour >> 16) & 0xff), static_cast<long>((colour >> 8) & 0xff),
                        static_cast<long>(colour & 0xff), std::atol(argv[6])};
    const auto limit = std::chrono::milliseconds(std::atol(argv[7]));

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "pixel-probe : pas d'affichage X\n");
        return 2;
    }
    // Started after the display is open but before the fork, so the figure covers the program's
    // launch but not the probe's own connection.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[9], argv + 9);
        std::perror("pixel-probe : exec");
        // _exit skips the exit handlers and stream buffers inherited from the parent.
        _exit(127);
    }
    int status = 1;
    for (;;) {
        // Read before the capture, so the time printed leaves out the capture that finds the
        // colour. If the zone already shows that colour at launch, the first round reports almost
        // zero.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (zone_shows(display, target)) {
            std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
            status = 0;
            break;
        }
        // Tested after the zone, so even a limit of 0 allows one look. The status then stays at 1.
        if (elapsed > limit) {
            std::fprintf(stderr, "pixel-probe : couleur absente après %lld ms\n", static_cast<long long>(limit.count()));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGTERM);
    // Waits for the program to end, so one that is slow to stop holds the probe back.
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return status;
}
