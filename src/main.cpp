#include <exception>

#include "common/panic.hpp"
#include "lib/run.hpp"

int main() {
    try {
        return ventrel_lib::run();
    } catch (const std::exception& e) {
        ventrel_lib::panic(e.what());
    } catch (...) {
        ventrel_lib::panic("exception inconnue");
    }
}
