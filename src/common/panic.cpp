#include "common/panic.hpp"

#include <cstdlib>
#include <iostream>

namespace ventrel_lib {

void panic(std::string_view message) {
    std::cout.flush();
    std::cerr << "ventrel: " << message << std::endl;
    // Sortie immédiate : des fils détachés tournent encore et les destructeurs statiques
    // ne doivent pas courir sous eux.
    std::_Exit(PANIC_EXIT_CODE);
}

}  // namespace ventrel_lib
