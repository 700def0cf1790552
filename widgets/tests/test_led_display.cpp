// The LED bar meter: lit counts, LED rectangles, frames, and which property
// writes redraw what.
#include <gtest/gtest.h>

#include <QPalette>
#include <QTest>
#include <climits>
#include <functional>
#include <vector>

#include "Colors.h"
#include "LedDisplay.h"

namespace {

// The test compares every non-LED pixel with this colour, so it must differ from all the colours
// the meter draws.
const QColor Background{1, 2, 3};  // a colour no part of the meter uses

// palette() returns a copy; the changed copy only takes effect once it is written back with
// setPalette.
void SetBackground(TLedDisplay& led, const QColor& color) {
    QPalette palette = led.palette();
    palette.setColor(led.backgroundRole(), color);
    led.setPalette(palette);
}

// The window's meter on a known background.
class LedSignalTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBackground(led, Background);
        TLedDisplay::ConfigureLedSignal(led);
    }
    TLedDisplay led;
};

// With 103 LEDs across 206 pixels, each LED gets a pitch of 2 pixels along the bar.
TEST_F(LedSignalTest, ConfigurationMatchesTheWindowsMeter) {
    EXPECT_EQ(led.size(), QSize(206, 15));
    EXPECT_EQ(led.Orientation(), loHorizontal);
    EXPECT_FALSE(led.Ctl3D());
    EXPECT_EQ(led.Spacing(), -1);
    EXPECT_EQ(led.Max(), 32700);
    EXPECT_EQ(led.BlockACount() + led.BlockBCount() + led.BlockCCount(), 103);
    EXPECT_EQ(led.Image().size(), QSize(206, 15));
}

// The expected counts follow position x 103 / 32700, truncated. For 317: 32651 / 32700 gives 0.
// For 318: 32754 / 32700 gives 1. For 16350: 51.5 gives 51. For 32699: 102.99 gives 102. Negative
// positions light nothing, and anything above Max lights all 103.
TEST_F(LedSignalTest, PositionLightsTheLedsFromTheLeft) {
    // LED n is the single column 2n + 1, rows 2..12; everything else is background.
    const struct {
        int32_t position;
        int lit;
    } cases[] = {
        {0, 0},
        {1, 0},
        {317, 0},
        {318, 1},
        {16350, 51},
        {32699, 102},
        {32700, 103},
        {40000, 103},
        {-1, 0},
        {-32768, 0},
        // Position x T beyond 32 bits: the true quotient, limited to T.
        {INT32_MAX, 103},
        {INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        led.SetPosition(c.position);
        const QImage& image = led.Image();
        int litSeen = 0;
        for (int x = 0; x < 206; ++x) {
            for (int y = 0; y < 15; ++y) {
                const QColor pixel = image.pixelColor(x, y);
                // An odd column with a row from 2 to 12 belongs to LED (x - 1) / 2; for example, x
                // = 5 is LED 2. Lit LEDs are aqua and unlit ones teal.
                if (x % 2 == 1 && y >= 2 && y <= 12) {
                    const int n = (x - 1) / 2;
                    ASSERT_EQ(pixel, n < c.lit ? clAqua : clTeal) << x << "," << y;
                    // Only the middle row is counted, so each lit LED adds exactly one to litSeen.
                    if (y == 7 && pixel == clAqua) ++litSeen;
                } else {
                    ASSERT_EQ(pixel, Background) << x << "," << y;
                }
            }
        }
        EXPECT_EQ(litSeen, c.lit);
    }
}

TEST_F(LedSignalTest, ClipLightHoldsTheLastBlockRedThenGoesOut) {
    // LED n is column 2n + 1; the last block is LEDs 90..102.
    const auto colours = [&] {
        std::vector<QColor> c;
        // The colours read here are those of LED n, sampled at column 2n + 1 in the middle row 7.
        for (int n = 0; n < 103; ++n) c.push_back(led.Image().pixelColor(2 * n + 1, 7));
        return c;
    };
    led.SetPosition(16350);  // 51 lit
    const std::vector<QColor> before = colours();
    led.SetClipHoldMs(200);
    led.ShowClip();
    EXPECT_TRUE(led.ClipLit());
    std::vector<QColor> lit = colours();
    // The clip light turns LEDs 90 to 102 red and leaves the other LEDs as they were.
    for (int n = 0; n < 103; ++n) EXPECT_EQ(lit[n], n >= 90 ? clRed : before[n]) << n;
    // The position moves under the light; the light stays on the last block.
    led.SetPosition(32700);
    // At 32700 every LED is lit, yet LED 95 stays red under the clip and LED 80 shows the normal
    // lit aqua.
    EXPECT_EQ(led.Image().pixelColor(2 * 95 + 1, 7), clRed);
    EXPECT_EQ(led.Image().pixelColor(2 * 80 + 1, 7), clAqua);
    led.SetPosition(16350);
    // A clip within the hold starts it again.
    QTest::qWait(120);
    led.ShowClip();
    // By now 240 ms have passed since the first clip, more than the 200 ms hold. The light is
    // still on only because the second clip restarted the hold.
    QTest::qWait(120);
    EXPECT_TRUE(led.ClipLit());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !led.ClipLit(); }, 2000));
    // Once the light goes out, the picture returns exactly to the 51-lit state captured before the
    // clip.
    EXPECT_EQ(colours(), before);
    led.ShowClip();
    // ClearClip turns the light off at once, without waiting for the hold to end.
    led.ClearClip();
    EXPECT_FALSE(led.ClipLit());
    EXPECT_EQ(colours(), before);
}

