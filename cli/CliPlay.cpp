// vedron play: the sound that a press of Start would play, on a sound device,
// through the same four-buffer stream as the window. vedron devices: the
// device list as the window shows it.
#include <QCoreApplication>

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <string>

#include "ChannelFile.h"
#include "PulseRecorder.h"
#include "Cli.h"
#include "CliOptions.h"
#include "SoundController.h"
#include "SoundSystem.h"
#include "StopSignals.h"

namespace {

const std::string PlayCommand = CommandTitle(TCommandId::Play);
const std::string DevicesCommand = CommandTitle(TCommandId::Devices);

constexpr const char* NoDevices =
    "no sound output device was found that accepts 48000 Hz mono 16-bit (is a sound server "
    "such as PulseAudio running?)";

// The warning texts use the window's line breaks (CR LF); a terminal wants LF.
std::string ForTerminal(std::string text) {
    for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 1);
    return text;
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
    if (devices.empty()) return {ExitFailure, PlayCommand + ": no sound output device " + what + ": " + NoDevices};
    return {ExitFailure, PlayCommand + ": no sound output device " + what + " (vedron devices lists them)"};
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

int RunPlay(int argc, char** argv, const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(HelpOf(TCommandId::Play).c_str(), stdout);
        return ExitOk;
    }
    TParsedOptions parsed;
    TSoundOptions options;
    TResult r = ParseCommandOptions(args, TCommandId::Play, parsed);
    if (r.Ok()) r = SoundOptionsFrom(parsed, options, TCommandId::Play);
    if (r.Ok()) r = NoArgumentsLeft(parsed.Rest, TCommandId::Play);
    if (r.Ok()) r = CheckLongestLength(options, TCommandId::Play);
    const std::optional<std::string> backendText = parsed.Get(TOptionId::Backend);
    TBackendChoice backend = TBackendChoice::Auto;
    if (r.Ok()) r = ChooseBackend(backendText, PlayCommand, backend);
    if (!r.Ok()) return ReportResult(r);
    const std::optional<std::string> deviceText = parsed.Get(TOptionId::Device);

    // The sound system is found before the stop signals are caught: a sound
    // server that takes the connection and does not answer is waited for a
    // bounded time, during which Ctrl-C ends the program at once.
    const std::unique_ptr<TWaveOutService> output = MakeWaveOutService(backend);

    // From here on a stop signal is kept for the event loop, which stops the
    // stream with the stop protocol.
    if (!CatchStopSignals(TRepeatedStop::EndAtOnce)) {
        std::fprintf(stderr, "%s: cannot catch Ctrl-C\n", PlayCommand.c_str());
        return ExitFailure;
    }
    TGenerator prepared;
    std::vector<std::string> warnings;
    if (const std::optional<std::string> note = ShortLengthNote(parsed, options, TCommandId::Play, false))
        warnings.push_back(*note);
    r = LoadAndPrepareSound(options, prepared, PlayCommand, &warnings);
    ReportWarnings(warnings, PlayCommand);
    if (!r.Ok()) return ReportResult(r);
    if (options.AutoAmp)
        std::fprintf(stderr, "%s: %s auto: amplitude %d\n", PlayCommand.c_str(), OptionName(TOptionId::Amp).c_str(),
                     prepared.Parameters().TargetAmp);

    QCoreApplication app(argc, argv);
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
    } else if (const std::string stored = LoadOutputSettings().Output; !stored.empty()) {
        // The output chosen in the window, where it still is; else the default.
        const std::vector<TWaveDevice> devices = ListWaveDevices(service, MakeStreamFormat());
        if (const TWaveDevice* d = FindWaveDevice(devices, stored); d != nullptr)
            device = d->Number;
        else
            ReportWarnings({"the stored output '" + stored + "' is not there; the default output is used"},
                           PlayCommand);
    }
    sound.SetBufferLimit(static_cast<uint64_t>(options.Buffers));
    sound.SetClosedHandler([] { QCoreApplication::exit(0); });

    bool interrupted = false;
    // The first signal ends the play: a device that hands nothing back (a
    // sound server that has stopped answering) is left behind after a second.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    QObject stopWatch;  // ends before the sound controller it stops
    ConnectStopSignals(&stopWatch, [&sound, &interrupted, &giveUp] {
        interrupted = true;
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
    if (TChannelSummary channel; ChannelSummaryOf(sound.Generator(), sound.Clips(), channel))
        std::fprintf(stderr, "%s: channel: %s\n", command.c_str(), ChannelSummaryLine(channel).c_str());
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
        std::fputs(HelpOf(TCommandId::Devices).c_str(), stdout);
        return ExitOk;
    }
    TParsedOptions parsed;
    TResult r = ParseCommandOptions(args, TCommandId::Devices, parsed);
    if (r.Ok()) r = NoArgumentsLeft(parsed.Rest, TCommandId::Devices);
    TBackendChoice backend = TBackendChoice::Auto;
    if (r.Ok()) r = ChooseBackend(parsed.Get(TOptionId::Backend), DevicesCommand, backend);
    if (r.Ok() && parsed.Has(TOptionId::Inputs) && parsed.Has(TOptionId::Backend))
        r = {ExitUsage, DevicesCommand + ": " + OptionName(TOptionId::Inputs) + " lists the sound server's sources; " +
                            OptionName(TOptionId::Backend) + " does not apply"};
    if (!r.Ok()) return ReportResult(r);
    if (parsed.Has(TOptionId::Inputs)) {
        std::vector<TInputSource> sources;
        std::string error;
        if (!ListInputSources(sources, error)) return ReportResult({ExitFailure, DevicesCommand + ": " + error});
        if (sources.empty())
            return ReportResult({ExitFailure, DevicesCommand + ": the sound server has no recording source"});
        std::printf("%sPulseAudio (inputs)\n", std::string(SoundSystemLine).c_str());
        for (size_t i = 0; i < sources.size(); ++i)
            std::printf("%zu\t%s\t%s%s\n", i, sources[i].Description.c_str(), sources[i].Name.c_str(),
                        sources[i].Default ? "\t(default)" : "");
        return ExitOk;
    }
    const std::unique_ptr<TWaveOutService> service = MakeWaveOutService(backend);
    const std::vector<TWaveDevice> devices = ListWaveDevices(*service, MakeStreamFormat());
    if (devices.empty()) return ReportResult({ExitFailure, DevicesCommand + ": " + NoDevices});
    std::printf("%s%s\n", std::string(SoundSystemLine).c_str(), service->Backend().c_str());
    for (const TWaveDevice& d : devices)
        std::printf("%d\t%s%s%s\n", d.Number, d.Name.c_str(), d.Key.empty() ? "" : ("\t" + d.Key).c_str(),
                    d.Default ? "\t(default)" : "");
    return ExitOk;
}
