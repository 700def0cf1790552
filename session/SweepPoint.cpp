#include "SweepPoint.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "BitFormat.h"
#include "BitReference.h"
#include "BitReceiver.h"
#include "Demodulator.h"
#include "ErrorDetector.h"
#include "Generator.h"
#include "Prbs.h"
#include "Render.h"

namespace {

// The silent and the faded buffer of a start are not the signal at its level.
constexpr int LeadInBuffers = 2;

// Keeps the sweep's channel keys but the preset: "awgn" is no channel at all.
TResult SetKey(TSettings& settings, TTestSignal& signal, std::string_view key, const std::string& value) {
    std::string error;
    if (SetKeyValue(settings, signal, key, value, error)) return {};
    return {ExitUsage, std::string(key) + ": " + error};
}

}  // namespace

TSettings SweepDefaults() {
    TSettings s = FileDefaults();
    s.Phase = true;
    s.isBPF = false;
    s.Carrier = 1800;
    // At 0 dB Eb/N0 and 40 samples per bit the noise is 13 dB above the
    // signal: a peak of 1000 leaves it room below full scale (σ about 3200),
    // where 12000 would clip a third of the samples and bend the curve.
    s.Amp = 1000;
    return s;
}

double BitRateOf(const TTestSignal& signal) { return static_cast<double>(SampleRate) / signal.SamplesPerBit; }

double NoiseBandwidthOf(const TTestSignal& signal) {
    return signal.Channel.NoiseBandwidthHz > 0 ? signal.Channel.NoiseBandwidthHz : SampleRate / 2.0;
}

TResult PointSignal(const TSweepSignal& sweep, const TSweepPoint& point, TTestSignal& signal) {
    signal = sweep.Signal;
    if (signal.Source == TKeyingSource::Pattern)
        return {ExitUsage, "a sweep counts bits: key the signal from bits or a PRBS, not from a pattern line"};
    TSettings settings = sweep.Settings;
    if (TResult r = SetKey(settings, signal, "Channel", point.Channel == "awgn" ? "off" : point.Channel); !r.Ok())
        return r;
    signal.Noise = sweep.Kind == TSweepAxisKind::EbN0 ? TNoiseMode::EbN0 : TNoiseMode::Snr;
    signal.NoiseDb = point.Level / 100.0;
    signal.NoiseSeed = point.Seed;
    signal.Channel.Seed = PointChannelSeed(point.Seed);
    return {};
}

std::string SubstitutedCommand(const std::string& command, const TSettings& settings, const TTestSignal& signal) {
    const std::pair<std::string, std::string> values[] = {
        {"{carrier}", std::to_string(settings.Carrier)},
        {"{baud}", std::to_string(SampleRate / signal.SamplesPerBit)},
        {"{rate}", std::to_string(SampleRate)},
    };
    std::string out;
    for (size_t i = 0; i < command.size();) {
        bool replaced = false;
        for (const auto& [name, value] : values)
            if (command.compare(i, name.size(), name) == 0) {
                out += value;
                i += name.size();
                replaced = true;
                break;
            }
        if (!replaced) out += command[i++];
    }
    return out;
}