TEST_F(LedSignalTest, ZeroSpacingAtAPitchOfTwoLeavesNothingVisible) {
    led.SetPosition(32700);
    // The signal meter's spacing of -1 gives LEDs 2 - (-1) - 2 = 1 pixel wide, which is the single
    // column checked above.
    led.SetSpacing(0);  // 2 - 0 - 2 = 0 pixels per LED
    const QImage& image = led.Image();
    for (int x = 0; x < 206; ++x)
        for (int y = 0; y < 15; ++y) ASSERT_EQ(image.pixelColor(x, y), Background) << x << "," << y;
}

// The defaults: vertical, blocks 7/3/1 in 30 x 200, Max 10, sunken frames.
class LedDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override { SetBackground(led, Background); }
    // LED n (1..11 from the bottom) spans rows top..top+13, columns 2..27.
    static int LedTop(int n) { return (11 - n) * 200 / 11 + 1; }
    // The LED is sampled at column 15, row top + 7, the middle of its 14-row rectangle. LedTop
    // gives 1 for LED 11 and 2000 / 11 + 1 = 182 for LED 1.
    QColor LedColor(int n) const { return led.Image().pixelColor(15, LedTop(n) + 7); }
    TLedDisplay led;
};

TEST_F(LedDefaultsTest, Defaults) {
    EXPECT_EQ(led.size(), QSize(30, 200));
    EXPECT_EQ(led.Orientation(), loVertical);
    EXPECT_TRUE(led.Ctl3D());
    EXPECT_EQ(led.Spacing(), 2);
    EXPECT_EQ(led.Max(), 10);
    EXPECT_EQ(led.Position(), 0);
    EXPECT_EQ(led.BlockACount(), 7);
    EXPECT_EQ(led.BlockBCount(), 3);
    EXPECT_EQ(led.BlockCCount(), 1);
    EXPECT_EQ(led.ActiveColor1(), clLime);
    EXPECT_EQ(led.ActiveColor2(), clYellow);
    EXPECT_EQ(led.ActiveColor3(), clRed);
    EXPECT_EQ(led.DeadColor1(), clGreen);
    EXPECT_EQ(led.DeadColor2(), clOlive);
    EXPECT_EQ(led.DeadColor3(), clMaroon);
}

TEST_F(LedDefaultsTest, PositionFiveLightsTheBottomFive) {
    // 5 x 11 / 10 = 5 LEDs are lit. Index 0 of the expected colours is unused. LEDs 1 to 5 show
    // block A lit (lime), 6 and 7 block A unlit (green), 8 to 10 block B unlit (olive), and 11
    // block C unlit (maroon).
    led.SetPosition(5);
    const QColor expected[12] = {{},      clLime,  clLime,  clLime,  clLime,  clLime,
                                 clGreen, clGreen, clOlive, clOlive, clOlive, clMaroon};
    for (int n = 1; n <= 11; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(LedColor(n), expected[n]);
        // The whole LED rectangle, and not a pixel more along the bar.
        const int top = LedTop(n);
        const QImage& image = led.Image();
        EXPECT_EQ(image.pixelColor(2, top), expected[n]);
        EXPECT_EQ(image.pixelColor(27, top + 13), expected[n]);
        // The pixels one row past each end of the LED must already differ from its colour.
        EXPECT_NE(image.pixelColor(15, top + 14), expected[n]);
        EXPECT_NE(image.pixelColor(15, top - 1), expected[n]);
    }
}

