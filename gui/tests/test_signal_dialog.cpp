// "Сигнал": the controls show the stored choices and give them back, OK
// refuses what cannot be played, and the helper writes typed bits into the
// active pattern line or says why it cannot.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <fstream>
#include <limits>

#include "../../session/tests/FolderTest.h"
#include "SignalDialog.h"
#include "WindowControls.h"

namespace {

// Replaces the dialog's two interactive hooks so the tests run without a modal box or a file
// picker: each error message goes into Errors, and a request for a bits file returns whatever the
// test put in BitsFile.
class TTestDialog : public TSignalDialog {
public:
    using TSignalDialog::TSignalDialog;
    // Every message passed to ShowError, in order; the tests count them so that one refusal must
    // give exactly one message.
    std::vector<QString> Errors;
    QString BitsFile;

protected:
    QString AskBitsFileName() override { return BitsFile; }
    void ShowError(const QString& text) override { Errors.push_back(text); }
};

// A signal with many fields away from the defaults, so that a round trip catches a control that
// drops or resets a value; the seed is the largest 64-bit value, which checks that the seed field
// keeps all 64 bits.
TTestSignal Prbs15Noisy() {
    TTestSignal s;
    s.Source = TKeyingSource::Prbs;
    s.PrbsOrder = 15;
    s.SamplesPerBit = 160;
    s.Bits = "0110";
    s.Noise = TNoiseMode::EbN0;
    s.NoiseDb = 7.5;
    s.NoiseSeed = 18446744073709551615u;
    return s;
}

}  // namespace

TEST(SignalDialog, ShowsTheStoredChoicesAndGivesThemBackUnchanged) {
    // Both a default signal and the non-default one must come back equal field by field, with no
    // Problem reported.
    for (const TTestSignal& s : {TTestSignal(), Prbs15Noisy()}) {
        TTestDialog d(s);
        EXPECT_EQ(d.Signal(), s);
        EXPECT_TRUE(d.Problem().isEmpty()) << d.Problem().toStdString();
    }
    // More decimals than the box shows stay as stored until changed.
    TTestSignal fine = Prbs15Noisy();
    // 3.14159 has more decimals than the spin box shows, so Signal must return the stored value
    // rather than the rounded display until the user sets the box.
    fine.NoiseDb = 3.14159;
    TTestDialog d(fine);
    EXPECT_EQ(d.Signal().NoiseDb, 3.14159);
    Control<QDoubleSpinBox>(d, "seNoiseDb")->setValue(4);
    EXPECT_EQ(d.Signal().NoiseDb, 4);
}

TEST(SignalDialog, ControlsGiveTheChoices) {
    TTestDialog d{TTestSignal()};
    // Each control is set through its object name, and Signal() is then read once, which checks
    // the mapping of every control to its field, including combo index 1 to TNoiseMode::Snr.
    Control<QRadioButton>(d, "rbBits")->setChecked(true);
    Control<QLineEdit>(d, "edBits")->setText("1 0 1 1");
    Control<QSpinBox>(d, "seSamplesPerBit")->setValue(10);
    Control<QComboBox>(d, "cbNoise")->setCurrentIndex(1);  // ОСШ
    Control<QDoubleSpinBox>(d, "seNoiseDb")->setValue(-3.25);
    Control<QLineEdit>(d, "edNoiseSeed")->setText("42");
    const TTestSignal s = d.Signal();
    EXPECT_EQ(s.Source, TKeyingSource::Bits);
    EXPECT_EQ(s.Bits, "1 0 1 1");
    EXPECT_EQ(s.SamplesPerBit, 10);
    EXPECT_EQ(s.Noise, TNoiseMode::Snr);
    EXPECT_EQ(s.NoiseDb, -3.25);
    EXPECT_EQ(s.NoiseSeed, 42u);
    // The rate label follows from samples per bit: 10 samples give 4800 bit/s and 1280 give 37,5
    // bit/s, both consistent with 48000 samples per second.
    EXPECT_EQ(Control<QLabel>(d, "lblBitRate")->text(), QString::fromUtf8("4800 бит/с"));
    Control<QSpinBox>(d, "seSamplesPerBit")->setValue(1280);  // the decimal comma of the window's texts
    EXPECT_EQ(Control<QLabel>(d, "lblBitRate")->text(), QString::fromUtf8("37,5 бит/с"));

    // Every order of the sequences is offered.
    auto* orders = Control<QComboBox>(d, "cbPrbsOrder");
    // Collects the item data rather than the texts, so the check is on the orders the dialog would
    // store.
    std::vector<int> offered;
    for (int i = 0; i < orders->count(); ++i) offered.push_back(orders->itemData(i).toInt());
    EXPECT_EQ(offered, (std::vector<int>{7, 9, 11, 15, 20, 23, 31}));
}

