#pragma once

// Archive .tar.gz d'essai écrite en mémoire par libarchive : fichiers, dossiers, liens et noms
// que tar refuserait de produire (« ../ », chemins absolus).

#include <string>
#include <vector>

namespace ventrel_test {

struct TarEntry {
    enum class Kind { File, Directory, Symlink, Hardlink, Fifo };
    std::string name;
    std::string data;  // contenu d'un fichier, ou cible d'un lien
    Kind kind = Kind::File;
    int mode = 0644;
};

std::string tar_gz(const std::vector<TarEntry>& entries);

}  // namespace ventrel_test
