#pragma once
// What the command-line subcommands `vedron render` and `vedron play` share:
// the options that choose the sound and its length, loading the settings as
// the window would, the generator set-up of a press of Start, and the
// renderer that writes the sound to a WAV file.
//
// Every function returns a TResult (Result.h): Status 0 to go on, otherwise
// the exit status for main() and the complete line to print on stderr.
// Messages begin with the command's name ("vedron render: ..."), except the
// one of a pattern line that does not compile, which is the window's own text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Clipping.h"
#include "Generator.h"
#include "RegistrySet.h"
#include "Result.h"
#include "SoundFile.h"

// Carriers above this frequency, in Hz, are warned about: the signal is at
// the edge of the band (at half the sample rate it is silence).
inline constexpr int32_t BandEdgeCarrier = 20000;

// Whole buffers for a length in seconds: text is a decimal number greater
// than 0 ("2", "0.5", "1.25"), rounded up exactly (2 -> 8 buffers, 0.1 -> 1).
// False when the text is not such a number or the length exceeds INT32_MAX buffers.
bool SecondsToBuffers(std::string_view text, int64_t& buffers);

// The first run of a pattern line longer than MaxRunLength samples, as
// written ("6000"); empty when there is none. A file's run is cut to
// MaxRunLength (files written for it rely on that) with a warning; a typed
// one is refused, as `vedron pattern` refuses bits that need one.
std::string OverlongRun(std::string_view line);
// "the run 6000 is longer than 5000 samples, the longest a line holds"
std::string OverlongRunText(const std::string& run);

// One change to the loaded settings from the command line.
struct TKeyChange {
    std::string Option;  // how it was given, for messages: "--set Carrier=3000", "--carrier"
    std::string Key;
    std::string Value;
};

// The options that choose the sound.
struct TSoundOptions {
    std::optional<std::string> SettingsFile;  // --settings FILE; none: the per-user store
    bool Defaults = false;                    // --defaults: neither, the store's defaults
    int64_t Buffers = 0;                      // --buffers N or --seconds S; 0 when neither is given
    // Applied after the file in this order: each --set KEY=VALUE as given,
    // then --carrier and --amp.
    std::vector<TKeyChange> Changes;
    std::optional<std::string> Pattern;  // --pattern LINE: the active line's runs
    // The test signal; each one given replaces the file's key.
    std::optional<TKeyingSource> Source;   // --bits, --bits-file or --prbs
    std::string Bits;                      // --bits or the text of --bits-file
    std::optional<int32_t> PrbsOrder;      // --prbs N
    std::optional<int32_t> SamplesPerBit;  // --samples-per-bit S or --baud B
    // How the options are spelled, for the messages of the checks that join
    // them with the file: the command line declares them.
    std::string SamplesPerBitOption;  // which of the two was given
    std::string NoiseOption;          // which of --snr and --ebn0 was given
    std::string SeedOption;           // "--seed"
    std::string BitsOptions;          // the options of keying from bits, "A, B or C"
    std::string NoiseOptions;         // the options of noise, "A or B"
    std::string DefaultsOption;       // "--defaults"
    std::optional<TNoiseMode> Noise;  // --snr DB or --ebn0 DB
    std::optional<double> NoiseDb;
    std::optional<uint64_t> Seed;    // --seed N
    bool Differential = false;       // --differential
    std::string DifferentialOption;  // "--differential"
    // --amp auto: the amplitude chosen by AutoAmplitude (StartSetup.h) once
    // the rest is applied, in place of the file's Amp.
    bool AutoAmp = false;
    std::string SnrOption;  // "--snr", for the check of a noise bandwidth without an SNR
    // Without SettingsFile: these settings instead of the stored ones (a
    // sweep's results must not depend on the machine's window settings).
    std::optional<TSettings> BaseSettings;
    // False where the signal does not play at the generator's rate
    // (`vedron channel` checks the file's channel at its input's rate), so
    // that the load says nothing of a noise bandwidth above 24000 Hz.
    bool AtGeneratorRate = true;
};

// The settings as the window would hold them: a named file read as the menu's
// "Открыть..." reads it (with the file defaults; a file that does not exist,
// cannot be read or is larger than IniMaxFileBytes is an ExitFailure error;
// "-" is the standard input), else the per-user store read as at program
// start. The file is read once. What the load had to leave out, cut or clamp
// is added to warnings, one line each ("a.gen: Carrier: ...").
TResult LoadSoundSettings(const TSoundOptions& options, TSettings& settings, std::string_view command,
                          std::vector<std::string>* warnings = nullptr);
// The same with the test-signal keys, and the options' changes applied after
// the file (a value out of its range refused, unlike the file's own values).
// A change that cannot be applied, or a combination that cannot be made
// (--ebn0 or --samples-per-bit without bits, --seed without noise), is an
// ExitUsage error naming the option.
TResult LoadSoundSettings(const TSoundOptions& options, TSettings& settings, TTestSignal& signal,
                          std::string_view command, std::vector<std::string>* warnings = nullptr);

