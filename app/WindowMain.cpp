#include <cstdio>

#include "Cli.h"

int RunWindow(int, char**) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
}
