#pragma once
// The programs `vedron` hands work to, so that the command line itself loads
// no GUI library: vedron-window (the window) and vedron-plot (a sweep's
// plot). Beside this program in a build tree, else in the installed library
// folder (bin/../libexec/vedron), found from this program's own folder so
// that the package works wherever it is installed.
#include <string>

std::string HelperProgram(const std::string& name);
