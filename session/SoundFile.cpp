/*
 * Writes and reads mono 16-bit sound as WAV, FLAC or raw little-endian samples. The writer sends a
 * named file through a TReplacementFile, so the target changes only at Close's commit, and sends
 * "-" to the standard output. Raw samples, and a WAV on an output that cannot seek, are written by
 * hand; everything else goes through libsndfile. Write caps a WAV at FWavLimit samples and
 * regularly pushes data toward the disk, and any failure discards the unfinished file. The reader
 * decodes raw samples by hand and leaves WAV and FLAC to libsndfile, and ReadSoundFile gathers a
 * whole file.
 */
#include "SoundFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

bool ParseSoundFormat(std::string_view text, TSoundFormat& format) {
    if (text == "wav")
        format = TSoundFormat::Wav;
    else if (text == "flac")
        format = TSoundFormat::Flac;
    else if (text == "raw")
        format = TSoundFormat::Raw;
    else
        return false;
    return true;
}

bool SoundFormatFromName(std::string_view path, TSoundFormat& format) {
    const size_t dot = path.rfind('.');
    // No dot, or a dot only in a folder's name ("a.b/c"), gives no format.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return false;
    std::string ext(path.substr(dot + 1));
    // Through unsigned char, since tolower is undefined for negative values; "X.WAV" then reads as
    // "wav", and "pcm" becomes "raw".
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "pcm") ext = "raw";
    return ParseSoundFormat(ext, format);
}

const char* SoundFormatExtension(TSoundFormat format) {
    switch (format) {
        case TSoundFormat::Wav:
            return ".wav";
        case TSoundFormat::Flac:
            return ".flac";
        case TSoundFormat::Raw:
            return ".raw";
    }
    return "";
}

