#pragma once
// What only the window keeps, in the per-user store (never in parameter
// files): the section "window", key "Amp" = "auto" while the amplitude box
// shows "авто". The "Amp" key of the settings then holds the amplitude that
// "авто" chose, so that a parameter file saved from the window, and the
// command line reading the store, play what the window played.
inline constexpr const char* WindowSection = "window";

// True when the store says "auto".
bool LoadAmpAuto();
// Written when on, or when the store says "auto" and it is now off (the
// key then reads "manual"). Throws ESettingsWriteError.
void SaveAmpAuto(bool on);