TEST(SignalDialog, OkRefusesWhatCannotBePlayed) {
    // One row for each input that OK must refuse: which source radio to pick, the bits text, the
    // noise combo index, the seed text, and how the single error message begins.
    struct Case {
        const char* what;
        bool bits;
        const char* text;
        int noise;
        const char* seed;
        const char* problem;  // the start of the reason
    } cases[] = {
        {"no bits", true, "", 0, "1", "Биты: "},
        {"a letter among the bits", true, "01x1", 0, "1", "Биты: "},
        {"Eb/N0 of a pattern line", false, "", 2, "1", "Eb/N0 "},
        {"a negative seed", false, "", 1, "-1", "Начальное число шума"},
        {"a seed past 64 bits", false, "", 1, "18446744073709551616", "Начальное число шума"},
    };
    // A fresh dialog for each case, so the errors and result of one case cannot carry into the
    // next.
    for (const Case& c : cases) {
        TTestDialog d{TTestSignal()};
        Control<QRadioButton>(d, c.bits ? "rbBits" : "rbPattern")->setChecked(true);
        Control<QLineEdit>(d, "edBits")->setText(c.text);
        Control<QComboBox>(d, "cbNoise")->setCurrentIndex(c.noise);
        Control<QLineEdit>(d, "edNoiseSeed")->setText(c.seed);
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Rejected) << c.what;
        ASSERT_EQ(d.Errors.size(), 1u) << c.what;
        EXPECT_TRUE(d.Errors[0].startsWith(QString::fromUtf8(c.problem)))
            << c.what << ": " << d.Errors[0].toStdString();
    }
    // The signal from Prbs15Noisy is playable, so accept() goes through with no error.
    TTestDialog ok{Prbs15Noisy()};
    ok.accept();
    EXPECT_EQ(ok.result(), QDialog::Accepted);
    EXPECT_TRUE(ok.Errors.empty());
}

TEST(SignalDialog, HelperWritesTheBitsIntoTheActiveLineOrSaysWhyNot) {
    TTestDialog d{TTestSignal()};
    auto* helper = Control<QPushButton>(d, "btnToPattern");
    Control<QLineEdit>(d, "edBits")->setText("0110 1");
    Control<QSpinBox>(d, "seSamplesPerBit")->setValue(40);

    // Before SetPatternLineWriter there is nowhere to write the line, so the click must produce an
    // error.
    helper->click();  // no active line
    ASSERT_EQ(d.Errors.size(), 1u);
    EXPECT_TRUE(d.Errors[0].startsWith(QString::fromUtf8("Нет активной строки")));

    std::vector<QString> written;
    d.SetPatternLineWriter([&](const QString& line) { written.push_back(line); });
    // "0110 1" at 40 samples per bit: the space is skipped, and the runs 0, 11, 0 and 1 become 40,
    // 80, 40 and 40 samples.
    helper->click();
    EXPECT_EQ(written, (std::vector<QString>{"40 80 40 40"}));

    // A run longer than a line can hold: refused, nothing written.
    Control<QLineEdit>(d, "edBits")->setText("0111111");
    // Six ones at 1000 samples per bit make a single run of 6000 samples; the writer must not be
    // called, and a second error is added.
    Control<QSpinBox>(d, "seSamplesPerBit")->setValue(1000);
    helper->click();
    EXPECT_EQ(written.size(), 1u);
    ASSERT_EQ(d.Errors.size(), 2u);
    EXPECT_TRUE(d.Errors[1].startsWith(QString::fromUtf8("Биты нельзя записать строкой шаблона: ")));
}