TEST_F(LedDefaultsTest, SunkenFrameAroundEveryCell) {
    const QImage& image = led.Image();
    for (int k = 0; k < 11; ++k) {
        SCOPED_TRACE(k);
        // 200 / 11 = 18, so each cell has bottom = top + 16; for cell 1, that is rows 18 to 34.
        const int top = k * 200 / 11, bottom = top + 200 / 11 - 2;  // rows top..bottom-1
        // Top row and left column in shadow, right column and bottom row in highlight.
        EXPECT_EQ(image.pixelColor(1, top), clBtnShadow);
        EXPECT_EQ(image.pixelColor(27, top), clBtnShadow);
        EXPECT_EQ(image.pixelColor(28, top), clBtnHighlight);  // top-right corner
        EXPECT_EQ(image.pixelColor(1, top + 7), clBtnShadow);
        EXPECT_EQ(image.pixelColor(1, bottom - 1), clBtnHighlight);  // bottom-left corner
        EXPECT_EQ(image.pixelColor(28, top + 7), clBtnHighlight);
        EXPECT_EQ(image.pixelColor(14, bottom - 1), clBtnHighlight);
        // Outside the frame: the background.
        EXPECT_EQ(image.pixelColor(0, top + 7), Background);
        EXPECT_EQ(image.pixelColor(29, top + 7), Background);
        EXPECT_EQ(image.pixelColor(14, bottom), Background);
    }
    // Without Ctl3D, the pixels where the frame was drawn become background.
    led.SetCtl3D(false);
    EXPECT_EQ(led.Image().pixelColor(1, 0), Background);
    EXPECT_EQ(led.Image().pixelColor(28, 5), Background);
}

TEST_F(LedDefaultsTest, ScaleEdgeCases) {
    const struct {
        const char* name;
        int32_t max, position;
        int lit;
    } cases[] = {
        {"position at max", 10, 10, 11},
        {"position above max", 10, 1000, 11},
        {"negative max, positive position", -10, 5, 0},
        {"negative max, negative position", -10, -5, 5},  // (-55) div (-10)
        {"zero max becomes one", 0, 1, 11},
    };
    // Lit counts follow position x 11 / max, truncated and limited to 0 to 11. For example, 5 x 11
    // / -10 is negative and lights none, while a max of 0 is stored as 1, so 1 x 11 lights all 11.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an unlit meter before its own max and position are applied.
        led.SetPosition(0);
        led.SetMax(c.max);
        led.SetPosition(c.position);
        EXPECT_EQ(led.Max(), c.max == 0 ? 1 : c.max);
        for (int n = 1; n <= 11; ++n) {
            // An LED counts as lit if it shows any of the three active colours.
            const bool lit = LedColor(n) == clLime || LedColor(n) == clYellow || LedColor(n) == clRed;
            EXPECT_EQ(lit, n <= c.lit) << "LED " << n;
        }
    }
}

TEST_F(LedDefaultsTest, BlockCountsOfZeroOrLessAreStoredAsOne) {
    const struct {
        int32_t written, stored;
        int fullPaints;  // 0: unchanged value, nothing happens
    } cases[] = {{0, 1, 1}, {0, 1, 1}, {1, 1, 0}, {-5, 1, 1}, {4, 4, 1}, {4, 4, 0}};
    for (const auto& c : cases) {
        const int before = led.FullPaintCount();
        led.SetBlockCCount(c.written);
        EXPECT_EQ(led.BlockCCount(), c.stored) << c.written;
        EXPECT_EQ(led.FullPaintCount() - before, c.fullPaints) << c.written;
    }
}

