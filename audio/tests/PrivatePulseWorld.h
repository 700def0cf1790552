#pragma once
// The sound tests' private PulseAudio world: HOME, the runtime folders and
// the client's settings pointed into a temporary folder, so that a daemon the
// test starts there is the only one a client finds (no autospawn, no
// server or device named by the environment). Restored when it goes.
#include <QString>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "../../session/tests/FolderTest.h"

class TPrivatePulseWorld {
public:
    // folder: the test's temporary folder; unset: the variables that would
    // name another server or device (PULSE_SINK, PULSE_SOURCE).
    TPrivatePulseWorld(const QString& folder, const std::vector<const char*>& unset) {
        for (const char* sub : {"/home", "/run", "/run/pulse"})
            std::filesystem::create_directories((folder + sub).toStdString());
        std::filesystem::permissions((folder + "/run").toStdString(), std::filesystem::perms::owner_all);
        std::filesystem::permissions((folder + "/run/pulse").toStdString(), std::filesystem::perms::owner_all);
        std::ofstream((folder + "/client.conf").toStdString()) << "autospawn = no\n";
        Set("HOME", (folder + "/home").toStdString());
        Set("XDG_RUNTIME_DIR", (folder + "/run").toStdString());
        Set("PULSE_RUNTIME_PATH", (folder + "/run/pulse").toStdString());
        Set("PULSE_CLIENTCONFIG", (folder + "/client.conf").toStdString());
        Set("PULSE_SERVER", std::nullopt);
        for (const char* name : unset) Set(name, std::nullopt);
    }

private:
    void Set(const char* name, const std::optional<std::string>& value) {
        FEnv.push_back(std::make_unique<TEnvVar>(name, value));
    }
    std::vector<std::unique_ptr<TEnvVar>> FEnv;
};