namespace {
// libsndfile's failure in plain words: the system's reason where the file
// system refused (so that a full disk reads the same in every format), else
// libsndfile's own text.
std::string SoundFileReason(SNDFILE* sound, int sfError, int err) {
    // SF_ERR_SYSTEM together with an errno means the operating system refused, so the same plain
    // reason appears as for raw output.
    if (sfError == SF_ERR_SYSTEM && err != 0) return WriteFailureReason(err);
    return sound != nullptr ? sf_strerror(sound) : sf_error_number(sfError);
}

// Samples as little-endian bytes whatever the machine.
void LittleEndian(const int16_t* samples, int32_t count, std::string& bytes) {
    bytes.resize(static_cast<size_t>(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
        // Through uint16_t, so -2 becomes 0xFFFE and is written as the bytes FE FF.
        const auto v = static_cast<uint16_t>(samples[i]);
        bytes[2 * static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
        bytes[2 * static_cast<size_t>(i) + 1] = static_cast<char>(v >> 8);
    }
}
}  // namespace

TSoundFileWriter::TSoundFileWriter(int64_t wavLimitSamples) : FWavLimit(wavLimitSamples) {}

TSoundFileWriter::~TSoundFileWriter() { Discard(); }

TResult TSoundFileWriter::Failure(std::string reason) {
    Discard();
    const std::string where = FPath == "-" ? std::string("cannot write to the standard output: ")
                                           : "cannot write '" + FPath + "': ";
    return {ExitFailure, where + reason};
}

TResult TSoundFileWriter::SystemFailure(int err) {
    // The reader of a pipe that went away: nothing to say.
    if (err == EPIPE) {
        Discard();
        return {ExitBrokenPipe, {}};
    }
    return Failure(WriteFailureReason(err));
}

void TSoundFileWriter::Discard() {
    // libsndfile is closed first, because resetting FFile then removes the temporary file.
    if (FSound != nullptr) sf_close(FSound);
    FSound = nullptr;
    FFile.reset();  // removes the unfinished file
    FFd = -1;
    FOpen = false;
}

std::string TSoundFileWriter::WavHeader(int64_t samples) const {
    // A negative count writes the marker UnknownWavDataBytes. Otherwise the size is two bytes per
    // sample: 48000 samples give 96000 data bytes and a RIFF size of 96036.
    const auto dataBytes = samples < 0 ? UnknownWavDataBytes : static_cast<uint32_t>(samples * 2);
    std::string h;
    const auto u32 = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&h](uint32_t v) {
        for (int i = 0; i < 2; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    h += "RIFF";
    // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes plus
    // the data.
    u32(36 + dataBytes);
    h += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // channels
    u32(static_cast<uint32_t>(FRate));
    // One channel of 2-byte samples: 48000 Hz gives 96000 bytes per second.
    u32(static_cast<uint32_t>(FRate) * 2);  // bytes per second
    u16(2);                                 // bytes per frame
    u16(16);                                // bits per sample
    h += "data";
    u32(dataBytes);
    return h;
}

bool TSoundFileWriter::WriteBytes(std::string_view bytes, int& err) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(FFd, bytes.data(), bytes.size());
        // A write cut short by a signal is retried. A partial write loops on the rest of the
        // bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as EIO.
            err = n < 0 ? errno : EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

TResult TSoundFileWriter::Open(const std::string& path, TSoundFormat format, int32_t sampleRate,
                               int64_t expectedSamples) {
    // A reused writer first drops any unfinished file from an earlier Open.
    Discard();
    FPath = path;
    FSamples = 0;
    FWrittenOutAt = 0;
    FFormat = format;
    FRate = sampleRate;
    if (sampleRate < MinSoundRate || sampleRate > MaxSoundRate)
        return Failure("the sample rate must be from " + std::to_string(MinSoundRate) + " to " +
                       std::to_string(MaxSoundRate) + " Hz, not " + std::to_string(sampleRate));
    if (path == "-") {
        FFd = STDOUT_FILENO;
    } else {
        struct stat st {};
        // A folder is refused before a replacement file is created beside it.
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Failure("it is a folder");
        FFile = std::make_unique<TReplacementFile>(path);
        if (!FFile->Open()) return Failure(FFile->Error());
        FFd = FFile->Fd();
    }
    FOpen = true;
    // Raw output has no header, so it is ready at once.
    if (format == TSoundFormat::Raw) return {};
    // An output that cannot seek (a pipe, a terminal) cannot have its header patched later. FLAC
    // is refused there, and a WAV gets a hand-written header whose length is announced up front.
    if (::lseek(FFd, 0, SEEK_CUR) == -1) {
        if (format == TSoundFormat::Flac)
            return Failure("a FLAC stream cannot be written to a pipe; use --format wav or raw");
        int err = 0;
        // The announcement never exceeds what Write lets through. An expected count above
        // FWavLimit announces FWavLimit.
        const int64_t announced = expectedSamples < 0 ? -1 : std::min(expectedSamples, FWavLimit);
        if (!WriteBytes(WavHeader(announced), err)) return SystemFailure(err);
        return {};
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = (format == TSoundFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    // errno is cleared so that only a value set during the open is taken as the system's reason.
    errno = 0;
    // SF_FALSE keeps the descriptor open when libsndfile closes, since FFile or the standard
    // output owns it.
    FSound = sf_open_fd(FFd, SFM_WRITE, &info, SF_FALSE);
    if (FSound == nullptr) {
        const int err = errno;
        return Failure(SoundFileReason(nullptr, sf_error(nullptr), err));
    }
    return {};
}

namespace {
// 2^21 samples of 2 bytes is 4 MiB, and 2^22 samples is 8 MiB.
constexpr int64_t WriteOutSamples = int64_t{1} << 21;   // 4 MiB of 16-bit samples
constexpr int64_t WaitedOutSamples = int64_t{1} << 22;  // 8 MiB
}  // namespace

TResult TSoundFileWriter::Write(const int16_t* samples, int32_t count) {
    if (!FOpen) return Failure("the file is not open");
    // A null buffer or a count of zero or less is a successful no-op.
    if (samples == nullptr || count <= 0) return {};
    int64_t n = count;
    // A WAV stops at FWavLimit: with a limit of 1000 and 990 written, a write of 20 keeps 10 and
    // then closes the file.
    const bool full = FFormat == TSoundFormat::Wav && FSamples + n > FWavLimit;
    if (full) n = FWavLimit - FSamples;
    if (n > 0) {
        if (FSound != nullptr) {
            errno = 0;
            if (sf_write_short(FSound, samples, n) != n) {
                const int err = errno;
                return Failure(SoundFileReason(FSound, sf_error(FSound), err));
            }
        } else {
            LittleEndian(samples, static_cast<int32_t>(n), FBytes);
            if (int err = 0; !WriteBytes(FBytes, err)) return SystemFailure(err);
        }
    }
    FSamples += n;
    // Every 4 MiB the disk starts on what is written, while the rest is made:
    // a 10-minute render's closing flush waited some 0.1 s for it all. Only
    // waiting for the disk empties its cache, though (the closing flush of a
    // 57.6 MB file still took 30-60 ms after writes started early): a writer
    // on a thread of its own waits every 8 MiB, and the closing flush then
    // takes 5-15 ms.
    if (FFile && FSamples - FWrittenOutAt >= (FWaitForDisk ? WaitedOutSamples : WriteOutSamples)) {
        if (!FWaitForDisk)
            FFile->StartWriteOut();
        else if (!FFile->FlushData())
            return Failure(FFile->Error());
        FWrittenOutAt = FSamples;
    }
    if (!full) return {};
    // The full file is committed first, so the message below describes a finished file. A commit
    // failure is returned in its place. The seconds are the limit divided by the rate: 172800000
    // samples at 48000 Hz give 3600 s.
    if (TResult r = Close(); !r.Ok()) return r;
    return {ExitFailure, "'" + FPath + "' is full: a WAV file holds at most " + std::to_string(FWavLimit) +
                             " samples (" + std::to_string(FWavLimit / FRate) +
                             " s); the recording stops there (FLAC files hold more)"};
}

TResult TSoundFileWriter::Close() {
    if (!FOpen) return {};
    if (FSound != nullptr) {
        // Finishing writes the header's sizes (WAV) or the encoder's last
        // frame and the stream information (FLAC).
        errno = 0;
        const int sfError = sf_close(FSound);
        // errno is taken at once, before anything else can change it.
        const int err = errno;
        FSound = nullptr;
        // Failure discards, and FSound is already null, so only the temporary file is removed.
        if (sfError != 0) return Failure(SoundFileReason(nullptr, sfError, err));
    }
    // Commit renames over the target; once it has run, the temporary file is gone whether or not
    // it succeeded.
    if (FFile && !FFile->Commit()) return Failure(FFile->Error());
    FFile.reset();
    FFd = -1;
    FOpen = false;
    return {};
}

// ---------------------------------------------------------------- reading

TSoundFileReader::~TSoundFileReader() { Close(); }

void TSoundFileReader::Close() {
    if (FSound != nullptr) sf_close(FSound);
    FSound = nullptr;
    // The standard input is never closed, because the reader did not open it.
    if (FFd >= 0 && FFd != STDIN_FILENO) ::close(FFd);
    FFd = -1;
    FOpen = false;
}

TResult TSoundFileReader::Failure(const std::string& why) {
    Close();
    return {ExitFailure, "cannot read " + FName + ": " + why};
}

TResult TSoundFileReader::Open(const std::string& path, bool raw, int32_t rawSampleRate) {
    Close();
    // The name appears in every failure message: "cannot read the standard input: ..." or "cannot
    // read 'x.wav': ...".
    FName = path == "-" ? std::string("the standard input") : "'" + path + "'";
    FLength = -1;
    FAnnounced = -1;
    if (raw && (rawSampleRate < MinSoundRate || rawSampleRate > MaxSoundRate))
        return Failure("the sample rate must be from " + std::to_string(MinSoundRate) + " to " +
                       std::to_string(MaxSoundRate) + " Hz, not " + std::to_string(rawSampleRate));
    if (path == "-") {
        FFd = STDIN_FILENO;
    } else {
        FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (FFd < 0) return Failure(std::strerror(errno));
    }
    FOpen = true;
    if (raw) {
        FRate = rawSampleRate;
        struct stat st {};
        // Only a regular file has a known length: 1001 bytes give 500 samples. A pipe leaves
        // FLength at -1.
        if (::fstat(FFd, &st) == 0 && S_ISREG(st.st_mode)) FLength = static_cast<int64_t>(st.st_size / 2);
        return {};
    }
    // libsndfile reads a WAV from a pipe as it comes; a FLAC it must seek in.
    struct stat st {};
    // Anything other than a regular file counts as a pipe here.
    const bool pipe = ::fstat(FFd, &st) == 0 && !S_ISREG(st.st_mode);
    SF_INFO info{};
    FSound = sf_open_fd(FFd, SFM_READ, &info, 0);
    if (FSound == nullptr) {
        std::string why = sf_strerror(nullptr);
        if (pipe) why += " (a pipe carries WAV or raw samples; FLAC only from a file)";
        return Failure(why);
    }
    if (info.channels != 1)
        return Failure("it has " + std::to_string(info.channels) + " channels; only mono sound is read");
    // SF_FORMAT_SUBMASK isolates the sample encoding from the container type.
    if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16)
        return Failure("its samples are not 16-bit whole numbers; only 16-bit sound is read");
    if (info.samplerate < MinSoundRate || info.samplerate > MaxSoundRate)
        return Failure("its sample rate is " + std::to_string(info.samplerate) + " Hz; the rate must be from " +
                       std::to_string(MinSoundRate) + " to " + std::to_string(MaxSoundRate) + " Hz");
    FRate = info.samplerate;
    // A WAV streamed into a pipe announces a length to come, not its own.
    if (!pipe) FLength = static_cast<int64_t>(info.frames);
    // A WAV on a pipe can carry a real length, as the writer announces from expectedSamples. The
    // marker for an unknown length gives at least UnknownWavDataBytes / 2 frames and is excluded,
    // and so is a length of zero.
    if (pipe && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && info.frames > 0 &&
        info.frames < UnknownWavDataBytes / 2)
        FAnnounced = static_cast<int64_t>(info.frames);
    return {};
}

TResult TSoundFileReader::Read(int16_t* samples, int32_t count, int32_t& got) {
    got = 0;
    if (!FOpen || count <= 0) return {};
    if (FSound != nullptr) {
        const sf_count_t n = sf_read_short(FSound, samples, count);
        // A short read is a failure only when libsndfile reports an error; otherwise it is the end
        // of the input.
        if (n < count && sf_error(FSound) != SF_ERR_NO_ERROR) return Failure(sf_strerror(FSound));
        got = static_cast<int32_t>(n);
        return {};
    }
    // Raw: little-endian pairs of bytes, as many as the input has (a pipe
    // hands over what it has, so that a live stream is not held back for a
    // whole block), at least one sample unless the input has ended.
    auto* bytes = reinterpret_cast<unsigned char*>(samples);
    size_t have = 0;
    const size_t want = static_cast<size_t>(count) * 2;
    while (have < want) {
        const ssize_t n = ::read(FFd, bytes + have, want - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure(std::strerror(errno));
        if (n == 0) break;
        have += static_cast<size_t>(n);
        // Any even count returns at once, so a live pipe is not held back. An odd count reads on
        // for the missing half-sample.
        if (have % 2 == 0) break;
    }
    // With 3 bytes and then the end of the input, have is 3, which is less than want and odd, so
    // the read fails.
    if (have < want && have % 2 != 0) return Failure("it ends in half a sample (an odd number of bytes)");
    got = static_cast<int32_t>(have / 2);
    for (int32_t i = 0; i < got; ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i]) |
                                          static_cast<uint16_t>(static_cast<uint16_t>(bytes[2 * i + 1]) << 8));
    return {};
}

TResult ReadSoundFile(const std::string& path, TSoundFormat format, int32_t rawSampleRate, TSoundFileData& data) {
    // data is emptied first and again on a failure, so a failed read never leaves part of a file
    // behind.
    data = {};
    TSoundFileReader reader;
    TResult r = reader.Open(path, format == TSoundFormat::Raw, rawSampleRate);
    if (!r.Ok()) return r;
    data.SampleRate = reader.SampleRate();
    std::vector<int16_t> block(65536);
    for (;;) {
        int32_t got = 0;
        r = reader.Read(block.data(), static_cast<int32_t>(block.size()), got);
        if (!r.Ok()) {
            data = {};
            return r;
        }
        // Both read paths return zero samples only at the end of the input, so zero ends the loop.
        if (got == 0) return {};
        data.Samples.insert(data.Samples.end(), block.begin(), block.begin() + got);
    }
}
