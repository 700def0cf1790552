/*
 * A dialog that edits a TChannelParams: up to four fading paths as rows, frequency offset, drift,
 * clock error, impulse noise, noise bandwidth and seed. The constructor sets each box's range from
 * the TChannelParams limits and shows the values clamped and rounded. It then wires every row edit
 * to PathsEdited, which keeps the preset list matching the rows. Choosing a preset rewrites the
 * rows through ShowPaths, whose FShowing flag holds PathsEdited back until all boxes are set.
 * Params builds the result on top of the initial parameters and keeps each initial figure the box
 * still shows in rounded form, so opening and accepting does not round values that have more
 * decimals. accept stays open with a warning while Problem reports anything.
 */
#include "ChannelDialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QSignalBlocker>
#include <cmath>

#include "RegistrySet.h"
#include "ui_ChannelDialog.h"

namespace {

// The sample rate the window plays at, for the ranges that depend on it.
constexpr double WindowRate = 48000.0;

// The preset list: "no fading", the presets by name, then paths of one's own.
const char* const NoFading = "";
const char* const OwnPaths = "custom";

struct TPresetCaption {
    const char* Name;
    const char* Caption;
};
// Preset returns names from ChannelPresetNames, and PathsEdited finds the list item by this Name,
// so a preset missing here would leave the list without a current item.
const TPresetCaption PresetCaptions[] = {
    {"good", "Хороший (good): 2 пути, 0,5 мс, 0,1 Гц"},
    {"moderate", "Средний (moderate): 2 пути, 1 мс, 0,5 Гц"},
    {"poor", "Плохой (poor): 2 пути, 2 мс, 1 Гц"},
    {"disturbed", "Возмущённый (disturbed): 2 пути, 4 мс, 2,5 Гц"},
    {"flat", "Один путь (flat): 1 Гц"},
};

// The special text stands in for the box's minimum; an empty text shows the number itself.
void Configure(QDoubleSpinBox* box, double min, double max, int decimals, double step, const QString& special = {}) {
    box->setDecimals(decimals);
    box->setRange(min, max);
    box->setSingleStep(step);
    box->setSpecialValueText(special);
    box->setAccelerated(true);
}

// A value as a box would hold it: in its range (NaN as 0) and rounded to its decimals.
double Shown(const QDoubleSpinBox* box, double v) {
    // NaN is replaced before the clamp, since a NaN would compare false with both bounds.
    if (std::isnan(v)) v = 0.0;
    v = std::clamp(v, box->minimum(), box->maximum());
    // Rounded by printing with the box's decimals and reading back: 0.12345 in a box of 3 decimals
    // becomes 0.123.
    return QString::number(v, 'f', box->decimals()).toDouble();
}

void Show(QDoubleSpinBox* box, double v) { box->setValue(Shown(box, v)); }

// The box's value, or the value it started from when that lies in its range
// and the box still shows it (a figure with more decimals than the box has).
double Kept(const QDoubleSpinBox* box, double initial) {
    if (std::isfinite(initial) && initial >= box->minimum() && initial <= box->maximum() &&
        box->value() == Shown(box, initial))
        return initial;
    return box->value();
}

}  // namespace

