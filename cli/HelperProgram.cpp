/*
 * Gives a helper program's path: beside this executable when that file is executable, else in the
 * helpers folder reached from this executable's folder.
 */
#include "HelperProgram.h"

#include <unistd.h>

std::string HelperProgram(const std::string& name) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./vedron");
    folder.erase(folder.rfind('/') + 1);
    const std::string beside = folder + name;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return folder + VEDRON_HELPERS_FROM_BIN + "/" + name;
}
