// Radio buttons and check boxes raise their click handler on a change to
// checked (radio) or on any change (check box), by the user or by code.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>

#include "ClickEvents.h"

namespace {

// Three radio buttons of one group sharing a handler that records which one
// is checked when it runs.
class RadioClickTest : public ::testing::Test {
protected:
    // SetUp only calls Reset, so every test starts from the same group; the table-driven test
    // calls Reset again for each of its cases.
    void SetUp() override { Reset(); }
    // A fresh group with button 0 checked and no calls counted.
    void Reset() {
        // Replacing the unique_ptr deletes the previous host and the buttons it parents, so each
        // Reset builds a new group and drops the old buttons.
        host = std::make_unique<QWidget>();
        for (int i = 0; i < 3; ++i) {
            // Qt's automatic exclusivity for radio buttons works among siblings, so giving all
            // three the same parent makes them one group.
            radios[i] = new QRadioButton(QString::number(i), host.get());
            // adjustSize gives each button a real size, so that QTest::mouseClick, which clicks at
            // the centre, lands on it; moving them 25 px apart keeps them from overlapping.
            radios[i]->adjustSize();
            radios[i]->move(0, 25 * i);
            // The handler records the checked buttons as digits in index order: "1" when only
            // button 1 is checked, or "" when none is.
            ConnectRadioClick(radios[i], host.get(), [this] {
                ++calls;
                checkedAtCall.clear();
                for (int k = 0; k < 3; ++k)
                    if (radios[k]->isChecked()) checkedAtCall += QString::number(k);
            });
        }
        // Checking button 0 from code is one of the changes the cases expect to raise the handler,
        // so the counters are cleared after it.
        radios[0]->setChecked(true);
        calls = 0;
        checkedAtCall.clear();
    }
    std::unique_ptr<QWidget> host;
    QRadioButton* radios[3] = {};
    int calls = 0;
    QString checkedAtCall;
};

TEST_F(RadioClickTest, ChangesToCheckedRaiseTheHandler) {
    const struct {
        const char* name;
        std::function<void(QRadioButton**)> action;
        int calls;
        QString checkedAtCall;  // the group as the handler saw it
        QString checkedAfter;
    } cases[] = {
        {"click on an unchecked button", [](QRadioButton** r) { QTest::mouseClick(r[1], Qt::LeftButton); }, 1, "1",
         "1"},
        {"click on the checked button", [](QRadioButton** r) { QTest::mouseClick(r[0], Qt::LeftButton); }, 0, "", "0"},
        {"code checks an unchecked button", [](QRadioButton** r) { r[2]->setChecked(true); }, 1, "2", "2"},
        {"code checks the checked button", [](QRadioButton** r) { r[0]->setChecked(true); }, 0, "", "0"},
        {"helper checks an unchecked button", [](QRadioButton** r) { SetRadioChecked(r[1], true); }, 1, "1", "1"},
        {"code unchecks the checked button", [](QRadioButton** r) { SetRadioChecked(r[0], false); }, 0, "", ""},
        {"code unchecks an unchecked button", [](QRadioButton** r) { SetRadioChecked(r[2], false); }, 0, "", "0"},
    };
    for (const auto& c : cases) {
        // The cases need a fresh state each time: only button 0 checked, no calls and an empty
        // snapshot.
        Reset();
        c.action(radios);
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(checkedAtCall, c.checkedAtCall) << c.name;
        QString after;
        for (int k = 0; k < 3; ++k)
            if (radios[k]->isChecked()) after += QString::number(k);
        EXPECT_EQ(after, c.checkedAfter) << c.name;
    }
}

// SetRadioChecked can leave the group with nothing checked. Clicking 2 and then 1 must still
// uncheck 2, and the two clicks raise the handler twice in total.
TEST_F(RadioClickTest, ExclusivityHoldsAfterUnchecking) {
    SetRadioChecked(radios[0], false);
    QTest::mouseClick(radios[2], Qt::LeftButton);
    QTest::mouseClick(radios[1], Qt::LeftButton);
    EXPECT_FALSE(radios[2]->isChecked());
    EXPECT_TRUE(radios[1]->isChecked());
    EXPECT_EQ(calls, 2);
}

TEST(CheckClick, EveryChangeRaisesTheHandler) {
    QCheckBox box(QStringLiteral("Invert"));
    box.adjustSize();
    int calls = 0;
    bool stateAtCall = false;
    ConnectCheckClick(&box, &box, [&] {
        ++calls;
        stateAtCall = box.isChecked();
    });
    const struct {
        const char* name;
        std::function<void()> action;
        int calls;
        bool state;
    } cases[] = {
        {"click", [&] { QTest::mouseClick(&box, Qt::LeftButton); }, 1, true},
        {"click again", [&] { QTest::mouseClick(&box, Qt::LeftButton); }, 1, false},
        {"code, same state", [&] { box.setChecked(false); }, 0, false},
        {"code, new state", [&] { box.setChecked(true); }, 1, true},
        {"code, back", [&] { box.setChecked(false); }, 1, false},
    };
    // The cases share one box and depend on their order. Each case starts from the state the
    // previous case left, so "click again" unchecks what "click" checked.
    for (const auto& c : cases) {
        calls = 0;
        c.action();
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(box.isChecked(), c.state) << c.name;
        // stateAtCall is not reset between cases, so it is only checked when the handler ran;
        // otherwise it still holds the previous case's value.
        if (c.calls > 0) {
            EXPECT_EQ(stateAtCall, c.state) << c.name;
        }
    }
}

}  // namespace
