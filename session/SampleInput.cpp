/*
 * Puts a sound file reader and a live recorder behind one Read, chosen by which Open was called.
 * OpenFile creates FFile and OpenDevice creates FRecorder. Read serves the file whenever one
 * exists and the recorder otherwise. The rate comes from the file or is fixed at LiveRate, and the
 * loss counts read zero without a recorder.
 */
#include "SampleInput.h"

#include "PulseRecorder.h"
#include "SoundFile.h"

namespace {
constexpr uint32_t LiveRate = 48000;  // Hz: the generator's own rate, so a loopback is not resampled
constexpr int LiveWaitMs = 250;       // a live read returns at least this often, for Ctrl-C and the progress line
}  // namespace

TSampleInput::TSampleInput() = default;
TSampleInput::~TSampleInput() = default;

TResult TSampleInput::OpenFile(const std::string& name, int32_t rawRate) {
    FFile = std::make_unique<TSoundFileReader>();
    // A positive rawRate both selects bare samples and gives their rate; otherwise the file's own
    // header supplies the rate.
    TResult r = FFile->Open(name, rawRate > 0, rawRate > 0 ? rawRate : DefaultSoundRate);
    if (r.Ok()) FRate = FFile->SampleRate();
    return r;
}

TResult TSampleInput::OpenDevice(const std::string& source, const std::string& command) {
    FCommand = command;
    FRecorder = std::make_unique<TPulseRecorder>();
    std::string error;
    if (!FRecorder->Open(source, LiveRate, error)) return {ExitFailure, command + ": " + error};
    FRate = static_cast<int32_t>(LiveRate);
    return {};
}

TResult TSampleInput::Read(int16_t* samples, int32_t count, int32_t& got, bool& ended) {
    ended = false;
    got = 0;
    if (FFile) {
        TResult r = FFile->Read(samples, count, got);
        // Only a successful read of zero samples ends a file; a failed read never sets ended.
        ended = r.Ok() && got == 0;
        return r;
    }
    // A negative count means the recording failed. Zero is a wait of LiveWaitMs that ran out,
    // which leaves ended false so that the caller reads again.
    const long n = FRecorder->Read(samples, static_cast<size_t>(count), LiveWaitMs);
    if (n < 0) return {ExitFailure, FCommand + ": the recording ended: " + FRecorder->Error()};
    got = static_cast<int32_t>(n);
    return {};
}

uint64_t TSampleInput::Overruns() const { return FRecorder ? FRecorder->Overruns() : 0; }

uint64_t TSampleInput::DroppedSamples() const { return FRecorder ? FRecorder->DroppedSamples() : 0; }