TEST_F(LedDefaultsTest, WhichWritesRedrawWhat) {
    // A full paint includes one LED paint; a LED paint is the LEDs alone.
    const struct {
        const char* name;
        std::function<void(TLedDisplay&)> write;
        int fullPaints, ledPaints;
    } cases[] = {
        {"Orientation unchanged", [](TLedDisplay& d) { d.SetOrientation(loVertical); }, 0, 0},
        {"Orientation changed", [](TLedDisplay& d) { d.SetOrientation(loHorizontal); }, 1, 1},
        {"Ctl3D unchanged", [](TLedDisplay& d) { d.SetCtl3D(true); }, 0, 0},
        {"Ctl3D changed", [](TLedDisplay& d) { d.SetCtl3D(false); }, 1, 1},
        {"Spacing unchanged", [](TLedDisplay& d) { d.SetSpacing(2); }, 0, 0},
        {"Spacing changed", [](TLedDisplay& d) { d.SetSpacing(1); }, 1, 1},
        {"Max unchanged", [](TLedDisplay& d) { d.SetMax(10); }, 0, 0},
        {"Max changed", [](TLedDisplay& d) { d.SetMax(20); }, 1, 1},
        // Paint, whose PaintLEDs writes 1 through the property: a second full paint.
        {"Max zero", [](TLedDisplay& d) { d.SetMax(0); }, 2, 2},
        {"Position unchanged", [](TLedDisplay& d) { d.SetPosition(0); }, 0, 0},
        {"Position changed", [](TLedDisplay& d) { d.SetPosition(3); }, 0, 1},
        {"block count changed", [](TLedDisplay& d) { d.SetBlockACount(6); }, 1, 1},
        {"colour unchanged", [](TLedDisplay& d) { d.SetActiveColor1(d.ActiveColor1()); }, 0, 1},
        {"colour changed", [](TLedDisplay& d) { d.SetDeadColor3(clBlack); }, 0, 1},
    };
    for (const auto& c : cases) {
        // Each case uses a fresh meter, so values written by earlier cases do not change what
        // counts as unchanged.
        TLedDisplay d;
        const int full = d.FullPaintCount(), leds = d.LedPaintCount();
        c.write(d);
        EXPECT_EQ(d.FullPaintCount() - full, c.fullPaints) << c.name;
        EXPECT_EQ(d.LedPaintCount() - leds, c.ledPaints) << c.name;
    }
}

TEST_F(LedDefaultsTest, PositionChangeLeavesFramesAndBackgroundAlone) {
    led.SetPosition(7);
    // copy() takes a deep copy, so the comparison sees the picture as it was before the position
    // changed.
    QImage before = led.Image().copy();
    const int full = led.FullPaintCount();
    // 7 x 11 / 10 = 7 and 8 x 11 / 10 = 8, so only LED 8 turns from unlit to lit.
    led.SetPosition(8);
    EXPECT_EQ(led.FullPaintCount(), full);
    // Only LED 8 changed, and only inside its rectangle.
    const QImage& after = led.Image();
    const int top = LedTop(8);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool inLed8 = x >= 2 && x < 28 && y >= top && y < top + 14;
            ASSERT_EQ(after.pixel(x, y) != before.pixel(x, y), inLed8) << x << "," << y;
        }
}

TEST_F(LedDefaultsTest, ScreenShowsThePicture) {
    led.SetPosition(4);
    led.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&led));
    led.SetPosition(9);  // drawn and copied at once
    // The grab is converted to RGB32 so that it and the meter's picture are compared in the same
    // format.
    const QImage shown = led.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), led.Image().size());
    EXPECT_EQ(shown, led.Image());
}

TEST(LedDisplayResize, AResizedMeterRepaintsAtItsNewSize) {
    TLedDisplay led;
    led.resize(40, 120);
    // Position 10 reaches the default Max of 10 and lights all LEDs. The bottom LED's middle row
    // is 120 - 10 + 5 = 115, and it shows block A's lime.
    led.SetPosition(10);  // the picture no longer fits: a full paint
    EXPECT_EQ(led.Image().size(), QSize(40, 120));
    EXPECT_EQ(led.Image().pixelColor(20, 120 - 120 / 11 + 5), clLime);  // bottom LED lit
}

}  // namespace
