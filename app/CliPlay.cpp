// vedron play: the sound that a press of Start would play, on a sound device,
// through the same four-buffer stream as the window. vedron devices: the
// device list as the window shows it.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "Cli.h"
#include "PaWaveOut.h"
#include "Render.h"
#include "WaveStream.h"

namespace {

constexpr std::string_view PlayCommand = "vedron play";
constexpr std::string_view DevicesCommand = "vedron devices";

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

// A device given as a number is used as it is; a name must be in the list.
TCliResult ResolveDevice(TWaveOutService& service, const std::string& text, int32_t& device) {
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        if (!TryStrToInt(text, device)) return {ExitUsage, std::string(PlayCommand) + ": no device number " + text};
        return {};
    }
    for (const TWaveDevice& d : ListWaveDevices(service, MakeStreamFormat()))
        if (d.Name == text) {
            device = d.Number;
            return {};
        }
    return {ExitUsage, std::string(PlayCommand) + ": no sound output device named '" + text +
                           "' (vedron devices lists them)"};
}

}  // namespace

int RunPlay(int argc, char** argv, const std::vector<std::string>& arguments) {
    constexpr std::string_view usage = "vedron play [--settings FILE.gen] [--device NUMBER|NAME] [--buffers N | --seconds S]";
    std::vector<std::string> args = arguments;
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::fputs(UsageText().c_str(), stdout);
        return ExitOk;
    }
    TSoundOptions options;
    std::optional<std::string> deviceText;
    TCliResult r = TakeSoundOptions(args, options, PlayCommand);
    if (r.Ok()) r = TakeOption(args, "--device", deviceText, PlayCommand);
    if (!r.Ok()) return ReportCliResult(r);
    if (!args.empty()) return ReportCliResult(UsageError(PlayCommand, "unknown argument '" + args.front() + "'", usage));

    // From here on a stop signal is kept for the event loop, which stops the
    // stream with the stop protocol.
    if (!InstallStopSignals()) {
        std::fprintf(stderr, "%s: cannot catch Ctrl-C\n", std::string(PlayCommand).c_str());
        return ExitFailure;
    }
    TGenerator generator;
    r = LoadAndPrepareSound(options, generator, PlayCommand);
    if (!r.Ok()) return ReportCliResult(r);
    // As after a press of Start: the device-open handler builds the table.
    generator.FTableReady = false;

    QCoreApplication app(argc, argv);
    TPaWaveOut service;
    int32_t device = WAVE_MAPPER;
    if (deviceText) {
        r = ResolveDevice(service, *deviceText, device);
        if (!r.Ok()) return ReportCliResult(r);
    }

    bool warned = false;
    TWaveStream stream(service, generator, [&warned](const std::string& text) {
        warned = true;
        std::fprintf(stderr, "%s: %s\n", std::string(PlayCommand).c_str(), ForTerminal(text).c_str());
    });
    stream.SetBufferLimit(static_cast<uint64_t>(options.Buffers));
    stream.SetClosedHandler([] { QCoreApplication::exit(0); });

    QSocketNotifier stopNotifier(SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&stream] {
        char bytes[16];
        while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        // The stop protocol: the next buffer that comes back closes the device.
        stream.SetStopping(true);
    });

    // A press of Start.
    stream.SetClosed(false);
    stream.OpenOutput(device);
    if (stream.LastOpenResult() != MMSYSERR_NOERROR) return ExitFailure;
    app.exec();
    return warned ? ExitFailure : ExitOk;
}

int RunDevices(int, char**, const std::vector<std::string>& args) {
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::fputs(UsageText().c_str(), stdout);
        return ExitOk;
    }
    if (!args.empty())
        return ReportCliResult(UsageError(DevicesCommand, "unknown argument '" + args.front() + "'", "vedron devices"));
    TPaWaveOut service;
    for (const TWaveDevice& d : ListWaveDevices(service, MakeStreamFormat()))
        std::printf("%d\t%s\n", d.Number, d.Name.c_str());
    return ExitOk;
}
