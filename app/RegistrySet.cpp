// Placeholder until the settings stores are built: defaults and clamps only.
#include "RegistrySet.h"

TSettings RegistryDefaults() {
    TSettings s;
    s.Set[0] = "100 100";
    s.Is[0] = true;
    s.Carrier = 2400;
    s.Amp = 30000;
    s.Pol = 2500;
    s.PerPol = 10;
    s.Kas = 20;
    s.XScope = 20;
    s.Phase = true;
    s.isCos = true;
    return s;
}

TSettings FileDefaults() {
    TSettings s;
    s.Set[0] = "40 40 40 40 40 40 40 40 40 80";
    s.Is[0] = true;
    s.Carrier = 18000;
    s.Amp = 12000;
    s.Pol = 2500;
    s.PerPol = 100;
    s.Kas = 20;
    s.XScope = 20;
    s.isCos = true;
    return s;
}

namespace {
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
}  // namespace

TSettings ClampToControls(TSettings s) {
    s.Carrier = Clamp(s.Carrier, 1, 24000);
    s.Amp = Clamp(s.Amp, 1, 32767);
    s.Pol = Clamp(s.Pol, 1, 22000);
    s.PerPol = Clamp(s.PerPol, 1, 1000);
    s.Kas = Clamp(s.Kas, 1, 255);
    s.XScope = Clamp(s.XScope, 1, 376);
    return s;
}

int ActiveLine(const TSettings& s) {
    for (int k = 10; k >= 1; --k)
        if (s.Is[static_cast<size_t>(k - 1)]) return k;
    return 0;
}

TSettings LoadFromFile(const std::string&, const TSettings& defaults) { return defaults; }
void SaveToFile(const std::string& path, const TSettings&) { throw ESettingsWriteError("Unable to write to " + path); }
std::string UserSettingsPath() { return {}; }
TSettings LoadFromRegistry() { return RegistryDefaults(); }
void SaveToRegistry(const TSettings&) {}
