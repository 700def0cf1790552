// The toggle button: a click flips it before its click event, code does not
// raise the event, it takes no focus; and its glyph variants.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "SpeedButton.h"

namespace {

TEST(SpeedButton, ClickFlipsThenReportsTheNewState) {
    TSpeedButton button(QStringLiteral("Старт"));
    std::vector<bool> seen;
    QObject::connect(&button, &TSpeedButton::clicked, [&] { seen.push_back(button.Down()); });
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(button.text(), QStringLiteral("Старт"));
}

TEST(SpeedButton, SettingDownFromCodeRaisesNoClick) {
    TSpeedButton button(QStringLiteral("Debug"));
    QSignalSpy clicks(&button, &TSpeedButton::clicked);
    button.SetDown(true);
    EXPECT_TRUE(button.Down());
    button.SetDown(false);
    EXPECT_FALSE(button.Down());
    EXPECT_EQ(clicks.count(), 0);
}

TEST(SpeedButton, EachButtonStandsAlone) {
    QWidget host;
    auto* a = new TSpeedButton(QStringLiteral("A"), &host);
    auto* b = new TSpeedButton(QStringLiteral("B"), &host);
    QTest::mouseClick(a, Qt::LeftButton);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_TRUE(a->Down());
    EXPECT_TRUE(b->Down());
    QTest::mouseClick(a, Qt::LeftButton);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_FALSE(a->Down());  // all up is allowed
    EXPECT_FALSE(b->Down());
}

TEST(SpeedButton, TabReachesItAndAClickLeavesTheFocus) {
    QWidget host;
    auto* edit = new QLineEdit(&host);
    auto* button = new TSpeedButton(QStringLiteral("Debug"), &host);
    button->move(0, 40);
    host.show();
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    edit->setFocus();
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    // A click flips it and leaves the focus in the field being typed.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_TRUE(button->Down());
    // Tab moves to it; Space flips it as a click does, with clicked().
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    int clicks = 0;
    QObject::connect(button, &TSpeedButton::clicked, [&clicks] { ++clicks; });
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(clicks, 1);
    // The focused face differs from the unfocused one (the focus frame).
    const QImage focused = button->grab().toImage();
    edit->setFocus();
    EXPECT_NE(button->grab().toImage(), focused);
}

TEST(SpeedButton, GlyphFollowsTheState) {
    const TButtonGlyphs glyphs = TSpeedButton::BandPassGlyphs();
    for (const QPixmap* p : {&glyphs.normal, &glyphs.disabled, &glyphs.pressed, &glyphs.down})
        EXPECT_EQ(p->size(), QSize(40, 16));
    EXPECT_NE(glyphs.normal.toImage(), glyphs.disabled.toImage());
    EXPECT_NE(glyphs.normal.toImage(), glyphs.down.toImage());

    TSpeedButton button;
    button.SetGlyphs(glyphs);
    const struct {
        const char* name;
        bool enabled, down, pressed;
        const QPixmap* glyph;
    } cases[] = {
        {"up", true, false, false, &glyphs.normal},
        {"down", true, true, false, &glyphs.down},
        {"pressed", true, false, true, &glyphs.pressed},
        {"pressed while down", true, true, true, &glyphs.pressed},
        {"disabled", false, false, false, &glyphs.disabled},
        {"disabled and down", false, true, false, &glyphs.disabled},
    };
    for (const auto& c : cases) {
        button.setEnabled(c.enabled);
        button.SetDown(c.down);
        button.setDown(c.pressed);  // QAbstractButton's "held by the mouse"
        EXPECT_EQ(button.CurrentGlyph().cacheKey(), c.glyph->cacheKey()) << c.name;
        button.setDown(false);
    }
}

TEST(SpeedButton, BandPassGlyphShowsTheCircuit) {
    const QImage normal = TSpeedButton::BandPassGlyphs().normal.toImage();
    int ink = 0;
    for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x) ink += qAlpha(normal.pixel(x, y)) != 0;
    EXPECT_GT(ink, 40);                         // leads, coil and plates
    EXPECT_EQ(qAlpha(normal.pixel(39, 0)), 0);  // on a transparent face
}

}  // namespace
