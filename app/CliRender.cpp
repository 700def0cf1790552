#include <cstdio>

#include "Cli.h"

int RunRender(const std::vector<std::string>&) {
    std::fputs("vedron render: not built yet\n", stderr);
    return 1;
}