TChannelDialog::TChannelDialog(const TChannelParams& params, QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::TChannelDialog>()), FInitial(params) {
    // setupUi must come first: the rows below take its widgets.
    FUi->setupUi(this);
    FRows[0] = {FUi->chkPath1, FUi->sePathDelay1, FUi->sePathPower1, FUi->sePathSpread1, FUi->sePathShift1};
    FRows[1] = {FUi->chkPath2, FUi->sePathDelay2, FUi->sePathPower2, FUi->sePathSpread2, FUi->sePathShift2};
    FRows[2] = {FUi->chkPath3, FUi->sePathDelay3, FUi->sePathPower3, FUi->sePathSpread3, FUi->sePathShift3};
    FRows[3] = {FUi->chkPath4, FUi->sePathDelay4, FUi->sePathPower4, FUi->sePathSpread4, FUi->sePathShift4};
    using P = TChannelParams;
    for (const TPathRow& row : FRows) {
        Configure(row.Delay, 0, P::MaxDelayMs, 3, 0.1);
        Configure(row.Power, P::MinPowerDb, P::MaxPowerDb, 1, 1);
        Configure(row.Spread, 0, P::MaxSpreadHz, 2, 0.1);
        Configure(row.Shift, -P::MaxShiftHz, P::MaxShiftHz, 2, 0.1);
        row.Spread->setToolTip(QString::fromUtf8("Доплеровский разброс (2σ); 0 — путь без замираний"));
    }
    Configure(FUi->seFreqOffset, -P::MaxFreqOffsetHz, P::MaxFreqOffsetHz, 2, 0.1);
    Configure(FUi->seDrift, -P::MaxDriftHzPerS, P::MaxDriftHzPerS, 3, 0.01);
    Configure(FUi->seClockPpm, -P::MaxClockPpm, P::MaxClockPpm, 2, 1);
    FUi->seClockPpm->setToolTip(
        QString::fromUtf8("Больше нуля — часы передатчика спешат: 1000 Гц при +100 ppm "
                          "выходят как 1000,1 Гц"));
    Configure(FUi->seImpulseRate, 0, P::MaxImpulseRate, 2, 0.1, QString::fromUtf8("нет"));
    Configure(FUi->seImpulseLevel, P::MinImpulseLevelDb, P::MaxImpulseLevelDb, 1, 1);
    FUi->seImpulseLevel->setToolTip(QString::fromUtf8("Относительно средней мощности сигнала"));
    // At 48000 Hz the bandwidth runs from 0 to 24000 Hz in whole hertz, and 0 reads "вся полоса".
    Configure(FUi->seNoiseBandwidth, 0, WindowRate / 2, 0, 100, QString::fromUtf8("вся полоса"));
    FUi->seNoiseBandwidth->setToolTip(
        QString::fromUtf8("Полоса, в которой задано ОСШ шума из диалога «Сигнал» (например, 3000 Гц)"));

    FUi->cbPreset->addItem(QString::fromUtf8("Без замираний"), QString::fromLatin1(NoFading));
    for (const TPresetCaption& p : PresetCaptions)
        FUi->cbPreset->addItem(QString::fromUtf8(p.Caption), QString::fromLatin1(p.Name));
    FUi->cbPreset->addItem(QString::fromUtf8("Свои пути"), QString::fromLatin1(OwnPaths));

    // The values are shown before any signal is connected, so the single PathsEdited at the end
    // sets the preset list once.
    ShowPaths(params);
    Show(FUi->seFreqOffset, params.FreqOffsetHz);
    Show(FUi->seDrift, params.DriftHzPerS);
    Show(FUi->seClockPpm, params.ClockPpm);
    Show(FUi->seImpulseRate, params.ImpulseRate);
    Show(FUi->seImpulseLevel, params.ImpulseLevelDb);
    Show(FUi->seNoiseBandwidth, params.NoiseBandwidthHz);
    FUi->edSeed->setText(QString::number(params.Seed));

    connect(FUi->buttonBox, &QDialogButtonBox::accepted, this, &TChannelDialog::accept);
    connect(FUi->buttonBox, &QDialogButtonBox::rejected, this, &TChannelDialog::reject);
    connect(FUi->cbPreset, &QComboBox::activated, this, [this](int index) { PresetChosen(index); });
    for (const TPathRow& row : FRows) {
        connect(row.On, &QCheckBox::toggled, this, [this] { PathsEdited(); });
        for (QDoubleSpinBox* box : {row.Delay, row.Power, row.Spread, row.Shift})
            connect(box, &QDoubleSpinBox::valueChanged, this, [this] { PathsEdited(); });
    }
    // The impulse rate only decides whether its level box is enabled.
    connect(FUi->seImpulseRate, &QDoubleSpinBox::valueChanged, this, [this] { UpdateControls(); });
    PathsEdited();
}

TChannelDialog::~TChannelDialog() = default;

void TChannelDialog::ShowPaths(const TChannelParams& params) {
    // While set, every row signal reaches PathsEdited and returns at once, so a preset half shown
    // is not taken for paths of one's own.
    FShowing = true;
    // A path count outside 0..MaxPaths in the given parameters is clamped before it picks the
    // rows.
    const int count = std::clamp(params.PathCount, 0, TChannelParams::MaxPaths);
    for (int i = 0; i < TChannelParams::MaxPaths; ++i) {
        const TPathRow& row = FRows[i];
        // Rows beyond the paths keep what they hold, ready to be switched on.
        row.On->setChecked(i < count);
        if (i >= count) continue;
        const TPathParams& p = params.Paths[static_cast<size_t>(i)];
        Show(row.Delay, p.DelayMs);
        Show(row.Power, p.PowerDb);
        Show(row.Spread, p.SpreadHz);
        Show(row.Shift, p.ShiftHz);
    }
    FShowing = false;
}

// Checked rows are packed in order: rows 1 and 3 checked give PathCount 2 with row 3 as Paths[1].
// The initial figures are picked by row index, not by packed index. Paths is cleared first so
// unused entries do not break Preset's comparison of the arrays.
void TChannelDialog::RowPaths(TChannelParams& c) const {
    c.PathCount = 0;
    c.Paths = {};
    for (int i = 0; i < TChannelParams::MaxPaths; ++i) {
        const TPathRow& row = FRows[i];
        if (!row.On->isChecked()) continue;
        // A row that showed a path from the start keeps its exact figures.
        const TPathParams initial = i < FInitial.PathCount ? FInitial.Paths[static_cast<size_t>(i)]
                                                           : TPathParams{NAN, NAN, NAN, NAN};
        TPathParams& p = c.Paths[static_cast<size_t>(c.PathCount++)];
        p.DelayMs = Kept(row.Delay, initial.DelayMs);
        p.PowerDb = Kept(row.Power, initial.PowerDb);
        p.SpreadHz = Kept(row.Spread, initial.SpreadHz);
        p.ShiftHz = Kept(row.Shift, initial.ShiftHz);
    }
}