// What the test signal holds beyond the plain keyed carrier that no option
// set: keying from bits or a PRBS, noise, the channel's effects ("PRBS9
// keying at 40 samples per bit, noise at Eb/N0 6 dB, channel moderate");
// empty when nothing. LoadSoundSettings warns with it when it reads the store.
std::string StoredExtras(const TSoundOptions& options, const TTestSignal& signal);

// The warnings for values a load keeps although they cannot sound as
// written, each "a.gen: KEY: ...": a pattern run longer than MaxRunLength (cut
// to it), a carrier held at half the sample rate (silence). Stored files
// rely on both, so they stay; the window and the command line say them.
std::vector<std::string> KeptValueWarnings(const std::string& fileName, const TSettings& loaded);
// The same for the test signal's keys at the generator's rate: a noise
// bandwidth above half the sample rate, kept because `vedron channel` reads
// the same file at rates up to 192 kHz, is the whole band here.
std::vector<std::string> KeptValueWarnings(const std::string& fileName, const TTestSignal& signal);

// The warnings for a loaded file: a missing section, values cut or not
// numbers, values out of range, a carrier above BandEdgeCarrier.
std::vector<std::string> SettingsWarnings(const std::string& fileName, const TLoadReport& report,
                                          const TSettings& loaded);

// PrepareGeneratorForStart on a fresh generator: afterwards FillBuffer(buf, 0,
// BufferSamples) yields, buffer by buffer, what Start would play. A pattern
// line that does not compile gives ExitBadPattern and "'x' is not a valid
// integer value." (the window's error text, with its full stop).
TResult PrepareSound(const TSettings& settings, TGenerator& generator);
// The same with a test signal; one that cannot be made gives ExitUsage and
// its key's message ("Bits: no bits are given").
TResult PrepareSound(const TSettings& settings, const TTestSignal& signal, TGenerator& generator);

// LoadSoundSettings, then PrepareSound. A pattern line that does not compile
// is named before the error text: "a.gen: Set03: 'x' is not a valid integer value.".
TResult LoadAndPrepareSound(const TSoundOptions& options, TGenerator& generator, std::string_view command,
                            std::vector<std::string>* warnings = nullptr);

// Asks a running RenderWav to stop after the buffer it is writing (from a
// signal handler: async-signal-safe).
void RequestRenderStop() noexcept;
// Withdraws the request (for a new render in the same process).
void ClearRenderStop() noexcept;
// Whether a stop was requested (for the other commands that work in blocks).
bool RenderStopRequested() noexcept;

// Writes the next `buffers` buffers of the generator (each FillBuffer(buf, 0,
// 12000)) to a 48000 Hz, 16-bit, mono PCM WAV file. The file is written
// as a new file in the output's folder (TReplacementFile) and renamed into
// place, so a failure leaves neither a truncated file nor a damaged old one.
// With showProgress, the percentage done is shown on stderr as it goes. After
// RequestRenderStop it returns ExitInterrupted without a message, the old
// output untouched and the progress line ended.
// threads: the Hilbert and band-pass passes of long renders are shared out
// over this many threads; the file is the same for any number.
TResult RenderWav(TGenerator& generator, int64_t buffers, const std::string& outputPath, bool showProgress,
                  std::string_view command, int32_t threads = 1);

struct TRenderRequest {
    int64_t Buffers = 0;  // buffers written (with SkipLeadIn, two more are made)
    std::string Output;   // a file, or "-": the standard output
    TSoundFormat Format = TSoundFormat::Wav;
    bool SkipLeadIn = false;  // make and drop the silent and the faded first buffers
    int32_t Threads = 1;
    // Called before each buffer with the buffers written so far and the
    // total; true stops the render as RequestRenderStop does (the window's
    // progress box and its cancel button).
    std::function<bool(int64_t done, int64_t total)> Progress;
};

// Writes the generator's next buffers as the request says, through a
// TSoundFileWriter (a named file appears only when complete; the standard
// output is written as it goes, a WAV there announcing the request's
// length). A reader that goes away (EPIPE) ends it with ExitBrokenPipe and no
// message; a stop (RequestRenderStop or Progress) with ExitInterrupted and no
// message, the old output untouched. Messages are prefixed with the command
// ("vedron render: "), none when command is empty (the window).
// The samples are written by a thread of their own (TBackgroundSoundWriter),
// handed over 32 buffers at a time; a write's failure ends the render at the
// next handoff with the writer's own result.
// afterBuffer, when given, is called after each buffer made (for progress).
// clips, when given, counts the samples written and those held at the bounds.
TResult RenderSound(TGenerator& generator, const TRenderRequest& request, std::string_view command,
                    const std::function<void()>& afterBuffer = {}, TClipCount* clips = nullptr);

// The most threads a render takes.
inline constexpr int32_t MaxRenderThreads = 256;
