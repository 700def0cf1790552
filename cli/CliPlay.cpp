// vedron play: the sound that a press of Start would play, on a sound device,
// through the same four-buffer stream as the window. vedron devices: the
// device list as the window shows it.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>

#include "Cli.h"
#include "CliOptions.h"
#include "SoundController.h"
#include "SoundSystem.h"

namespace {

constexpr std::string_view PlayCommand = "vedron play";
constexpr std::string_view DevicesCommand = "vedron devices";
constexpr std::string_view PlayUsage =
    "vedron play [--settings FILE.gen] [--device NUMBER|NAME] [--backend pulse|portaudio] [--buffers N | --seconds S]";

constexpr const char* PlayHelp =
    "Usage: vedron play [--settings FILE.gen] [--device NUMBER|NAME] [--backend pulse|portaudio]\n"
    "                   [--buffers N | --seconds S]\n"
    "Plays the sound that a press of Start would play on a sound output device.\n"
    "\n"
    "  --settings FILE.gen  the parameter file (\"-\": standard input); default: the stored settings\n"
    "  --device NUMBER|NAME the output as `vedron devices` lists it: its number, its sink name or\n"
    "                       its description; default: the system's\n"
    "  --backend B          the sound system: pulse (the sound server), portaudio or auto (the\n"
    "                       sound server when one answers); default: the stored choice, else auto\n"
    "  --buffers N          play N buffers of 12000 samples (250 ms) and stop\n"
    "  --seconds S          play S seconds (such as 2 or 0.5), rounded up to whole buffers\n"
    "                       without either, play until Ctrl-C\n";

// After the options shared with render (SoundOptionsHelp).
constexpr const char* PlayHelpTail =
    "  -h, --help           show this text\n"
    "  --                   end of the options\n"
    "\n"
    "Each gap in the sound is reported while it plays (\"underrun at 12.3 s: 0.10 s of silence\"),\n"
    "and their count at the end. Ctrl-C or SIGTERM ends the play at once.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read, the device was not found, reported an\n"
    "error or went away (the sound server stopped, the output removed), 2 bad options or a\n"
    "pattern line that does not compile, 130 a counted play stopped by Ctrl-C or SIGTERM.\n";

constexpr const char* DevicesHelp =
    "Usage: vedron devices [--backend pulse|portaudio]\n"
    "Lists the sound output devices that accept 48000 Hz mono 16-bit, one per line, after a\n"
    "first line \"# sound system: NAME\" that names the sound system in use (PulseAudio when\n"
    "a sound server answers, else PortAudio): the number, the name the desktop shows and,\n"
    "from a sound server, the sink name, each of which `vedron play --device` takes. The\n"
    "system's default output comes first, marked \"(default)\"; the window lists them in\n"
    "this order.\n"
    "Exit status: 0 listed, 1 no such device was found.\n";

constexpr const char* NoDevices =
    "no sound output device was found that accepts 48000 Hz mono 16-bit (is a sound server "
    "such as PulseAudio running?)";

// The warning texts use the window's line breaks (CR LF); a terminal wants LF.
std::string ForTerminal(std::string text) {
    for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 1);
    return text;
}

// Ctrl-C and SIGTERM reach the event loop through a pipe: the handler only
// writes one byte (and the next such signal ends the program outright).
int SignalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
}