TEST(SignalDialog, HelperWritesTheDifferentiallyKeyedRunsWhenDifferentialIsOn) {
    // "0110 1" has three ones: the phase comes back after two passes, whose
    // symbols are 0 1 0 0 1, 1 0 1 1 0.
    TTestDialog d{TTestSignal()};
    std::vector<QString> written;
    d.SetPatternLineWriter([&](const QString& line) { written.push_back(line); });
    Control<QRadioButton>(d, "rbBits")->setChecked(true);
    Control<QLineEdit>(d, "edBits")->setText("0110 1");
    Control<QSpinBox>(d, "seSamplesPerBit")->setValue(40);
    Control<QCheckBox>(d, "chkDifferential")->setChecked(true);
    // The two passes joined read 0100110110, whose runs of 1, 1, 2, 2, 1, 2 and 1 symbols at 40
    // samples each give the expected line.
    Control<QPushButton>(d, "btnToPattern")->click();
    EXPECT_EQ(written, (std::vector<QString>{"40 40 80 80 40 80 40"}));
    EXPECT_TRUE(d.Errors.empty());
}

class SignalDialogFiles : public FolderTest {};

TEST_F(SignalDialogFiles, BitsFromAFile) {
    TTestDialog d{TTestSignal()};
    auto* load = Control<QPushButton>(d, "btnBitsFile");
    // Line feeds, carriage returns and the leading space are dropped, so the three lines join into
    // 010111001, and loading switches the source to bits.
    d.BitsFile = QString::fromStdString(Make("bits.txt", "0101\n1100\r\n 1\n"));
    load->click();
    EXPECT_TRUE(d.Errors.empty());
    EXPECT_EQ(Control<QLineEdit>(d, "edBits")->text(), QString("010111001"));
    EXPECT_EQ(d.Signal().Source, TKeyingSource::Bits);

    // Not bits, too many to keep, missing: refused, the bits typed stay.
    const std::string many(2048, '1');
    // Each bad file (a word among the bits, 2048 bits, a file that does not exist) must add one
    // error and leave the bits already loaded in edBits.
    for (const std::string& path : {Make("text.txt", "01 hello"), Make("many.txt", many), Path("missing.txt")}) {
        d.BitsFile = QString::fromStdString(path);
        load->click();
    }
    EXPECT_EQ(d.Errors.size(), 3u);
    EXPECT_EQ(Control<QLineEdit>(d, "edBits")->text(), QString("010111001"));
}

TEST(SignalDialog, LevelThatIsNoNumberIsNeverGivenBack) {
    // However a level of nan or inf came in, the box shows the default and
    // the dialog gives back what the box shows.
    for (const double db : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()}) {
        TTestSignal s = Prbs15Noisy();
        s.NoiseDb = db;
        TTestDialog d(s);
        // A non-finite stored level is replaced by 20 in the box, and Signal reads the box, so NaN
        // or an infinity never comes back out.
        EXPECT_EQ(Control<QDoubleSpinBox>(d, "seNoiseDb")->value(), 20);
        EXPECT_EQ(d.Signal().NoiseDb, 20);
        EXPECT_TRUE(d.Problem().isEmpty()) << d.Problem().toStdString();
    }
    // Typed: the box takes no such text; the level stays a number in range.
    for (const char* text : {"nan", "inf", "-inf", "NaN"}) {
        TTestDialog d(Prbs15Noisy());
        auto* box = Control<QDoubleSpinBox>(d, "seNoiseDb");
        // The typed text replaces the whole field, and interpretText commits it as if the user had
        // left the box; whatever the box then keeps must be finite and lie between NoiseDbMin and
        // NoiseDbMax.
        box->selectAll();
        QTest::keyClicks(box, text);
        box->interpretText();
        const double level = d.Signal().NoiseDb;
        EXPECT_TRUE(std::isfinite(level) && level >= NoiseDbMin && level <= NoiseDbMax) << text << " -> " << level;
    }
}

TEST(SignalDialog, DifferentialKeyingIsShownGivenBackAndOnlyForBits) {
    TTestSignal s = Prbs15Noisy();
    s.Differential = true;
    TTestDialog d(s);
    QCheckBox* box = Control<QCheckBox>(d, "chkDifferential");
    EXPECT_TRUE(box->isChecked());
    // The checkbox is enabled for the PRBS source this signal holds, and it is disabled only once
    // pattern lines are chosen.
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(d.Signal(), s);
    box->setChecked(false);
    EXPECT_FALSE(d.Signal().Differential);
    // The pattern's lines key runs, not bits: nothing to key differentially.
    Control<QRadioButton>(d, "rbPattern")->setChecked(true);
    EXPECT_FALSE(box->isEnabled());
}
