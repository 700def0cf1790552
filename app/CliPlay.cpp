#include <cstdio>

#include "Cli.h"

int RunPlay(int, char**, const std::vector<std::string>&) {
    std::fputs("vedron play: not built yet\n", stderr);
    return 1;
}

int RunDevices(int, char**, const std::vector<std::string>&) {
    std::fputs("vedron devices: not built yet\n", stderr);
    return 1;
}
