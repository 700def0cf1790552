#include "WindowSettings.h"

#include "IniFile.h"
#include "RegistrySet.h"

bool LoadAmpAuto() {
    const std::string path = UserSettingsPath();
    if (path.empty()) return false;
    return TIniFile(path).ReadString(WindowSection, "Amp", std::string()) == "auto";
}

void SaveAmpAuto(bool on) {
    if (on == LoadAmpAuto()) return;
    const std::string path = UserSettingsPath();
    if (path.empty())
        throw ESettingsWriteError("Unable to write to ~/.config/Varno/settings.ini\nthe home folder is unknown");
    TIniFile ini(path);
    ini.WriteString(WindowSection, "Amp", on ? "auto" : "manual");
    try {
        ini.UpdateFile();
    } catch (const EIniWriteError& e) {
        throw ESettingsWriteError(e.what());
    }
}
