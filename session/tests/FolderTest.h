#pragma once
// Shared by the app tests: a fixture with a temporary folder and its file
// helpers, and an environment variable set for a scope (so that the real
// per-user store is never touched).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class TEnvVar {
public:
    TEnvVar(const char* name, const std::optional<std::string>& value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~TEnvVar() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }
    TEnvVar(const TEnvVar&) = delete;
    TEnvVar& operator=(const TEnvVar&) = delete;

private:
    const char* FName;
    std::optional<std::string> FOld;
};

class FolderTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (FDir.path() + "/").toStdString() + name; }
    // Writes bytes to the file name in the folder; returns its path.
    std::string Make(const std::string& name, const std::string& bytes) const {
        const std::string p = Path(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Names in a folder (the test folder by default), so that a left-over temporary file shows.
    std::vector<std::string> Entries(const std::string& folder = {}) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder.empty() ? FDir.path().toStdString() : folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir FDir;
};