TChannelParams TChannelDialog::Params() const {
    // Starting from the initial parameters keeps every field the dialog does not show; the seed
    // too stays as it was when its text does not parse.
    TChannelParams c = FInitial;
    RowPaths(c);
    c.FreqOffsetHz = Kept(FUi->seFreqOffset, FInitial.FreqOffsetHz);
    c.DriftHzPerS = Kept(FUi->seDrift, FInitial.DriftHzPerS);
    c.ClockPpm = Kept(FUi->seClockPpm, FInitial.ClockPpm);
    c.ImpulseRate = Kept(FUi->seImpulseRate, FInitial.ImpulseRate);
    c.ImpulseLevelDb = Kept(FUi->seImpulseLevel, FInitial.ImpulseLevelDb);
    c.NoiseBandwidthHz = Kept(FUi->seNoiseBandwidth, FInitial.NoiseBandwidthHz);
    uint64_t seed = 0;
    if (ParseSeed(FUi->edSeed->text().trimmed().toStdString(), seed)) c.Seed = seed;
    return c;
}

// Only the path count and the paths are compared, against each preset applied to a
// default-constructed TChannelParams.
std::string TChannelDialog::Preset() const {
    // The presets' figures all fit the boxes, so a match is exact.
    TChannelParams rows;
    RowPaths(rows);
    for (const std::string_view name : ChannelPresetNames) {
        TChannelParams preset;
        ApplyChannelPreset(name, preset);
        if (preset.PathCount == rows.PathCount && preset.Paths == rows.Paths) return std::string(name);
    }
    return {};
}

void TChannelDialog::PresetChosen(int index) {
    const QString name = FUi->cbPreset->itemData(index).toString();
    if (name == QLatin1String(OwnPaths)) {
        // Paths of one's own start from the first row when none is on.
        bool any = false;
        for (const TPathRow& row : FRows) any = any || row.On->isChecked();
        if (!any) FRows[0].On->setChecked(true);
        PathsEdited();
        return;
    }
    TChannelParams preset;
    // "Без замираний" shows the paths of a default-constructed TChannelParams.
    if (name != QLatin1String(NoFading)) ApplyChannelPreset(name.toStdString(), preset);
    ShowPaths(preset);
    PathsEdited();
}

void TChannelDialog::PathsEdited() {
    if (FShowing) return;
    // The preset list follows the rows: a preset they match, no fading, or paths of one's own.
    bool any = false;
    for (const TPathRow& row : FRows) any = any || row.On->isChecked();
    const std::string preset = Preset();
    // No row checked means no fading, even when that would match a preset.
    const QString data = !any             ? QString::fromLatin1(NoFading)
                         : preset.empty() ? QString::fromLatin1(OwnPaths)
                                          : QString::fromStdString(preset);
    // The list is set in code here, so its signals are blocked while it changes.
    const QSignalBlocker quiet(FUi->cbPreset);
    FUi->cbPreset->setCurrentIndex(FUi->cbPreset->findData(data));
    UpdateControls();
}

void TChannelDialog::UpdateControls() {
    for (const TPathRow& row : FRows)
        for (QDoubleSpinBox* box : {row.Delay, row.Power, row.Spread, row.Shift}) box->setEnabled(row.On->isChecked());
    // The level is enabled only for an impulse rate above zero, which the box shows as "нет".
    FUi->seImpulseLevel->setEnabled(FUi->seImpulseRate->value() > 0);
}

QString TChannelDialog::Problem() const {
    uint64_t seed = 0;
    // The seed is checked first; Params below falls back to the initial seed when the text does
    // not parse.
    if (!ParseSeed(FUi->edSeed->text().trimmed().toStdString(), seed))
        return QString::fromUtf8("Начальное число канала: целое число от 0 до 18446744073709551615.");
    // The boxes hold only what is in range; this guards what they cannot see.
    if (const std::string error = ValidateChannel(Params(), WindowRate); !error.empty())
        return QString::fromUtf8("Канал: ") + QString::fromStdString(error);
    return {};
}

// Overrides QDialog::accept: the dialog stays open with a warning until Problem returns an empty
// text.
void TChannelDialog::accept() {
    if (const QString problem = Problem(); !problem.isEmpty()) {
        ShowError(problem);
        return;
    }
    QDialog::accept();
}

void TChannelDialog::ShowError(const QString& text) { QMessageBox::warning(this, windowTitle(), text); }
