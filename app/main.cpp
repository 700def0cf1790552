// The program: the command line, which starts the window when it is asked for.
#include "Cli.h"
#include "WindowMain.h"

int main(int argc, char** argv) { return RunCli(argc, argv, &RunWindow); }
