// SIGINT and SIGTERM as stop requests: kept until the event loop takes them,
// a second one ending the program where that is asked for, and a render's
// second signal removing its temporary files before the program ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <csignal>
#include <vector>

#include "FolderTest.h"
#include "Render.h"
#include "ReplacementFile.h"
#include "StopSignals.h"

namespace {

// Runs child in a forked process and returns how it ended (waitpid's status).
template <class Child>
int InChild(const Child& child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        child();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

class StopSignalsTest : public FolderTest {};

TEST_F(StopSignalsTest, EventLoopGetsEachStopAndThoseCaughtBeforeItWatched) {
    // In a child: the handlers stay out of the test program.
    const int status = InChild([] {
        if (!CatchStopSignals(TRepeatedStop::StopAgain)) ::_exit(10);
        std::raise(SIGINT);  // before anything watches: kept
        QObject context;
        int stops = 0;
        ConnectStopSignals(&context, [&stops] { ++stops; });
        QCoreApplication::processEvents();
        if (stops != 1) ::_exit(11);
        std::raise(SIGTERM);
        std::raise(SIGINT);  // a second one asks again rather than ending the program
        QCoreApplication::processEvents();
        if (stops < 2) ::_exit(12);
        ::_exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(StopSignalsTest, SecondSignalEndsTheProgramWhenAskedTo) {
    const int status = InChild([] {
        if (!CatchStopSignals(TRepeatedStop::EndAtOnce)) ::_exit(10);
        std::raise(SIGTERM);  // the first: a request
        std::raise(SIGTERM);  // the second: the signal's own action
        ::_exit(0);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(StopSignalsTest, RenderStopsCleanlyThenEndsAtOnceLeavingNoTemporaryFile) {
    const std::string target = Path("out.wav");
    const int status = InChild([&] {
        CatchRenderStopSignals();
        TGenerator generator;
        TRenderRequest request;
        request.Buffers = 3;
        request.Output = target;
        std::raise(SIGINT);
        // The first signal: the render stops before its first buffer.
        if (RenderSound(generator, request, "vedron render").Status != ExitInterrupted) ::_exit(11);
        ClearRenderStop();
        TReplacementFile::AllowUnnamed(false);
        TReplacementFile pending(target);
        if (!pending.Open()) ::_exit(12);
        std::raise(SIGTERM);  // the second: ends here
        ::_exit(13);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), ExitInterrupted);
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

}  // namespace
