// The save round trip on arbitrary bytes: the bytes as a parameter file,
// other settings saved into it, and the file read back. The 31 keys must
// read back as written, every other line must stay byte for byte and in
// order, and a second save of the same settings must change nothing.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "IniFile.h"
#include "RegistrySet.h"

namespace {

const char* const Keys[31] = {"Set01", "Set02",  "Set03", "Set04", "Set05",   "Set06", "Set07", "Set08",
                              "Set09", "Set10",  "Is01",  "Is02",  "Is03",    "Is04",  "Is05",  "Is06",
                              "Is07",  "Is08",   "Is09",  "Is10",  "Carrier", "Amp",   "Pol",   "PerPol",
                              "Kas",   "XScope", "Phase", "isBPF", "isSin",   "isCos", "Invert"};

std::string Folder() {
    // tmpfs where there is one: every save is flushed to the disk.
    static const std::string folder = [] {
        const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string f = base + "/vedron-fuzz-save." + std::to_string(::getpid());
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The key of one of the 31 keys that this line sets ("name=..."), or nullptr.
const char* KeyOf(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || Trim(line).substr(0, 1) == "[") return nullptr;
    const std::string_view name = Trim(line.substr(0, eq));
    for (const char* k : Keys)
        if (SameName(name, k)) return k;
    return nullptr;
}

// A line a save may add: one of the keys, the section's header, a blank line.
bool MayBeAdded(std::string_view line) {
    line = Trim(line);
    return line.empty() || line == "[phase-shift keying]" || KeyOf(line) != nullptr;
}

// Other settings than the loaded ones, so that every key's line changes.
TSettings Changed(TSettings s) {
    std::rotate(s.Set.begin(), s.Set.begin() + 1, s.Set.end());
    for (bool& b : s.Is) b = !b;
    for (int32_t* v : {&s.Carrier, &s.Amp, &s.Pol, &s.PerPol, &s.Kas, &s.XScope})
        *v = *v == INT32_MAX ? INT32_MIN : *v + 1;
    for (bool* b : {&s.Phase, &s.isBPF, &s.isSin, &s.isCos, &s.Invert}) *b = !*b;
    return s;
}

// What a written value reads back as: one line, without the blanks around it.
TSettings AsStored(TSettings s) {
    for (std::string& line : s.Set) {
        for (char& c : line)
            if (c == '\r' || c == '\n' || c == '\0') c = ' ';
        line = std::string(Trim(line));
    }
    return s;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string before(reinterpret_cast<const char*>(data), size);
    const std::string path = Folder() + "/a.gen";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << before;

    const TSettings wanted = Changed(LoadFromFile(path));
    SaveToFile(path, wanted);
    const std::string after = ReadAll(path);
    // The 31 keys read back as written.
    Check(LoadFromFile(path) == AsStored(wanted));

    // Every other line is there, unchanged and in order; the lines of the
    // keys are replaced in place and new lines are only keys, the section's
    // header or a blank line before it.
    // A UTF-8 byte-order mark stays in front of everything.
    constexpr std::string_view Bom = "\xEF\xBB\xBF";
    const bool bom = std::string_view(before).substr(0, 3) == Bom;
    Check(bom == (std::string_view(after).substr(0, 3) == Bom));
    const std::vector<std::string_view> old = Lines(std::string_view(before).substr(bom ? 3 : 0)),
                                        now = Lines(std::string_view(after).substr(bom ? 3 : 0));
    // A last line without a line end gets one (the file's own) when lines follow it.
    const bool openEnd = !old.empty() && before.back() != '\n';
    size_t j = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        const std::string_view line = old[i];
        for (;;) {
            Check(j < now.size());
            if (now[j] == line) break;
            if (openEnd && i + 1 == old.size() && now[j].substr(0, line.size()) == line &&
                now[j].size() == line.size() + 1 && now[j].back() == '\r')
                break;
            const char* key = KeyOf(line);
            if (key != nullptr && now[j].substr(0, std::string_view(key).size() + 1) == std::string(key) + "=") break;
            Check(MayBeAdded(now[j]));
            ++j;
        }
        ++j;
    }
    for (; j < now.size(); ++j) Check(MayBeAdded(now[j]));

    // A second save of the same settings changes nothing.
    SaveToFile(path, wanted);
    Check(ReadAll(path) == after);
    return 0;
}