bool InstallStopSignals() {
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// A device given by number, sink name or description must be in the list.
TResult ResolveDevice(TWaveOutService& service, const std::string& text, int32_t& device) {
    const std::vector<TWaveDevice> devices = ListWaveDevices(service, MakeStreamFormat());
    const bool byNumber = !text.empty() &&
                          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (const TWaveDevice* d = FindWaveDevice(devices, text)) {
        device = d->Number;
        return {};
    }
    const std::string what = byNumber ? "number " + text : "named '" + text + "'";
    if (devices.empty())
        return {ExitFailure, std::string(PlayCommand) + ": no sound output device " + what + ": " + NoDevices};
    return {ExitFailure,
            std::string(PlayCommand) + ": no sound output device " + what + " (vedron devices lists them)"};
}

// --backend, else the stored choice, else auto.
TResult ChooseBackend(const std::optional<std::string>& option, std::string_view command, TBackendChoice& choice) {
    choice = TBackendChoice::Auto;
    if (option) {
        if (!ParseBackend(*option, choice))
            return {ExitUsage,
                    std::string(command) + ": --backend takes pulse, portaudio or auto, not '" + *option + "'"};
        return {};
    }
    const std::string stored = LoadOutputSettings().Backend;
    if (!stored.empty() && !ParseBackend(stored, choice))
        std::fprintf(stderr, "%s: the stored sound system '%s' is unknown; auto is used\n",
                     std::string(command).c_str(), stored.c_str());
    return {};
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
    std::optional<std::string> deviceText, backendText;
    TResult r = TakeSoundOptions(args, options, PlayCommand);
    if (r.Ok()) r = TakeOption(args, "--device", deviceText, PlayCommand);
    if (r.Ok()) r = TakeOption(args, "--backend", backendText, PlayCommand);
    TBackendChoice backend = TBackendChoice::Auto;
    if (r.Ok()) r = ChooseBackend(backendText, PlayCommand, backend);
    if (r.Ok()) r = NoArgumentsLeft(args, PlayCommand, PlayUsage);
    if (!r.Ok()) return ReportResult(r);

    // From here on a stop signal is kept for the event loop, which stops the
    // stream with the stop protocol.
    if (!InstallStopSignals()) {
        std::fprintf(stderr, "%s: cannot catch Ctrl-C\n", std::string(PlayCommand).c_str());
        return ExitFailure;
    }
    TGenerator prepared;
    std::vector<std::string> warnings;
    r = LoadAndPrepareSound(options, prepared, PlayCommand, &warnings);
    ReportWarnings(warnings, PlayCommand);
    if (!r.Ok()) return ReportResult(r);

    QCoreApplication app(argc, argv);
    const std::unique_ptr<TWaveOutService> output = MakeWaveOutService(backend);
    TWaveOutService& service = *output;
    bool warned = false;
    const std::string command(PlayCommand);
    TSoundController sound(service, [&warned, &command](const std::string& text) {
        warned = true;
        std::fprintf(stderr, "%s: %s\n", command.c_str(), ForTerminal(text).c_str());
    });
    sound.Stream().SetFaultHandler([&warned, &command](const TOutputFault& fault) {
        warned = true;
        std::fprintf(stderr, "%s: %s\n", command.c_str(), OutputProblemText(fault).c_str());
    });
    sound.Stream().SetUnderrunHandler([&command](const TUnderrun& u) {
        std::fprintf(stderr, "%s: underrun at %.1f s: %.2f s of silence\n", command.c_str(), u.At, u.Length);
    });
    int32_t device = WAVE_MAPPER;
    if (deviceText) {
        r = ResolveDevice(service, *deviceText, device);
        if (!r.Ok()) return ReportResult(r);
    }
    sound.SetBufferLimit(static_cast<uint64_t>(options.Buffers));
    sound.SetClosedHandler([] { QCoreApplication::exit(0); });

    bool interrupted = false;
    // The first signal ends the play: a device that hands nothing back (a
    // sound server that has stopped answering) is left behind after a second.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    QSocketNotifier stopNotifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&sound, &interrupted, &giveUp] {
        interrupted = true;
        char bytes[16];
        while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        // A press of Stop: the next buffer that comes back closes the device.
        sound.Stop();
        giveUp.start(1000);
    });

    // A press of Start, the generator readied as the window readies it.
    sound.StartPrepared(std::move(prepared), device);
    if (sound.LastOpenResult() != MMSYSERR_NOERROR) return ExitFailure;
    app.exec();
    // Samples held at the bounds are no longer the asked signal (nor its noise).
    const std::string clipped = ClippingReport(sound.Clips(), sound.Parameters().TargetAmp,
                                               sound.Generator().NoiseSigma());
    if (!clipped.empty()) ReportWarnings({clipped}, PlayCommand);
    if (const uint64_t n = sound.Stream().Underruns(); n > 0)
        std::fprintf(stderr, "%s: %llu underrun%s, %.2f s of silence in all\n", command.c_str(),
                     static_cast<unsigned long long>(n), n == 1 ? "" : "s", sound.Stream().UnderrunSeconds());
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
    std::vector<std::string> rest = args;
    std::optional<std::string> backendText;
    TResult r = TakeOption(rest, "--backend", backendText, DevicesCommand);
    TBackendChoice backend = TBackendChoice::Auto;
    if (r.Ok()) r = ChooseBackend(backendText, DevicesCommand, backend);
    if (r.Ok()) r = NoArgumentsLeft(rest, DevicesCommand, "vedron devices [--backend pulse|portaudio]");
    if (!r.Ok()) return ReportResult(r);
    const std::unique_ptr<TWaveOutService> service = MakeWaveOutService(backend);
    const std::vector<TWaveDevice> devices = ListWaveDevices(*service, MakeStreamFormat());
    if (devices.empty()) return ReportResult({ExitFailure, std::string(DevicesCommand) + ": " + NoDevices});
    std::printf("# sound system: %s\n", service->Backend().c_str());
    for (const TWaveDevice& d : devices)
        std::printf("%d\t%s%s%s\n", d.Number, d.Name.c_str(), d.Key.empty() ? "" : ("\t" + d.Key).c_str(),
                    d.Default ? "\t(default)" : "");
    return ExitOk;
}
