/*
 * Turns stored settings into generator parameters and readies a generator as Start would: reset,
 * compile the active line, set parameters, then design the filter.
 */
#include "StartSetup.h"

TGenParams ParamsFromSettings(const TSettings& settings) {
    const TSettings s = ClampToControls(settings);
    TGenParams p;
    p.Carrier = s.Carrier;
    p.Bandwidth = s.Pol;
    p.Taps = s.Kas;
    p.Transition = s.PerPol;
    p.TargetAmp = s.Amp;
    p.Keying = s.Phase;
    p.BandPass = s.isBPF;
    p.SinBranch = SinChecked(s);
    p.Invert = s.Invert;
    return p.Limited();
}

void PrepareGeneratorForStart(const TSettings& settings, TGenerator& g) {
    g.ResetForStart();
    const int line = ActiveLine(settings);
    // With no line checked, the pattern is compiled from an empty string.
    g.RestartPattern(line == 0 ? std::string() : settings.Set[static_cast<size_t>(line - 1)]);
    g.SetParameters(ParamsFromSettings(settings));
    g.DesignFilter();
}
