/*
 * Shows and edits a TTestSignal. The constructor fills the controls from the signal, and
 * UpdateControls enables each one according to the chosen source and noise mode. Signal reads the
 * controls back over a copy of the starting signal, and Problem checks the result so that accept
 * can refuse an unplayable choice. Two helpers feed the bits field: one loads a file, the other
 * turns the typed bits into a pattern line through the writer set by SetPatternLineWriter.
 */
#include "SignalDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cmath>
#include <cstring>
#include <vector>

#include "BitKeying.h"
#include "BitsToPattern.h"
#include "IniFile.h"
#include "Prbs.h"
#include "Units.h"
#include "ui_SignalDialog.h"

namespace {

// A bits file larger than this is not a list that a stored line could hold.
constexpr size_t MaxBitsFileBytes = 1024 * 1024;

// The decibels as the spin box shows them (two decimals); a level that is no
// number (nan, inf) shows as the default, which the box can hold.
double ShownDb(double db) { return std::isfinite(db) ? std::nearbyint(db * 100) / 100 : TTestSignal().NoiseDb; }

}  // namespace

TSignalDialog::TSignalDialog(const TTestSignal& signal, QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TSignalDialog>()), FInitial(signal) {
    FUi->setupUi(this);
    // Only orders that TPrbs accepts are listed; each item shows the polynomial with its tap, and
    // its data holds the order.
    for (int order = 1; order <= 31; ++order)
        if (TPrbs::IsOrder(order))
            FUi->cbPrbsOrder->addItem(QString::fromUtf8("2^%1−1 (x^%1 + x^%2 + 1)").arg(order).arg(TPrbs(order).Tap()),
                                      order);
    FUi->seSamplesPerBit->setRange(SamplesPerBitRange.Min, SamplesPerBitRange.Max);
    FUi->seNoiseDb->setRange(NoiseDbMin, NoiseDbMax);

    switch (signal.Source) {
        case TKeyingSource::Pattern:
            FUi->rbPattern->setChecked(true);
            break;
        case TKeyingSource::Bits:
            FUi->rbBits->setChecked(true);
            break;
        case TKeyingSource::Prbs:
            FUi->rbPrbs->setChecked(true);
            break;
    }
    FUi->edBits->setText(QString::fromStdString(signal.Bits));
    const int order = FUi->cbPrbsOrder->findData(signal.PrbsOrder);
    // A stored order missing from the list falls back to the order of a default TTestSignal.
    FUi->cbPrbsOrder->setCurrentIndex(order < 0 ? FUi->cbPrbsOrder->findData(TTestSignal().PrbsOrder) : order);
    FUi->seSamplesPerBit->setValue(SamplesPerBitRange.Clamp(signal.SamplesPerBit));
    FUi->chkDifferential->setChecked(signal.Differential);
    // The noise box's index is taken as the TNoiseMode value here and cast back in Signal, so the
    // items must stay in the enum's order.
    FUi->cbNoise->setCurrentIndex(static_cast<int>(signal.Noise));
    FUi->seNoiseDb->setValue(ShownDb(signal.NoiseDb));
    FUi->edNoiseSeed->setText(QString::number(signal.NoiseSeed));

    connect(FUi->buttonBox, &QDialogButtonBox::accepted, this, &TSignalDialog::accept);
    connect(FUi->buttonBox, &QDialogButtonBox::rejected, this, &TSignalDialog::reject);
    connect(FUi->btnBitsFile, &QPushButton::clicked, this, [this] { LoadBitsFile(); });
    connect(FUi->btnToPattern, &QPushButton::clicked, this, [this] { BitsToLine(); });
    for (QRadioButton* rb : {FUi->rbPattern, FUi->rbBits, FUi->rbPrbs})
        connect(rb, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(FUi->cbNoise, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    connect(FUi->seSamplesPerBit, &QSpinBox::valueChanged, this, [this] { UpdateControls(); });
    // Sets the enabled states and the bit-rate label for the starting values before any signal
    // fires.
    UpdateControls();
}

TSignalDialog::~TSignalDialog() = default;

// Starting from FInitial keeps any field that has no control here at the value the dialog opened
// with.
TTestSignal TSignalDialog::Signal() const {
    TTestSignal s = FInitial;
    s.Source = FUi->rbBits->isChecked()   ? TKeyingSource::Bits
               : FUi->rbPrbs->isChecked() ? TKeyingSource::Prbs
                                          : TKeyingSource::Pattern;
    s.Bits = FUi->edBits->text().toStdString();
    s.PrbsOrder = FUi->cbPrbsOrder->currentData().toInt();
    s.SamplesPerBit = FUi->seSamplesPerBit->value();
    s.Differential = FUi->chkDifferential->isChecked();
    s.Noise = static_cast<TNoiseMode>(FUi->cbNoise->currentIndex());
    // A level with more decimals than the box shows stays as it was stored
    // until the operator changes it.
    if (FUi->seNoiseDb->value() != ShownDb(FInitial.NoiseDb) || !std::isfinite(FInitial.NoiseDb))
        s.NoiseDb = FUi->seNoiseDb->value();
    uint64_t seed = 0;
    // An unreadable seed leaves the starting seed in place; Problem reports it as an error.
    if (ParseSeed(FUi->edNoiseSeed->text().trimmed().toStdString(), seed)) s.NoiseSeed = seed;
    return s;
}

// Checks run in a fixed order and the first failure is returned: bits, then Eb/N0 with a pattern
// line, then the noise level range, then the seed. The level is checked even when noise is off.
QString TSignalDialog::Problem() const {
    const TTestSignal s = Signal();
    if (s.Source == TKeyingSource::Bits) {
        std::string error;
        // Only the error text matters here; the parsed bits are discarded.
        ParseBits(s.Bits, error);
        if (!error.empty()) return QString::fromUtf8("Биты: ") + QString::fromStdString(error);
    }
    if (s.Noise == TNoiseMode::EbN0 && s.Source == TKeyingSource::Pattern)
        return QString::fromUtf8(
            "Eb/N0 задаётся только для манипуляции битами или ПСП: у строки шаблона нет "
            "скорости в битах. Выберите ОСШ или другой источник.");
    if (!std::isfinite(s.NoiseDb) || s.NoiseDb < NoiseDbMin || s.NoiseDb > NoiseDbMax)
        return QString::fromUtf8("Уровень шума: число дБ от %1 до %2.").arg(NoiseDbMin).arg(NoiseDbMax);
    uint64_t seed = 0;
    if (!ParseSeed(FUi->edNoiseSeed->text().trimmed().toStdString(), seed))
        return QString::fromUtf8("Начальное число шума: целое число от 0 до 18446744073709551615.");
    return {};
}

void TSignalDialog::accept() {
    if (const QString problem = Problem(); !problem.isEmpty()) {
        ShowError(problem);
        return;
    }
    QDialog::accept();
}

// The bit-rate label is 48000 divided by samples per bit: 40 gives 1200 бит/с. Differential keying
// is disabled only for the pattern source.
void TSignalDialog::UpdateControls() {
    const bool prbs = FUi->rbPrbs->isChecked();
    FUi->cbPrbsOrder->setEnabled(prbs);
    FUi->chkDifferential->setEnabled(!FUi->rbPattern->isChecked());
    const bool noise = FUi->cbNoise->currentIndex() != 0;
    FUi->seNoiseDb->setEnabled(noise);
    FUi->edNoiseSeed->setEnabled(noise);
    const int spb = FUi->seSamplesPerBit->value();
    FUi->lblBitRate->setText(QString::fromUtf8("%1 бит/с").arg(WindowNumber(48000.0 / spb, 8, 'g')));
}

// The read is capped at MaxBitsFileBytes, and a read failure shows the system's text for its error
// number. The bits are checked against the stored line length before they replace the field, and
// the source then switches to bits.
void TSignalDialog::LoadBitsFile() {
    const QString path = AskBitsFileName();
    if (path.isEmpty()) return;
    std::string bytes;
    if (const int err = ReadFileBytes(QFile::encodeName(path).toStdString(), bytes, MaxBitsFileBytes); err != 0) {
        ShowError(
            QString::fromUtf8("Не удалось прочитать %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
        return;
    }
    std::string error;
    const std::vector<uint8_t> bits = ParseBits(bytes, error);
    if (!error.empty()) {
        ShowError(QString::fromUtf8("%1: %2").arg(path, QString::fromStdString(error)));
        return;
    }
    // The bits are kept with the settings, in a value of at most 2047 characters.
    if (bits.size() > PatternMaxLineChars) {
        ShowError(QString::fromUtf8("В файле %1 бит; с настройками хранится не больше %2.")
                      .arg(bits.size())
                      .arg(PatternMaxLineChars));
        return;
    }
    std::string text;
    // Each bit value b becomes the character '0' + b, one character per bit.
    for (const uint8_t b : bits) text += static_cast<char>('0' + b);
    FUi->edBits->setText(QString::fromStdString(text));
    FUi->rbBits->setChecked(true);
}

// A parse error leaves line empty with the parser's message in error, so both kinds of failure
// reach the same message box.
void TSignalDialog::BitsToLine() {
    if (!FWriteLine) {
        ShowError(QString::fromUtf8("Нет активной строки шаблона: отметьте строку в окне."));
        return;
    }
    std::string error;
    const std::vector<uint8_t> bits = ParseBits(FUi->edBits->text().toStdString(), error);
    std::string line;
    // Differential keying plays the running XOR of the bits: the line gets
    // those symbols, over the period in which they repeat.
    if (error.empty())
        line = BitsToPatternLine(FUi->chkDifferential->isChecked() ? DifferentialPeriod(bits) : bits,
                                 FUi->seSamplesPerBit->value(), error);
    if (line.empty()) {
        ShowError(QString::fromUtf8("Биты нельзя записать строкой шаблона: ") + QString::fromStdString(error));
        return;
    }
    FWriteLine(QString::fromStdString(line));
}

QString TSignalDialog::AskBitsFileName() {
    return QFileDialog::getOpenFileName(this, QString::fromUtf8("Биты из файла"), QString(),
                                        QString::fromUtf8("Биты (*.txt *.bits);;Все файлы (*)"), nullptr,
                                        QFileDialog::DontUseNativeDialog);
}

// A warning box titled with the dialog's own title; tests can override it.
void TSignalDialog::ShowError(const QString& text) { QMessageBox::warning(this, windowTitle(), text); }
