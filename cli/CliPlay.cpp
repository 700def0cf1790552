// vedron play: the sound that a press of Start would play, on a sound device,
// through the same four-buffer stream as the window. vedron devices: the
// device list as the window shows it.
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>

#include "Cli.h"
#include "PaWaveOut.h"
#include "CliOptions.h"
#include "SoundController.h"
#include "StopSignals.h"

namespace {

constexpr std::string_view PlayCommand = "vedron play";
constexpr std::string_view DevicesCommand = "vedron devices";
constexpr std::string_view PlayUsage =
    "vedron play [--settings FILE.gen] [--device NUMBER|NAME] [--buffers N | --seconds S]";

constexpr const char* PlayHelp =
    "Usage: vedron play [--settings FILE.gen] [--device NUMBER|NAME] [--buffers N | --seconds S]\n"
    "Plays the sound that a press of Start would play on a sound output device.\n"
    "\n"
    "  --settings FILE.gen  the parameter file (\"-\": standard input); default: the stored settings\n"
    "  --device NUMBER|NAME the output device as `vedron devices` lists it; default: the system's\n"
    "  --buffers N          play N buffers of 12000 samples (250 ms) and stop\n"
    "  --seconds S          play S seconds (such as 2 or 0.5), rounded up to whole buffers\n"
    "                       without either, play until Ctrl-C\n";

// After the options shared with render (SoundOptionsHelp).
constexpr const char* PlayHelpTail =
    "  -h, --help           show this text\n"
    "  --                   end of the options\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read, the device was not found or reported\n"
    "an error, 2 bad options or a pattern line that does not compile, 130 a counted play\n"
    "stopped by Ctrl-C or SIGTERM.\n";

constexpr const char* DevicesHelp =
    "Usage: vedron devices\n"
    "Lists the sound output devices that accept 48000 Hz mono 16-bit, one per line: the\n"
    "number and the name that `vedron play --device` takes. The system's default output\n"
    "comes first, marked \"(default)\" after its name; the window lists them in this order.\n"
    "Exit status: 0 listed, 1 no such device was found.\n";

constexpr const char* NoDevices =
    "no sound output device was found that accepts 48000 Hz mono 16-bit (is a sound server "
    "such as PulseAudio running?)";

// The warning texts use the window's line breaks (CR LF); a terminal wants LF.
std::string ForTerminal(std::string text) {
    for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 1);
    return text;
}

// A device given by number or by name must be in the list.
TResult ResolveDevice(TWaveOutService& service, const std::string& text, int32_t& device) {
    const std::vector<TWaveDevice> devices = ListWaveDevices(service, MakeStreamFormat());
    const bool byNumber = !text.empty() &&
                          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    int32_t number = -1;
    if (byNumber && !TryStrToInt(text, number)) number = -1;
    for (const TWaveDevice& d : devices)
        if (byNumber ? d.Number == number : d.Name == text) {
            device = d.Number;
            return {};
        }
    const std::string what = byNumber ? "number " + text : "named '" + text + "'";
    if (devices.empty())
        return {ExitFailure, std::string(PlayCommand) + ": no sound output device " + what + ": " + NoDevices};
    return {ExitFailure,
            std::string(PlayCommand) + ": no sound output device " + what + " (vedron devices lists them)"};
}

}  // namespace

int RunPlay(int argc, char** argv, const std::vector<std::string>& arguments) {
    std::vector<std::string> args = arguments;
    if (WantsHelp(args)) {
        std::fputs(PlayHelp, stdout);
        std::fputs(SoundOptionsHelp, stdout);
        std::fputs(PlayHelpTail, stdout);
        return ExitOk;
    }
    TSoundOptions options;
    std::optional<std::string> deviceText;
    TResult r = TakeSoundOptions(args, options, PlayCommand);
    if (r.Ok()) r = TakeOption(args, "--device", deviceText, PlayCommand);
    if (r.Ok()) r = NoArgumentsLeft(args, PlayCommand, PlayUsage);
    if (!r.Ok()) return ReportResult(r);

    // From here on a stop signal is kept for the event loop, which stops the
    // stream with the stop protocol.
    if (!CatchStopSignals(TRepeatedStop::EndAtOnce)) {
        std::fprintf(stderr, "%s: cannot catch Ctrl-C\n", std::string(PlayCommand).c_str());
        return ExitFailure;
    }
    TGenerator prepared;
    std::vector<std::string> warnings;
    r = LoadAndPrepareSound(options, prepared, PlayCommand, &warnings);
    ReportWarnings(warnings, PlayCommand);
    if (!r.Ok()) return ReportResult(r);

    QCoreApplication app(argc, argv);
    TPaWaveOut service;
    bool warned = false;
    TSoundController sound(service, [&warned](const std::string& text) {
        warned = true;
        std::fprintf(stderr, "%s: %s\n", std::string(PlayCommand).c_str(), ForTerminal(text).c_str());
    });
    int32_t device = WAVE_MAPPER;
    if (deviceText) {
        r = ResolveDevice(service, *deviceText, device);
        if (!r.Ok()) return ReportResult(r);
    }
    sound.SetBufferLimit(static_cast<uint64_t>(options.Buffers));
    sound.SetClosedHandler([] { QCoreApplication::exit(0); });

    bool interrupted = false;
    QObject stopWatch;  // ends before the sound controller it stops
    ConnectStopSignals(&stopWatch, [&sound, &interrupted] {
        interrupted = true;
        // A press of Stop: the next buffer that comes back closes the device.
        sound.Stop();
    });

    // A press of Start, the generator readied as the window readies it.
    sound.StartPrepared(std::move(prepared), device);
    if (sound.LastOpenResult() != MMSYSERR_NOERROR) return ExitFailure;
    app.exec();
    // Samples held at the bounds are no longer the asked signal (nor its noise).
    const std::string clipped = ClippingReport(sound.Clips(), sound.Parameters().TargetAmp,
                                               sound.Generator().NoiseSigma());
    if (!clipped.empty()) ReportWarnings({clipped}, PlayCommand);
    if (warned) return ExitFailure;
    // Without a count, Ctrl-C is the way a play ends; a counted play that is
    // stopped early did not do what was asked.
    return interrupted && options.Buffers > 0 ? ExitInterrupted : ExitOk;
}

int RunDevices(int, char**, const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(DevicesHelp, stdout);
        return ExitOk;
    }
    if (const TResult r = NoArgumentsLeft(args, DevicesCommand, "vedron devices"); !r.Ok()) return ReportResult(r);
    TPaWaveOut service;
    const std::vector<TWaveDevice> devices = ListWaveDevices(service, MakeStreamFormat());
    if (devices.empty()) return ReportResult({ExitFailure, std::string(DevicesCommand) + ": " + NoDevices});
    for (const TWaveDevice& d : devices)
        std::printf("%d\t%s%s\n", d.Number, d.Name.c_str(), d.Default ? "\t(default)" : "");
    return ExitOk;
}