namespace {

// Bits per block of the spread between blocks (TBlockSpread): 0, none, where
// nothing fades; else about 11 of the fading's correlation times (a Gaussian
// Doppler spectrum of spread S = 2 sigma keeps its correlation over about
// 0.45/S s), so that the blocks' errors are close to independent; at least 1 s.
int64_t SpreadBlockBits(const TTestSignal& signal) {
    double spread = 0;  // the slowest fading path's, Hz
    for (int i = 0; i < signal.Channel.PathCount; ++i) {
        const double s = signal.Channel.Paths[static_cast<size_t>(i)].SpreadHz;
        if (s > 0 && (spread == 0 || s < spread)) spread = s;
    }
    if (spread == 0) return 0;
    const double seconds = std::max(1.0, 5 / spread);
    return static_cast<int64_t>(std::llround(seconds * BitRateOf(signal)));
}

// Cuts the counts into blocks of about BlockBits bits (none when 0): a block
// ends at the first count at or past its length.
struct TBlockCounter {
    int64_t BlockBits = 0;
    int64_t StartBits = 0, StartErrors = 0;
    TBlockSpread Spread = {};
    void Update(int64_t bits, int64_t errors) noexcept {
        if (BlockBits == 0 || bits - StartBits < BlockBits) return;
        Spread.Add(bits - StartBits, errors - StartErrors);
        StartBits = bits;
        StartErrors = errors;
    }
    // The stopping rule: the errors asked for, and on a fading channel over
    // enough blocks for their spread to be known (on `flat` 100 errors come
    // within a fade or two, which says little of the next); or the cap.
    bool Complete(int64_t bits, int64_t errors, const TStopRule& rule) const noexcept {
        return (errors >= rule.Errors && (BlockBits == 0 || Spread.Blocks >= FewestSpreadBlocks)) ||
               bits >= rule.MaxBits;
    }
};

// Counts bits against the rule; true when the point is complete.
struct TTally {
    const TStopRule& Rule;
    std::atomic<int64_t>& Shown;
    TPointCounts Counts;
    TBlockCounter Blocks;
    int64_t Unshown = 0;
    bool Add(bool wrong) {
        ++Counts.Bits;
        if (wrong) ++Counts.Errors;
        Blocks.Update(Counts.Bits, Counts.Errors);
        if (++Unshown == 4096) Flush();
        return Blocks.Complete(Counts.Bits, Counts.Errors, Rule);
    }
    void Flush() {
        Shown.fetch_add(Unshown);
        Unshown = 0;
    }
};

TPointCounts Failure(std::string message) {
    TPointCounts c;
    c.Failed = true;
    c.Message = std::move(message);
    return c;
}

TPointCounts MeasureIdeal(const TSettings& settings, const TTestSignal& signal, const TStopRule& rule,
                          const std::atomic<bool>& stop, std::atomic<int64_t>& bitsSoFar) {
    TTestSignal clean = signal;
    clean.Noise = TNoiseMode::Off;
    TGenerator received, sent;
    if (TResult r = PrepareSound(settings, signal, received); !r.Ok()) return Failure(r.Message);
    if (TResult r = PrepareSound(settings, clean, sent); !r.Ok()) return Failure(r.Message);
    std::vector<int16_t> rx(BufferSamples), tx(BufferSamples);
    TTally tally{rule, bitsSoFar, {}, {SpreadBlockBits(signal)}};
    const int32_t perBit = signal.SamplesPerBit;
    // The correlation and the energy of the bit so far, exact in integers.
    int64_t correlation = 0, energy = 0;
    int32_t inBit = 0;
    for (int64_t buffer = 0; !stop.load(std::memory_order_relaxed); ++buffer) {
        received.FillBuffer(rx.data(), 0, BufferSamples);
        sent.FillBuffer(tx.data(), 0, BufferSamples);
        if (buffer < LeadInBuffers) continue;
        for (int32_t i = 0; i < BufferSamples; ++i) {
            correlation += int64_t{rx[i]} * tx[i];
            energy += int64_t{tx[i]} * tx[i];
            if (++inBit < perBit) continue;
            // A bit the channel faded below one step of the samples is a coin's
            // toss: every other one counts as wrong.
            const bool wrong = energy == 0 ? (tally.Counts.Bits & 1) != 0 : correlation <= 0;
            const bool done = tally.Add(wrong);
            correlation = energy = 0;
            inBit = 0;
            if (done) {
                tally.Flush();
                tally.Counts.Spread = tally.Blocks.Spread;
                return tally.Counts;
            }
        }
    }
    tally.Flush();
    tally.Counts.Spread = tally.Blocks.Spread;
    return tally.Counts;
}

// The received samples through Vedron's reference receiver (`vedron demod`:
// matched filter, Gardner timing, Costas loop, hard decisions) on the route
// `bert --demod` and the window take (TBitReceiver), the bits counted by the
// error detector against the PRBS, word by word.
TPointCounts MeasureReference(const TSettings& settings, const TTestSignal& signal, const TStopRule& rule,
                              bool equalise, const std::atomic<bool>& stop, std::atomic<int64_t>& bitsSoFar) {
    if (signal.Source != TKeyingSource::Prbs)
        return Failure("the reference receiver's bits are counted against a PRBS: key the signal with a PRBS");
    TDemodConfig config;
    config.SampleRate = SampleRate;
    config.CarrierHz = settings.Carrier;
    config.Baud = static_cast<double>(SampleRate) / signal.SamplesPerBit;
    config.Differential = signal.Differential;
    config.Equalise = equalise;
    if (const std::string why = CheckDemodConfig(config); !why.empty()) return Failure(why);
    TGenerator generator;
    if (TResult r = PrepareSound(settings, signal, generator); !r.Ok()) return Failure(r.Message);
    TBitReceiver receiver(config);
    TPrbsReference reference(signal.PrbsOrder);
    TErrorDetector detector(reference);
    TBlockCounter blocks{SpreadBlockBits(signal)};
    std::vector<int16_t> samples(BufferSamples);
    // A receiver that never finds the sequence still ends: after twice the
    // cap of bits received.
    const auto most = static_cast<uint64_t>(rule.MaxBits) * 2 + 100000;
    int64_t shown = 0;
    bool complete = false;
    for (int64_t buffer = 0; !complete && !stop.load(std::memory_order_relaxed); ++buffer) {
        generator.FillBuffer(samples.data(), 0, BufferSamples);
        if (buffer < LeadInBuffers) continue;
        // Word by word, so that the point ends at the word its rule is met in.
        for (const uint64_t& word : receiver.Run(samples)) {
            detector.Push({&word, 1});
            const TBertCounts& c = detector.Counts();
            blocks.Update(static_cast<int64_t>(c.Bits), static_cast<int64_t>(c.Errors));
            complete = blocks.Complete(static_cast<int64_t>(c.Bits), static_cast<int64_t>(c.Errors), rule) ||
                       c.Received >= most;
            if (complete) break;
        }
        const auto bits = static_cast<int64_t>(detector.Counts().Bits);
        bitsSoFar.fetch_add(bits - shown);
        shown = bits;
    }
    const TBertCounts& c = detector.Counts();
    if (!c.Synced && !stop.load())
        return Failure("the reference receiver found no " + reference.Name() + " in " + std::to_string(c.Received) +
                       " bits");
    TPointCounts counts;
    counts.Bits = static_cast<int64_t>(c.Bits);
    counts.Errors = static_cast<int64_t>(c.Errors);
    counts.SyncLosses = static_cast<int64_t>(c.SyncLosses);
    counts.Spread = blocks.Spread;
    return counts;
}

void PutLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The 44-byte header of a 48000 Hz 16-bit mono WAV of the given samples.
std::string WavHeader(uint64_t samples) {
    const uint64_t data = std::min<uint64_t>(samples * 2, 0xFFFFFFFFULL - 36);
    std::string h = "RIFF";
    PutLe(h, static_cast<uint32_t>(data + 36), 4);
    h += "WAVEfmt ";
    PutLe(h, 16, 4);
    PutLe(h, 1, 2);  // PCM
    PutLe(h, 1, 2);  // mono
    PutLe(h, SampleRate, 4);
    PutLe(h, SampleRate * 2, 4);
    PutLe(h, 2, 2);
    PutLe(h, 16, 2);
    h += "data";
    PutLe(h, static_cast<uint32_t>(data), 4);
    return h;
}

// The last bytes of what the demodulator wrote on its stderr, for the report.
constexpr size_t StderrKept = 2000;

TPointCounts MeasureCommand(const TSettings& settings, const TTestSignal& signal, const TStopRule& rule,
                            const TReceiverChoice& receiver, const std::atomic<bool>& stop,
                            std::atomic<int64_t>& bitsSoFar) {
    if (signal.Source != TKeyingSource::Prbs)
        return Failure("the demodulator's bits are counted against a PRBS: key the signal with a PRBS");
    TGenerator generator;
    if (TResult r = PrepareSound(settings, signal, generator); !r.Ok()) return Failure(r.Message);
    const std::string command = SubstitutedCommand(receiver.Command, settings, signal);

    // The signal: enough for the cap and two seconds of the demodulator's delay.
    const uint64_t samples = static_cast<uint64_t>(rule.MaxBits) * signal.SamplesPerBit + 2 * SampleRate;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        for (const int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        return Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::setpgid(0, 0);  // its own group: a pipeline in the command ends with it
        ::signal(SIGPIPE, SIG_DFL);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        for (const int fd : {in[1], out[0], err[0]}) ::close(fd);
        return Failure(std::string("cannot start the demodulator: ") + std::strerror(errno));
    }
    ::setpgid(pid, pid);
    for (const int fd : {in[1], out[0], err[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    // A demodulator that stops reading must not end this process: SIGPIPE is
    // held for this thread while it writes, and dropped afterwards.
    sigset_t pipeSignal, oldMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &oldMask);

    // The demodulator's bits, counted by the error detector against the PRBS.
    TPrbsReference reference(signal.PrbsOrder);
    TErrorDetector detector(reference);
    TBlockCounter blocks{SpreadBlockBits(signal)};
    TBitReader reader(TBitFormat::Text);
    std::vector<uint64_t> words;
    int64_t shownBits = 0;
    const auto show = [&] {
        const auto bits = static_cast<int64_t>(detector.Counts().Bits);
        bitsSoFar.fetch_add(bits - shownBits);
        shownBits = bits;
    };
    std::string badInput;
    std::string pending = WavHeader(samples), errText;
    size_t pendingAt = 0;
    uint64_t made = 0;
    int64_t buffers = 0;
    std::vector<int16_t> buffer(BufferSamples);
    int toChild = in[1], fromChild = out[0], errChild = err[0];
    bool complete = false, hung = false;
    auto lastProgress = std::chrono::steady_clock::now();
    const auto closeFd = [](int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    };
    while (!complete && !stop.load(std::memory_order_relaxed) && (fromChild >= 0 || errChild >= 0)) {
        if (toChild >= 0 && pendingAt == pending.size()) {
            if (made >= samples) {
                closeFd(toChild);
            } else {
                for (; buffers < LeadInBuffers; ++buffers) generator.FillBuffer(buffer.data(), 0, BufferSamples);
                generator.FillBuffer(buffer.data(), 0, BufferSamples);
                ++buffers;
                made += BufferSamples;
                pending.resize(BufferSamples * 2);
                for (int32_t i = 0; i < BufferSamples; ++i) {
                    const auto u = static_cast<uint16_t>(buffer[i]);
                    pending[2 * i] = static_cast<char>(u & 0xFF);
                    pending[2 * i + 1] = static_cast<char>(u >> 8);
                }
                pendingAt = 0;
            }
        }
        pollfd fds[3];
        int n = 0;
        if (toChild >= 0) fds[n++] = {toChild, POLLOUT, 0};
        if (fromChild >= 0) fds[n++] = {fromChild, POLLIN, 0};
        if (errChild >= 0) fds[n++] = {errChild, POLLIN, 0};
        const int ready = ::poll(fds, n, 200);
        if (ready < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() - lastProgress > std::chrono::duration<double>(receiver.TimeoutSeconds)) {
            hung = true;
            break;
        }
        for (int i = 0; i < n && ready > 0; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == toChild) {
                const ssize_t w = ::write(toChild, pending.data() + pendingAt, pending.size() - pendingAt);
                if (w > 0) {
                    pendingAt += static_cast<size_t>(w);
                    lastProgress = std::chrono::steady_clock::now();
                } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    closeFd(toChild);  // it stopped reading; its output still counts
                }
            } else {
                char bytes[65536];
                const ssize_t r = ::read(fds[i].fd, bytes, sizeof bytes);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
                    closeFd(fds[i].fd == fromChild ? fromChild : errChild);
                    continue;
                }
                if (r < 0) continue;
                if (fds[i].fd == errChild) {
                    errText.append(bytes, static_cast<size_t>(r));
                    if (errText.size() > 2 * StderrKept) errText.erase(0, errText.size() - StderrKept);
                    continue;
                }
                lastProgress = std::chrono::steady_clock::now();
                words.resize(TBitReader::MaxWords(static_cast<size_t>(r)));
                size_t n = 0;
                try {
                    n = reader.Feed({reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(r)}, words);
                } catch (const EBitInput& e) {
                    badInput = e.what();
                    complete = true;
                }
                // Word by word, so that where the rule stops does not depend
                // on how the pipe cut the stream.
                for (size_t k = 0; k < n && !complete; ++k) {
                    detector.Push({&words[k], 1});
                    const TBertCounts& c = detector.Counts();
                    blocks.Update(static_cast<int64_t>(c.Bits), static_cast<int64_t>(c.Errors));
                    complete = blocks.Complete(static_cast<int64_t>(c.Bits), static_cast<int64_t>(c.Errors), rule);
                }
                show();
            }
        }
    }
    closeFd(toChild);
    closeFd(fromChild);
    closeFd(errChild);
    const timespec now{0, 0};
    while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    const bool ended = complete || hung || stop.load();
    if (ended) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool silent = reader.Bytes() == 0;
    if (!complete && !hung && !stop.load() && badInput.empty() && !silent) {
        // The whole output was read: its last bits and the detector's window count too.
        uint64_t tail = 0;
        try {
            const int tailBits = reader.Finish(tail);
            detector.Finish(tail, tailBits);
        } catch (const EBitInput& e) {
            badInput = e.what();
        }
        show();
    }
    if (errText.size() > StderrKept) errText.erase(0, errText.size() - StderrKept);
    while (!errText.empty() && (errText.back() == '\n' || errText.back() == '\r')) errText.pop_back();
    const std::string said = errText.empty() ? std::string() : "; its stderr: " + errText;
    if (hung)
        return Failure("the demodulator wrote nothing for " +
                       std::to_string(static_cast<int>(receiver.TimeoutSeconds)) + " s and was ended" + said);
    if (!ended && WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return Failure("the demodulator exited with status " + std::to_string(WEXITSTATUS(status)) + said);
    if (!ended && WIFSIGNALED(status))
        return Failure("the demodulator was killed by signal " + std::to_string(WTERMSIG(status)) + said);
    if (!badInput.empty()) return Failure("the demodulator's output: " + badInput + said);
    if (silent && !stop.load()) return Failure("the demodulator wrote no bits" + said);
    const TBertCounts& c = detector.Counts();
    if (!c.Synced && !stop.load())
        return Failure("no " + reference.Name() + " in the demodulator's " + std::to_string(c.Received) + " bits" +
                       said);
    TPointCounts counts;
    counts.Bits = static_cast<int64_t>(c.Bits);
    counts.Errors = static_cast<int64_t>(c.Errors);
    counts.SyncLosses = static_cast<int64_t>(c.SyncLosses);
    counts.Spread = blocks.Spread;
    return counts;
}

}  // namespace

TPointCounts MeasurePoint(const TSettings& settings, const TTestSignal& signal, const TStopRule& rule,
                          const TReceiverChoice& receiver, const std::atomic<bool>& stop,
                          std::atomic<int64_t>& bitsSoFar) {
    switch (receiver.Kind) {
        case TReceiverKind::Ideal:
            return MeasureIdeal(settings, signal, rule, stop, bitsSoFar);
        case TReceiverKind::Command:
            return MeasureCommand(settings, signal, rule, receiver, stop, bitsSoFar);
        case TReceiverKind::Reference:
            break;
    }
    return MeasureReference(settings, signal, rule, receiver.Equalise, stop, bitsSoFar);
}
