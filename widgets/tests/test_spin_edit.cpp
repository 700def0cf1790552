// The spin box: what may be typed, how the text reads as a value, when it is
// brought into range, and that every change of the text is reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "SpinEdit.h"

namespace {

// A carrier-frequency box (1..24000) next to another field that can take the focus.
class SpinEditTest : public ::testing::Test {
protected:
    // Bounds are set before the value so that SetValue(1) is held against 1..24000, and the host
    // is shown and made active before any focus is moved, since focus checks on a window that is
    // not active would fail.
    void SetUp() override {
        spin = new TSpinEdit(&host);
        other = new QLineEdit(&host);
        other->move(100, 0);
        spin->SetMinValue(1);
        spin->SetMaxValue(24000);
        spin->SetValue(1);
        host.show();
        QApplication::setActiveWindow(&host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        FocusSpin();
    }
    // Focus given to the spin box lands in its inner line edit, so the check is on Edit(); an
    // ASSERT here returns only from this helper, and the test goes on with the failure recorded.
    void FocusSpin() {
        spin->setFocus();
        ASSERT_TRUE(spin->Edit()->hasFocus());
    }
    // Moving the focus to the other field is what makes the spin box bring its text into range,
    // which several tests rely on.
    void LeaveSpin() {
        other->setFocus();
        ASSERT_FALSE(spin->Edit()->hasFocus());
    }
    // Keys go to the inner edit, so they pass the same filter as real typing.
    void Type(const QString& text) { QTest::keyClicks(spin->Edit(), text); }

    QWidget host;
    TSpinEdit* spin = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(SpinEditTest, TypedCharacters) {
    // The separator comes from the current locale, so the case holds whatever locale the test runs
    // under.
    const QString point = QLocale().decimalPoint();
    const struct {
        const char* name;
        QString before;
        std::function<void(QLineEdit*)> keys;
        QString after;
        int refused;
    } cases[] = {
        {"digits", "", [](QLineEdit* e) { QTest::keyClicks(e, "123"); }, "123", 0},
        {"at most five characters", "", [](QLineEdit* e) { QTest::keyClicks(e, "1234567"); }, "12345", 0},
        {"a letter", "12", [](QLineEdit* e) { QTest::keyClicks(e, "a"); }, "12", 1},
        {"a blank", "12", [](QLineEdit* e) { QTest::keyClicks(e, " "); }, "12", 1},
        {"signs and the decimal separator", "", [point](QLineEdit* e) { QTest::keyClicks(e, "-+" + point); },
         "-+" + point, 0},
        {"Enter", "12", [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Return); }, "12", 1},
        {"Backspace", "12", [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Backspace); }, "1", 0},
    };
    for (const auto& c : cases) {
        // The text is set and the spy made before the keys, so only refusals caused by the keys
        // are counted.
        spin->SetText(c.before);
        QSignalSpy refused(spin, &TSpinEdit::keyRefused);
        c.keys(spin->Edit());
        EXPECT_EQ(spin->Text(), c.after) << c.name;
        EXPECT_EQ(refused.count(), c.refused) << c.name;
    }
}

// Value() reads only a whole decimal number with an optional sign; anything else, including
// blanks, separators and hex forms, reads as the minimum 1, and numbers past the maximum are not
// clamped here.
TEST_F(SpinEditTest, ValueOfTheText) {
    const struct {
        QString text;
        int32_t value;
    } cases[] = {
        {"12", 12}, {"-7", -7}, {"+5", 5},   {"007", 7}, {"99999", 99999},  // not limited
        {"", 1},    {"-", 1},   {"+", 1},    {"1.5", 1}, {"1,5", 1},
        {" 5", 1},  {"5 ", 1},  {"0x1F", 1}, {"$1F", 1}, {"+-1", 1},
    };
    for (const auto& c : cases) {
        spin->SetText(c.text);
        EXPECT_EQ(spin->Value(), c.value) << c.text.toStdString();
    }
}

// While the focus stays, 99999 is kept as typed and read as is; only leaving the field brings it
// down to 24000.
TEST_F(SpinEditTest, TypedValueStaysUntilTheFocusLeaves) {
    spin->SetText("");
    Type("99999");
    EXPECT_EQ(spin->Text(), "99999");
    EXPECT_EQ(spin->Value(), 99999);
    LeaveSpin();
    EXPECT_EQ(spin->Text(), "24000");
    EXPECT_EQ(spin->Value(), 24000);
}

TEST_F(SpinEditTest, LeavingBringsTheValueIntoRange) {
    const struct {
        QString typed, after;
    } cases[] = {
        {"0", "1"},
        {"-5", "1"},
        {"24001", "24000"},
        {"500", "500"},
        // Not whole numbers read as the minimum, which is in range: left as typed.
        {"", ""},
        {"-", "-"},
        {"1.5", "1.5"},
    };
    for (const auto& c : cases) {
        // Each case takes the focus back first, because the previous case left it on the other
        // field.
        FocusSpin();
        spin->SetText("");
        Type(c.typed);
        LeaveSpin();
        EXPECT_EQ(spin->Text(), c.after) << c.typed.toStdString();
    }
}

// Unlike typed text, a value set from code is brought into range at once.
TEST_F(SpinEditTest, SettingTheValueBringsItIntoRange) {
    const struct {
        int32_t value;
        QString text;
    } cases[] = {{0, "1"}, {-40, "1"}, {500, "500"}, {24000, "24000"}, {30000, "24000"}};
    for (const auto& c : cases) {
        spin->SetValue(c.value);
        EXPECT_EQ(spin->Text(), c.text) << c.value;
    }
}

TEST_F(SpinEditTest, EveryChangeOfTheTextIsReported) {
    const struct {
        const char* name;
        QString before;
        std::function<void(TSpinEdit*)> action;
        int changes;
    } cases[] = {
        {"three digits typed", "", [](TSpinEdit* s) { QTest::keyClicks(s->Edit(), "123"); }, 3},
        {"a refused letter", "5", [](TSpinEdit* s) { QTest::keyClicks(s->Edit(), "x"); }, 0},
        {"a sixth character", "12345", [](TSpinEdit* s) { QTest::keyClicks(s->Edit(), "6"); }, 0},
        {"Backspace", "12", [](TSpinEdit* s) { QTest::keyClick(s->Edit(), Qt::Key_Backspace); }, 1},
        {"text from code", "5", [](TSpinEdit* s) { s->SetText("7"); }, 1},
        {"the same text from code", "5", [](TSpinEdit* s) { s->SetText("5"); }, 0},
        {"value from code", "5", [](TSpinEdit* s) { s->SetValue(0); }, 1},
        {"the value it has", "5", [](TSpinEdit* s) { s->SetValue(5); }, 0},
        {"up arrow", "5", [](TSpinEdit* s) { QTest::mouseClick(s->UpButton(), Qt::LeftButton); }, 1},
        {"up arrow at the top", "24000", [](TSpinEdit* s) { QTest::mouseClick(s->UpButton(), Qt::LeftButton); }, 0},
        {"Up key", "5", [](TSpinEdit* s) { QTest::keyClick(s->Edit(), Qt::Key_Up); }, 1},
    };
    for (const auto& c : cases) {
        // The spy is made after the starting text is set, so that setup change is not counted;
        // setting the text or value it already has reports nothing.
        spin->SetText(c.before);
        QSignalSpy changes(spin, &TSpinEdit::changed);
        c.action(spin);
        EXPECT_EQ(changes.count(), c.changes) << c.name;
    }
}

// Text set from code is not clamped until the focus leaves; the clamp from "0" to "1" is one
// change, and a second round trip with the text already in range reports none.
TEST_F(SpinEditTest, FocusLossReportsOnlyARealChange) {
    spin->SetText("0");
    QSignalSpy changes(spin, &TSpinEdit::changed);
    LeaveSpin();
    EXPECT_EQ(changes.count(), 1);
    FocusSpin();
    LeaveSpin();
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(SpinEditTest, ArrowsStepByOne) {
    const struct {
        QString before;
        bool up;
        QString after;
    } cases[] = {
        {"5", true, "6"},          {"5", false, "4"}, {"1", false, "1"},
        {"24000", true, "24000"},  {"", true, "2"},  // the empty text reads as the minimum
        {"99999", false, "24000"},                   // out of range: stepped, then brought in
    };
    // The step applies to the value as read: "" reads as 1 and goes up to 2, and 99999 goes down
    // to 99998 before being brought to 24000.
    for (const auto& c : cases) {
        spin->SetText(c.before);
        QTest::mouseClick(c.up ? spin->UpButton() : spin->DownButton(), Qt::LeftButton);
        EXPECT_EQ(spin->Text(), c.after) << c.before.toStdString() << (c.up ? " up" : " down");
    }
}

// The amplitude box's "авто": below the lowest value by the arrows, typed,
// kept when the focus leaves; up from it is the lowest value again.
TEST_F(SpinEditTest, SpecialWordBelowTheLowestValue) {
    // The word is built from UTF-8 because it is Cyrillic.
    const QString word = QString::fromUtf8("авто");
    spin->SetValue(2);
    QTest::keyClick(spin->Edit(), Qt::Key_Down);
    EXPECT_EQ(spin->Text(), "1");
    QTest::keyClick(spin->Edit(), Qt::Key_Down);  // without a word the lowest value stays
    EXPECT_EQ(spin->Text(), "1");
    EXPECT_FALSE(spin->IsSpecial());

    // Once a word is set, Down from the minimum shows the word, yet Value() still reads the
    // minimum, 1.
    spin->SetSpecialText(word);
    QTest::keyClick(spin->Edit(), Qt::Key_Down);
    EXPECT_EQ(spin->Text(), word);
    EXPECT_TRUE(spin->IsSpecial());
    EXPECT_EQ(spin->Value(), 1);
    // click() presses the arrow directly, without a mouse event.
    spin->DownButton()->click();  // nothing below the word
    EXPECT_EQ(spin->Text(), word);
    LeaveSpin();
    EXPECT_EQ(spin->Text(), word);
    FocusSpin();
    spin->UpButton()->click();
    EXPECT_EQ(spin->Text(), "1");
    EXPECT_FALSE(spin->IsSpecial());

    // Typed letter by letter (QTest's typing knows only ASCII keys).
    const auto typeLetters = [&](const QString& text) {
        // Each letter is sent as event text with Key_unknown, since keyClicks cannot type these
        // letters.
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, spin->Edit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    };
    spin->Edit()->clear();
    typeLetters(word);
    EXPECT_TRUE(spin->IsSpecial());
    spin->Edit()->clear();
    // The filter accepts only letters of the word, so "x" is refused and "ав" stays.
    typeLetters(QString::fromUtf8("авx"));  // a letter not in the word is refused
    EXPECT_EQ(spin->Text(), QString::fromUtf8("ав"));
    LeaveSpin();  // a part of the word is no number: it reads as the lowest value
    EXPECT_FALSE(spin->IsSpecial());
    EXPECT_EQ(spin->Value(), 1);
}

// A fresh box has no limits, so -123 is kept; new bounds do not touch the text, and only SetValue
// applies them, holding -123 at 1.
TEST(SpinEditRange, EqualBoundsMeanNoLimits) {
    TSpinEdit spin;
    spin.SetValue(-123);
    EXPECT_EQ(spin.Value(), -123);
    spin.SetMinValue(1);
    spin.SetMaxValue(255);
    EXPECT_EQ(spin.Text(), "-123");  // new bounds leave the text alone
    spin.SetValue(spin.Value());
    EXPECT_EQ(spin.Text(), "1");
}

}  // namespace
