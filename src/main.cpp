/*
 * Runs the application and turns any C++ exception that escapes it into a panic.
 */
#include <exception>

#include "common/panic.hpp"
#include "app/run.hpp"

int main(int argc, char** argv) {
    try {
        return ventrel_lib::run(argc, argv);
    } catch (const std::exception& e) {
        ventrel_lib::panic(e.what());
    } catch (...) {
        ventrel_lib::panic("exception inconnue");
    }
}
