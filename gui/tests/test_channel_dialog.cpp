// "Канал": the controls show the channel and give it back exactly, the
// preset list follows the paths, and what is out of range or not a number
// cannot be entered; OK refuses a seed that is not one.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "ChannelDialog.h"
#include "WindowControls.h"

namespace {

class TTestDialog : public TChannelDialog {
public:
    using TChannelDialog::TChannelDialog;
    std::vector<QString> Errors;

protected:
    void ShowError(const QString& text) override { Errors.push_back(text); }
};

// Three paths of one's own and every other figure away from its default,
// with more decimals than the boxes show here and there.
TChannelParams Custom() {
    TChannelParams c;
    c.PathCount = 3;
    c.Paths[0] = {0.0, 0.0, 0.5, 0.0};
    c.Paths[1] = {1.25, -3.5, 1.5, -2.25};
    c.Paths[2] = {7.0004, -10.0, 0.0, 40.0};  // a static path; a delay finer than the box
    c.FreqOffsetHz = -7.5;
    c.DriftHzPerS = 0.125;
    c.ClockPpm = 100.0;
    c.ImpulseRate = 2.5;
    c.ImpulseLevelDb = 12.0;
    c.NoiseBandwidthHz = 3000.0;
    c.Seed = 18446744073709551615u;
    return c;
}

TChannelParams Preset(const char* name) {
    TChannelParams c;
    EXPECT_EQ(ApplyChannelPreset(name, c), "");
    return c;
}

QString PresetShown(const TChannelDialog& d) { return Control<QComboBox>(d, "cbPreset")->currentData().toString(); }

}  // namespace

TEST(ChannelDialog, GivesTheChannelBackUnchanged) {
    for (const TChannelParams& c : {TChannelParams(), Custom(), Preset("poor"), Preset("flat")}) {
        TTestDialog d(c);
        EXPECT_EQ(d.Params(), c);
        EXPECT_TRUE(d.Problem().isEmpty()) << d.Problem().toStdString();
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(d.Errors.empty());
    }
    // A figure finer than its box is kept until the box is changed.
    TTestDialog d(Custom());
    Control<QDoubleSpinBox>(d, "sePathDelay3")->setValue(8.0);
    EXPECT_EQ(d.Params().Paths[2].DelayMs, 8.0);
}

TEST(ChannelDialog, PresetListFollowsThePaths) {
    struct TCase {
        TChannelParams Params;
        const char* Shown;
    };
    const TCase cases[] = {
        {TChannelParams(), ""},   {Preset("good"), "good"},           {Preset("moderate"), "moderate"},
        {Preset("poor"), "poor"}, {Preset("disturbed"), "disturbed"}, {Preset("flat"), "flat"},
        {Custom(), "custom"},
    };
    for (const TCase& c : cases) {
        TTestDialog d(c.Params);
        EXPECT_EQ(PresetShown(d), QString::fromLatin1(c.Shown)) << c.Shown;
        EXPECT_EQ(d.Preset(), c.Shown == std::string("custom") ? "" : c.Shown);
    }

    // Choosing a preset sets its paths; editing one makes them one's own.
    TTestDialog d{TChannelParams()};
    auto* list = Control<QComboBox>(d, "cbPreset");
    list->setCurrentIndex(list->findData(QStringLiteral("disturbed")));
    emit list->activated(list->currentIndex());
    TChannelParams expected = Preset("disturbed");
    EXPECT_EQ(d.Params(), expected);
    EXPECT_TRUE(Control<QDoubleSpinBox>(d, "sePathSpread2")->isEnabled());
    EXPECT_FALSE(Control<QDoubleSpinBox>(d, "sePathSpread3")->isEnabled());
    Control<QDoubleSpinBox>(d, "sePathSpread2")->setValue(3.0);
    EXPECT_EQ(PresetShown(d), QStringLiteral("custom"));
    expected.Paths[1].SpreadHz = 3.0;
    EXPECT_EQ(d.Params(), expected);
    // A fourth path switched on joins the others; no fading switches them all off.
    Control<QCheckBox>(d, "chkPath4")->setChecked(true);
    EXPECT_EQ(d.Params().PathCount, 3);
    list->setCurrentIndex(list->findData(QString()));
    emit list->activated(list->currentIndex());
    EXPECT_EQ(d.Params().PathCount, 0);
    EXPECT_TRUE(d.Params().IsOff());
}

TEST(ChannelDialog, RefusesWhatIsOutOfRangeOrNotANumber) {
    // Stored figures the boxes cannot hold start at the nearest they can.
    TChannelParams wild = Custom();
    wild.ClockPpm = 5000.0;
    wild.FreqOffsetHz = std::nan("");
    wild.Paths[1].SpreadHz = -1.0;
    wild.NoiseBandwidthHz = HUGE_VAL;
    TTestDialog d(wild);
    const TChannelParams shown = d.Params();
    EXPECT_EQ(shown.ClockPpm, TChannelParams::MaxClockPpm);
    EXPECT_EQ(shown.FreqOffsetHz, 0.0);
    EXPECT_EQ(shown.Paths[1].SpreadHz, 0.0);
    EXPECT_EQ(shown.NoiseBandwidthHz, 24000.0);
    EXPECT_EQ(ValidateChannel(shown, 48000.0), "");

    // Typed: what is not a number or beyond the range is not taken.
    struct TTyped {
        const char* Box;
        const char* Text;
    };
    const TTyped typed[] = {{"seClockPpm", "nan"},    {"seClockPpm", "inf"},        {"seClockPpm", "5000"},
                            {"seDrift", "-1e9"},      {"sePathDelay1", "51"},       {"sePathPower1", "-61"},
                            {"seImpulseRate", "abc"}, {"seNoiseBandwidth", "30000"}};
    for (const TTyped& t : typed) {
        TTestDialog fresh(Custom());
        auto* box = Control<QDoubleSpinBox>(fresh, t.Box);
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(t.Text));
        box->interpretText();
        EXPECT_TRUE(std::isfinite(box->value())) << t.Box << " " << t.Text;
        EXPECT_LE(box->value(), box->maximum()) << t.Box << " " << t.Text;
        EXPECT_GE(box->value(), box->minimum()) << t.Box << " " << t.Text;
        EXPECT_EQ(ValidateChannel(fresh.Params(), 48000.0), "") << t.Box << " " << t.Text;
    }

    // A seed that is not a whole number 0 .. 2^64-1: OK says so and stays open.
    for (const char* seed : {"abc", "-1", "18446744073709551616", "1.5", ""}) {
        TTestDialog s(Custom());
        Control<QLineEdit>(s, "edSeed")->setText(QString::fromLatin1(seed));
        s.accept();
        EXPECT_NE(s.result(), QDialog::Accepted) << seed;
        ASSERT_EQ(s.Errors.size(), 1u) << seed;
        EXPECT_TRUE(s.Errors[0].startsWith(QString::fromUtf8("Начальное число канала"))) << seed;
    }
}
