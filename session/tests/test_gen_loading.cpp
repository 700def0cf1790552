// Every parameter file the project holds, and a table of odd values, read
// and written as they always were: the loaded values, what the load reported,
// the bytes a save writes and what a typed value does, compared with a dump
// made by the reader before the key table replaced it
// (reference/gen_loads.txt), for the files that dump names.
// VEDRON_WRITE_GEN_LOADS=FILE writes the dump of this build to FILE, to see a
// difference; the checked-in dump never changes with the reader.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RegistrySet.h"

namespace {

// The repository root, three folders up from this file (tests, then session, then the root); the
// reference dump and every file name it lists are taken relative to it.
const std::filesystem::path Source = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

// Reads a whole file as raw bytes; if the file cannot be opened, nothing is copied into s and the
// result is empty, which the check on the reference dump depends on.
std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// %.17g gives enough significant digits to tell any two doubles apart, so a loaded value that
// changes only in its last bit still changes its line in the dump; 0.1, for example, prints as
// 0.10000000000000001.
std::string Figure(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Bytes as one line: line ends and other control characters escaped.
std::string Escaped(std::string_view bytes) {
    // The backslash is doubled so that a backslash already in the bytes cannot be mistaken for an
    // escape added here; bytes of 0x80 and above pass unchanged. For example, "a\r\nb" becomes
    // a\x0D\nb.
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (b < 0x20 || b == 0x7F) {
            // "\x", two hex digits and the terminator take 5 of the 8 chars.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else
            out += c;
    }
    return out;
}

// The settings appear in a fixed order on two lines: first the ten Set strings, numbered k + 1
// (Set1 to Set10), then the Is flags as one digit each, followed by the numeric fields.
std::string Dump(const TSettings& s) {
    std::string out;
    for (size_t k = 0; k < 10; ++k) out += " Set" + std::to_string(k + 1) + "=" + Escaped(s.Set[k]);
    out += "\n  Is=";
    for (const bool b : s.Is) out += b ? "1" : "0";
    out += " Carrier=" + std::to_string(s.Carrier) + " Amp=" + std::to_string(s.Amp) + " Pol=" + std::to_string(s.Pol) +
           " PerPol=" + std::to_string(s.PerPol) + " Kas=" + std::to_string(s.Kas) +
           " XScope=" + std::to_string(s.XScope) + " Phase=" + std::to_string(s.Phase) +
           " isBPF=" + std::to_string(s.isBPF) + " isSin=" + std::to_string(s.isSin) +
           " isCos=" + std::to_string(s.isCos) + " Invert=" + std::to_string(s.Invert) + "\n";
    return out;
}

// Enums are written as their integer values, so renumbering TKeyingSource-style enums changes the
// dump. Every entry of Paths is printed, whatever PathCount says.
std::string Dump(const TTestSignal& t) {
    std::string out = "  Source=" + std::to_string(static_cast<int>(t.Source)) + " Bits=" + Escaped(t.Bits) +
                      " PrbsOrder=" + std::to_string(t.PrbsOrder) +
                      " SamplesPerBit=" + std::to_string(t.SamplesPerBit) +
                      " Noise=" + std::to_string(static_cast<int>(t.Noise)) + " NoiseDb=" + Figure(t.NoiseDb) +
                      " NoiseSeed=" + std::to_string(t.NoiseSeed) + " Differential=" + std::to_string(t.Differential) +
                      "\n";
    const TChannelParams& c = t.Channel;
    out += "  PathCount=" + std::to_string(c.PathCount);
    for (const TPathParams& p : c.Paths)
        out += " (" + Figure(p.DelayMs) + "," + Figure(p.PowerDb) + "," + Figure(p.SpreadHz) + "," + Figure(p.ShiftHz) +
               ")";
    out += " FreqOffset=" + Figure(c.FreqOffsetHz) + " Drift=" + Figure(c.DriftHzPerS) +
           " ClockPpm=" + Figure(c.ClockPpm) + " Impulses=" + Figure(c.ImpulseRate) + "," + Figure(c.ImpulseLevelDb) +
           " NoiseBandwidth=" + Figure(c.NoiseBandwidthHz) + " ChannelSeed=" + std::to_string(c.Seed) + "\n";
    return out;
}

// One file's bytes, read with either store's defaults, and written back.
std::string DumpLoad(const std::string& name, const std::string& bytes, const QTemporaryDir& dir) {
    // Each file is loaded twice, first with the file defaults and then with the store defaults.
    // Only the file-defaults pass goes on to the test signal, the saves and the read-back checks;
    // the continue below skips these for the store pass.
    std::string out = "== " + name + "\n";
    for (const bool store : {false, true}) {
        TLoadReport report;
        const TSettings s = LoadFromBytes(bytes, store ? RegistryDefaults() : FileDefaults(), &report);
        out += store ? "store defaults:\n" : "file defaults:\n";
        out += Dump(s);
        out += "  read=" + std::to_string(report.Read) + " section=" + std::to_string(report.SectionFound) + "\n";
        for (const auto& c : report.CutValues) out += "  cut " + c.Key + " " + std::to_string(c.Length) + "\n";
        for (const auto& v : report.IgnoredValues)
            out += "  ignored " + v.Key + " '" + Escaped(v.Text) + "' used " + v.Used + "\n";
        for (const TClampedValue& c : ClampedValues(s))
            out += "  clamped " + c.Key + " " + std::to_string(c.Loaded) + " -> " + std::to_string(c.Used) + "\n";
        if (store) continue;
        out += "  active line " + std::to_string(ActiveLine(s)) + "\n";
        out += Dump(report.Signal);
        for (const std::string& p : report.SignalProblems) out += "  problem " + Escaped(p) + "\n";
        std::vector<std::string> problems;
        const TTestSignal alone = LoadTestSignalFromBytes(bytes, &problems);
        // The test signal read on its own must match what the full load reported, problems
        // included; otherwise a line in the dump records the difference.
        if (!(alone == report.Signal) || problems != report.SignalProblems)
            out += "  the test signal alone reads otherwise\n";
        // A save over the file itself, and into a new file, of what was read.
        const std::string over = (dir.path() + "/over.gen").toStdString();
        // The original bytes are written to over.gen first, so that SaveToFile writes over an
        // existing file. The dump then shows what a save does to existing content, next to a save
        // into a file that does not yet exist.
        std::ofstream(over, std::ios::binary) << bytes;
        SaveToFile(over, s, report.Signal);
        out += "  saved over: " + Escaped(Bytes(over)) + "\n";
        const std::string fresh = (dir.path() + "/fresh.gen").toStdString();
        // fresh.gen is removed before each save so that neither save sees the other's output. The
        // second save passes no test signal.
        std::filesystem::remove(fresh);
        SaveToFile(fresh, s, report.Signal);
        out += "  saved new: " + Escaped(Bytes(fresh)) + "\n";
        std::filesystem::remove(fresh);
        SaveToFile(fresh, s);
        out += "  saved the 31: " + Escaped(Bytes(fresh)) + "\n";
        // What was written reads back as what was read.
        TLoadReport again;
        // The file saved over is read back with the file defaults and compared with what was first
        // loaded; only a mismatch adds a line.
        const TSettings back = LoadFromFile(over, FileDefaults(), &again);
        if (!(back == s)) out += "  the save reads back otherwise\n";
        if (!(again.Signal == report.Signal)) out += "  the saved test signal reads back otherwise\n";
    }
    return out;
}

// Odd values of every key, as files hold them.
const char* const OddFiles[] = {
    "[phase-shift keying]\nCarrier=99999\nAmp=-5\nPol=0\nPerPol=5000\nKas=999\nXScope=0\n",
    "[phase-shift keying]\nCarrier=abc\nAmp=1e3\nIs03=yes\nPhase=2\nisBPF=-1\nisSin= 1 \nisCos=0x1\nInvert=\n",
    "[Phase-Shift Keying]\ncarrier=1200\nSET01=40 6000 40\nset02=  1 2 3  \nIS05=1\nis07=1\n",
    "[phase-shift keying]\r\nCarrier=1800\r\nSet01=\xcf\xf0\xe8\xe2\xe5\xf2\r\n",
    "[phase-shift keying]\nKeyingSource=PRBS\nPrbsOrder=15\nSamplesPerBit=0\nNoise=EbN0\nNoiseDb=-40\n"
    "NoiseSeed=18446744073709551615\nBits=0110 1\n",
    "[phase-shift keying]\nKeyingSource=psk\nPrbsOrder=8\nSamplesPerBit=x\nNoise=loud\nNoiseDb=1e3\nNoiseSeed=-1\n"
    "Bits=01x\nDifferential=yes\n",
    "[phase-shift keying]\nKeyingSource=bits\nBits=\nNoiseDb=+6.5\nSamplesPerBit=99999\nDifferential=1\n",
    "[phase-shift keying]\nChannel=moderate\nFreqOffset=3\nDrift=-0.5\nClockPpm=100\nImpulses=5,6\n"
    "NoiseBandwidth=3000\nChannelSeed=7\n",
    "[phase-shift keying]\nChannel=custom\nPath1=0,0,1\nPath2=2,-3,1,0.5\nPath3=\nPath4=1,1,1\n",
    "[phase-shift keying]\nChannel=good\nPath1=0,0,1\nPath2=\n",
    "[phase-shift keying]\nChannel=off\nPath1=0,0,1\nFreqOffset=20000\nDrift=5000\nClockPpm=-2000\n"
    "NoiseBandwidth=30000\n",
    "[phase-shift keying]\nChannel=Poor\nNoiseBandwidth=200000\nImpulses=5\nChannelSeed=x\nFreqOffset=abc\n",
    "[phase-shift keying]\nChannel=wild\nPath1=0,0\nPath2=1,1,1\nDrift=nan\nClockPpm=inf\n",
    "[phase-shift keying]\nPath2=1,1,1\nPath1=0,0,1\nNoiseBandwidth=-5\n",
    "[phase-shift keying]\nChannel=flat\n",
    "[phase-shift keying]\nChannel=off\n",
    "; a note\n[other]\nCarrier=5\n",
    "",
    "[phase-shift keying]\nDifferential=0\nNoise=off\n",
};

// Values typed on the command line (--set KEY=VALUE), from the defaults.
const std::pair<const char*, const char*> TypedValues[] = {
    {"Carrier", "1200"},
    {"carrier", "24000"},
    {"Carrier", "24001"},
    {"Carrier", "0"},
    {"Carrier", "x"},
    {"Amp", "32767"},
    {"Amp", "40000"},
    {"Pol", "22001"},
    {"PerPol", "1000"},
    {"Kas", "256"},
    {"XScope", "376"},
    {"XScope", "377"},
    {"Phase", "0"},
    {"Phase", "yes"},
    {"isBPF", "5"},
    {"Set03", "40 80"},
    {"Is10", "1"},
    {"Set11", "1"},
    {"Nothing", "1"},
    {"KeyingSource", "prbs"},
    {"KeyingSource", "psk"},
    {"Bits", "0101"},
    {"Bits", "012"},
    {"PrbsOrder", "31"},
    {"PrbsOrder", "8"},
    {"SamplesPerBit", "0"},
    {"SamplesPerBit", "48001"},
    {"SamplesPerBit", "x"},
    {"Noise", "snr"},
    {"Noise", "loud"},
    {"NoiseDb", "121"},
    {"NoiseDb", "-31"},
    {"NoiseDb", "6.5"},
    {"NoiseDb", "nan"},
    {"NoiseSeed", "-1"},
    {"NoiseSeed", "42"},
    {"Differential", "1"},
    {"Differential", "x"},
    {"Channel", "poor"},
    {"Channel", "wild"},
    {"Channel", "custom"},
    {"Path1", "0,0,1"},
    {"Path2", "1,1,1"},
    {"Path1", "0,0"},
    {"FreqOffset", "20000"},
    {"FreqOffset", "-7.5"},
    {"Drift", "x"},
    {"ClockPpm", "1001"},
    {"Impulses", "5,6"},
    {"Impulses", "5"},
    {"NoiseBandwidth", "3000"},
    {"NoiseBandwidth", "100000"},
    {"NoiseBandwidth", "-1"},
    {"ChannelSeed", "7"},
    {"ChannelSeed", "x"},
};

// The files are those the dump names ("== examples/example.gen"), the files
// of the project when it was made: a file added since is no old file.
std::string DumpAll(const std::string& before) {
    // One temporary folder serves every file; over.gen and fresh.gen are reused by each DumpLoad
    // call.
    QTemporaryDir dir;
    std::string out;
    std::istringstream lines(before);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("== ", 0) == 0 && line.find('/') != std::string::npos) {
            const std::string name = line.substr(3);
            out += DumpLoad(name, Bytes(Source / name), dir);
        }
    // The odd files are numbered from 1, in the order of OddFiles.
    for (size_t i = 0; i < std::size(OddFiles); ++i) out += DumpLoad("odd " + std::to_string(i + 1), OddFiles[i], dir);
    out += "== typed\n";
    // Each typed value starts from FileDefaults and a fresh TTestSignal, so one value never
    // carries into the next. A refusal adds only its error line, while an accepted value adds both
    // dumps.
    for (const auto& [key, value] : TypedValues) {
        TSettings s = FileDefaults();
        TTestSignal t;
        std::string error;
        const bool ok = SetKeyValue(s, t, key, value, error);
        out += std::string(key) + "=" + value + ": " + (ok ? "ok" : "refused: " + error) + "\n";
        if (ok) out += Dump(s) + Dump(t);
    }
    return out;
}

// Compares the reference dump with one made now; a loader change that alters any value, report,
// saved byte or refusal text shows as a differing line.
TEST(GenLoading, EveryFileReadsAndSavesAsBefore) {
    const std::string before = Bytes(Source / "session/tests/reference/gen_loads.txt");
    ASSERT_FALSE(before.empty());
    const std::string now = DumpAll(before);
    // The new dump is written before the comparison, so a failing run still leaves it for
    // inspection.
    if (const char* to = std::getenv("VEDRON_WRITE_GEN_LOADS")) std::ofstream(to, std::ios::binary) << now;
    // Line by line, so that a difference names its file.
    std::istringstream a(before), b(now);
    std::string la, lb, file;
    // file keeps the last "== " header seen, so a failure names the file it belongs to. ASSERT
    // stops at the first differing line, and later lines are not compared.
    for (int line = 1; std::getline(a, la); ++line) {
        if (la.rfind("== ", 0) == 0) file = la;
        ASSERT_TRUE(std::getline(b, lb)) << "ends before line " << line;
        ASSERT_EQ(la, lb) << "line " << line << " (" << file << ")";
    }
    // The reference dump is exhausted; any line still left in the new dump is reported here.
    EXPECT_FALSE(std::getline(b, lb)) << "more lines than before: " << lb;
}

}  // namespace
