#include "StartSetup.h"

void ApplySettingsToSnapshot(const TSettings& settings, TGenerator& g) {
    const TSettings s = ClampToControls(settings);
    g.FKeying = s.Phase;
    g.FBPF = s.isBPF;
    g.FSinOut = SinChecked(s);
    g.FInvert = s.Invert;
    g.FCarrier = s.Carrier;
    g.FBandwidth = s.Pol;
    g.FTaps = s.Kas;
    g.FTransition = s.PerPol;
    g.FTargetAmp = s.Amp;
    g.LimitParameters();
}

void PrepareGeneratorForStart(const TSettings& settings, TGenerator& g) {
    const TSettings s = ClampToControls(settings);
    g.ResetForStart();
    const int line = ActiveLine(s);
    g.RestartPattern(line == 0 ? std::string() : s.Set[static_cast<size_t>(line - 1)]);
    ApplySettingsToSnapshot(s, g);
    g.FTableReady = false;
    g.DesignFilter();
    g.BuildSineTable();
}
