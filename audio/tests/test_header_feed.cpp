// The lock-free hand-over between the GUI thread and the sound card's callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

#include "HeaderFeed.h"

namespace {

// A header over `samples`.
struct Buffer {
    explicit Buffer(std::vector<int16_t> s) : samples(std::move(s)) {
        header.lpData = reinterpret_cast<char*>(samples.data());
        header.dwBufferLength = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    }
    std::vector<int16_t> samples;
    TWaveHeader header;
};

// Renders `frames` samples starting at converter time `dac` (4 samples per second
// keeps the times exact in binary).
std::vector<int16_t> Render(THeaderFeed& feed, size_t frames, double dac) {
    std::vector<int16_t> out(frames, -1);
    feed.Render(out.data(), frames, dac, 4.0);
    return out;
}

TEST(HeaderFeed, PlaysHeadersBackToBackAcrossCallbacks) {
    Buffer a({1, 2, 3, 4, 5}), b({6, 7, 8});
    THeaderFeed feed;
    ASSERT_TRUE(feed.Submit(&a.header));
    ASSERT_TRUE(feed.Submit(&b.header));

    EXPECT_EQ(Render(feed, 3, 10.0), (std::vector<int16_t>{1, 2, 3}));
    THeaderFeed::TFinished f;
    EXPECT_FALSE(feed.PeekFinished(f)) << "a header is finished only once all of it is out";
    EXPECT_EQ(Render(feed, 4, 10.75), (std::vector<int16_t>{4, 5, 6, 7}));
    ASSERT_TRUE(feed.PeekFinished(f));
    EXPECT_EQ(f.Header, &a.header);
    EXPECT_EQ(f.DacTime, 10.75 + 2 / 4.0) << "when its last sample has been played";
    feed.PopFinished();
    EXPECT_EQ(Render(feed, 3, 11.75), (std::vector<int16_t>{8, 0, 0}));
    ASSERT_TRUE(feed.PeekFinished(f));
    EXPECT_EQ(f.Header, &b.header);
    EXPECT_EQ(f.DacTime, 11.75 + 1 / 4.0);
    EXPECT_EQ(feed.Underruns(), 1u);
}

TEST(HeaderFeed, SilenceBeforeTheFirstHeaderIsNoUnderrun) {
    Buffer a({9, 9});
    THeaderFeed feed;
    EXPECT_EQ(Render(feed, 2, 0), (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(feed.Underruns(), 0u);
    feed.Submit(&a.header);
    EXPECT_EQ(Render(feed, 2, 0.5), (std::vector<int16_t>{9, 9}));
    EXPECT_EQ(feed.Underruns(), 0u);
    Render(feed, 2, 1.0);
    Render(feed, 2, 1.5);
    EXPECT_EQ(feed.Underruns(), 2u) << "one per callback that ran dry";
}

// A gap is silence between two headers, reported once the second starts, with
// where it began and how long it was; the silence after the last header is none.
TEST(HeaderFeed, GapsBetweenHeadersAreReportedWithStartAndLength) {
    Buffer a({1, 1, 1}), b({2, 2}), c({3});
    THeaderFeed feed;
    feed.Submit(&a.header);
    bool ended = false;
    std::vector<int16_t> out(4);
    feed.Render(out.data(), 4, 0, 4.0, &ended);  // a, then 1 silent sample
    feed.Render(out.data(), 4, 1, 4.0, &ended);  // 4 more
    EXPECT_FALSE(ended);
    THeaderFeed::TGap gap;
    EXPECT_FALSE(feed.PopGap(gap)) << "silence with nothing after it is not yet a gap";
    feed.Submit(&b.header);
    feed.Render(out.data(), 4, 2, 4.0, &ended);  // b, then silence again
    EXPECT_TRUE(ended);
    ASSERT_TRUE(feed.PopGap(gap));
    EXPECT_EQ(gap.Start, 3u);
    EXPECT_EQ(gap.Length, 5u);
    feed.Submit(&c.header);
    ended = false;
    feed.Render(out.data(), 4, 3, 4.0, &ended);
    EXPECT_TRUE(ended);
    ASSERT_TRUE(feed.PopGap(gap));
    EXPECT_EQ(gap.Start, 10u);
    EXPECT_EQ(gap.Length, 2u);
    EXPECT_FALSE(feed.PopGap(gap));
    feed.TakeAll();
    feed.Submit(&a.header);
    ended = false;
    feed.Render(out.data(), 4, 0, 4.0, &ended);
    EXPECT_FALSE(ended) << "a reset starts without silence behind it";
}

// A stream that takes fewer samples than it asked for is given only what the
// headers hold: no silence, no gap, and the samples counted for later gaps are
// the ones handed over.
TEST(HeaderFeed, RenderHeldStopsWhereTheHeadersEnd) {
    Buffer a({1, 2, 3}), b({4, 5}), c({6});
    THeaderFeed feed;
    feed.Submit(&a.header);
    std::vector<int16_t> out(5, -1);
    size_t finished = 9;
    EXPECT_EQ(feed.RenderHeld(out.data(), 5, 0, 4.0, finished), 3u);
    EXPECT_EQ(out, (std::vector<int16_t>{1, 2, 3, -1, -1}));
    EXPECT_EQ(finished, 1u);
    THeaderFeed::TFinished f;
    ASSERT_TRUE(feed.PeekFinished(f));
    EXPECT_EQ(f.DacTime, 3 / 4.0);
    EXPECT_EQ(feed.RenderHeld(out.data(), 5, 0.75, 4.0, finished), 0u) << "nothing held, nothing written";
    EXPECT_EQ(finished, 0u);

    feed.Submit(&b.header);
    std::fill(out.begin(), out.end(), -1);
    EXPECT_EQ(feed.RenderHeld(out.data(), 1, 0.75, 4.0, finished), 1u);
    EXPECT_EQ(feed.RenderHeld(out.data() + 1, 4, 1.0, 4.0, finished), 1u);
    EXPECT_EQ(out, (std::vector<int16_t>{4, 5, -1, -1, -1}));
    EXPECT_EQ(feed.Underruns(), 0u);

    // Silence only from Render: the gap starts after the 5 samples handed over.
    EXPECT_EQ(Render(feed, 3, 1.25), (std::vector<int16_t>{0, 0, 0}));
    feed.Submit(&c.header);
    bool ended = false;
    feed.Render(out.data(), 1, 2.0, 4.0, &ended);
    EXPECT_TRUE(ended);
    THeaderFeed::TGap gap;
    ASSERT_TRUE(feed.PopGap(gap));
    EXPECT_EQ(gap.Start, 5u);
    EXPECT_EQ(gap.Length, 3u);
}

TEST(HeaderFeed, TakeAllReturnsEveryHeaderInTheOrderWritten) {
    Buffer a({1, 1}), b({2, 2}), c({3, 3}), d({4, 4});
    THeaderFeed feed;
    for (Buffer* x : {&a, &b, &c, &d}) feed.Submit(&x->header);
    Render(feed, 3, 0);  // a finished, b playing, c and d waiting
    EXPECT_EQ(feed.TakeAll(), (std::vector<TWaveHeader*>{&a.header, &b.header, &c.header, &d.header}));
    EXPECT_EQ(feed.Held(), 0u);
    EXPECT_EQ(Render(feed, 2, 1), (std::vector<int16_t>{0, 0})) << "nothing left after a reset";
}

TEST(HeaderFeed, RefusesMoreHeadersThanItCanHold) {
    std::vector<Buffer> buffers;
    for (size_t i = 0; i <= THeaderFeed::MaxHeaders; ++i) buffers.emplace_back(std::vector<int16_t>{1});
    THeaderFeed feed;
    for (size_t i = 0; i < THeaderFeed::MaxHeaders; ++i) EXPECT_TRUE(feed.Submit(&buffers[i].header));
    EXPECT_FALSE(feed.Submit(&buffers.back().header));
    // Played but not yet handed back still counts; handed back frees a place.
    Render(feed, 1, 0);
    EXPECT_FALSE(feed.Submit(&buffers.back().header));
    feed.PopFinished();
    EXPECT_TRUE(feed.Submit(&buffers.back().header));
}

// One producer and one consumer thread: everything arrives, once, in order.
TEST(SpscRing, TwoThreadsPassEveryItemInOrder) {
    constexpr int Count = 200000;
    TSpscRing<int, 8> ring;
    std::thread producer([&ring] {
        for (int i = 1; i <= Count;)
            if (ring.Push(i)) ++i;
    });
    std::vector<int> received;
    received.reserve(Count);
    while (static_cast<int>(received.size()) < Count) {
        int v;
        if (ring.Pop(v)) received.push_back(v);
    }
    producer.join();
    std::vector<int> expected(Count);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(received, expected);
}

TEST(SpscRing, HoldsOneLessThanItsSize) {
    TSpscRing<int, 4> ring;
    EXPECT_TRUE(ring.Push(1));
    EXPECT_TRUE(ring.Push(2));
    EXPECT_TRUE(ring.Push(3));
    EXPECT_FALSE(ring.Push(4));
    int v = 0;
    EXPECT_TRUE(ring.Pop(v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(ring.Push(4));  // wraps round
    for (int want : {2, 3, 4}) {
        EXPECT_TRUE(ring.Pop(v));
        EXPECT_EQ(v, want);
    }
    EXPECT_FALSE(ring.Pop(v));
}

}  // namespace
