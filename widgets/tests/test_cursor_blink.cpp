// The text cursor's blink: stopped after the idle time, back at the next
// input, and left alone on a desktop that does not blink. Seen from outside,
// as the focused field's repaints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <functional>

#include "CursorBlink.h"

using namespace std::chrono_literals;

namespace {

// Counts the paints of one widget.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        return false;
    }
};

// A field with the focus, blinking every 100 ms (a whole period), and another
// field to move the focus to.
class CursorBlinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(100);
        host.resize(200, 120);
        field = new QLineEdit(&host);
        other = new QLineEdit(&host);
        other->move(0, 40);
        host.show();
        QApplication::setActiveWindow(&host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
    }
    void TearDown() override { QGuiApplication::styleHints()->setCursorFlashTime(saved); }

    // The paints of the field in 300 ms: six blinks, or none.
    int PaintsWhileWaiting() {
        TPaintCounter counter(field);
        QTest::qWait(300);
        return counter.Paints;
    }
    bool WaitUntilStopped(const TCursorBlinkTimeout& blink) {
        return QTest::qWaitFor([&] { return blink.Stopped(); }, 5000);
    }

    int saved = 0;
    QWidget host;
    QLineEdit* field = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(CursorBlinkTest, BlinksUntilIdleThenHoldsStill) {
    TCursorBlinkTimeout blink(400ms);
    EXPECT_GE(PaintsWhileWaiting(), 2) << "blinking before the idle time is up";
    ASSERT_TRUE(WaitUntilStopped(blink));
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
    QTest::qWait(100);  // the one repaint that shows the cursor for good
    EXPECT_EQ(PaintsWhileWaiting(), 0) << "a steady cursor repaints nothing";
}

TEST_F(CursorBlinkTest, InputStartsTheBlinkAgain) {
    const struct {
        const char* name;
        std::function<void(QLineEdit* field, QLineEdit* other)> input;
    } cases[] = {
        {"a key press", [](QLineEdit* f, QLineEdit*) { QTest::keyClick(f, Qt::Key_1); }},
        {"a click in the field", [](QLineEdit* f, QLineEdit*) { QTest::mouseClick(f, Qt::LeftButton); }},
        {"the focus moved to another field", [](QLineEdit*, QLineEdit* o) { o->setFocus(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setFocus();
        TCursorBlinkTimeout blink(400ms);
        ASSERT_TRUE(WaitUntilStopped(blink));
        c.input(field, other);
        EXPECT_FALSE(blink.Stopped());
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 100);
        QLineEdit* focused = other->hasFocus() ? other : field;
        TPaintCounter counter(focused);
        QTest::qWait(300);
        EXPECT_GE(counter.Paints, 2) << "the focused field blinks again";
        // And it stops again after the next idle time.
        EXPECT_TRUE(WaitUntilStopped(blink));
    }
}

TEST_F(CursorBlinkTest, InputElsewhereLeavesTheFieldStill) {
    const struct {
        const char* name;
        std::function<void(QWidget* host, QLineEdit* other)> input;
    } cases[] = {
        {"a click beside the fields",
         [](QWidget* h, QLineEdit*) {
             QTest::mouseClick(h, Qt::LeftButton, {}, {150, 100});
         }},
        // As a menu's keys reach the open menu, not the field.
        {"a key for another widget", [](QWidget*, QLineEdit* o) { QTest::keyClick(o, Qt::Key_Right); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCursorBlinkTimeout blink(400ms);
        ASSERT_TRUE(WaitUntilStopped(blink));
        c.input(&host, other);
        EXPECT_TRUE(blink.Stopped());
        EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
        EXPECT_TRUE(field->hasFocus());
    }
}

TEST_F(CursorBlinkTest, PutsThePeriodBackWhenDestroyed) {
    {
        TCursorBlinkTimeout blink(100ms);
        ASSERT_TRUE(WaitUntilStopped(blink));
    }
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 100);
}

TEST_F(CursorBlinkTest, ADesktopWithoutBlinkIsLeftAlone) {
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    TCursorBlinkTimeout blink(100ms);
    QTest::qWait(300);
    EXPECT_FALSE(blink.Stopped());
    QTest::keyClick(field, Qt::Key_1);
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
}

}  // namespace
