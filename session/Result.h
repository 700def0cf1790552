#pragma once
// The session layer's one error style: a function that can fail returns a
// TResult. Status 0 means go on; otherwise it is the exit status the command
// line ends with, and Message the complete line (without "\n") that the
// command line prints on stderr and the window shows in a box. An empty
// Message with a failing Status means nothing is to be said (a stop that was
// asked for, a reader of the output that went away).
#include <string>

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;        // a file could not be read or written
inline constexpr int ExitUsage = 2;          // bad or missing options
inline constexpr int ExitBadPattern = 2;     // the active pattern line does not compile
inline constexpr int ExitInterrupted = 130;  // stopped by SIGINT or SIGTERM (128 + SIGINT, as shells report it)
inline constexpr int ExitBrokenPipe = 141;   // the reader of the output went away (128 + SIGPIPE)

struct TResult {
    int Status = ExitOk;
    std::string Message;
    bool Ok() const { return Status == ExitOk; }
};
