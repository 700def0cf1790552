// The callback's wake-up of the GUI thread: readable after a signal from any
// thread, quiet after a drain, and (with the feed's ring) every finished
// header reaches the watching event loop.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>
#include <vector>

#include "HeaderFeed.h"
#include "WakeSignal.h"

namespace {

bool Readable(const TWakeSignal& w) {
    pollfd p{w.Fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(WakeSignal, ReadableFromASignalUntilDrained) {
    TWakeSignal wake;
    ASSERT_TRUE(wake.Valid());
    EXPECT_FALSE(Readable(wake));
    wake.Signal();
    wake.Signal();
    EXPECT_TRUE(Readable(wake));
    wake.Drain();
    EXPECT_FALSE(Readable(wake)) << "one drain takes every pending wake";
    wake.Drain();  // nothing pending: returns at once
    EXPECT_FALSE(Readable(wake));
}

// A thread in the callback's place renders headers and wakes the event loop,
// which takes the finished ones out of the ring as the window's device does.
TEST(WakeSignal, EveryFinishedHeaderReachesTheEventLoop) {
    constexpr int Headers = 200;
    std::vector<std::vector<int16_t>> buffers(Headers, std::vector<int16_t>(48, 1));
    std::vector<TWaveHeader> headers(Headers);
    for (int i = 0; i < Headers; ++i) {
        headers[static_cast<size_t>(i)].lpData = reinterpret_cast<char*>(buffers[static_cast<size_t>(i)].data());
        headers[static_cast<size_t>(i)].dwBufferLength = 48 * sizeof(int16_t);
    }
    THeaderFeed feed;
    TWakeSignal wake;
    std::vector<TWaveHeader*> back;
    int submitted = 0;
    auto submitWhatFits = [&] {
        while (submitted < Headers && feed.Submit(&headers[static_cast<size_t>(submitted)])) ++submitted;
    };
    submitWhatFits();

    QEventLoop loop;
    QSocketNotifier watch(wake.Fd(), QSocketNotifier::Read);
    QObject::connect(&watch, &QSocketNotifier::activated, [&] {
        wake.Drain();
        THeaderFeed::TFinished f;
        while (feed.PeekFinished(f)) {
            feed.PopFinished();
            back.push_back(f.Header);
        }
        submitWhatFits();
        if (back.size() == Headers) loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a lost wake-up fails instead of hanging

    std::atomic<bool> stop{false};
    std::thread callback([&] {
        std::vector<int16_t> out(32);
        double dac = 0;
        while (!stop.load()) {
            if (feed.Render(out.data(), out.size(), dac, 48000.0) > 0) wake.Signal();
            dac += out.size() / 48000.0;
            std::this_thread::yield();
        }
    });
    loop.exec();
    stop.store(true);
    callback.join();

    ASSERT_EQ(back.size(), static_cast<size_t>(Headers));
    for (int i = 0; i < Headers; ++i) EXPECT_EQ(back[static_cast<size_t>(i)], &headers[static_cast<size_t>(i)]);
}

}  // namespace
