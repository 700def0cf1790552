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
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return false;
    std::string ext(path.substr(dot + 1));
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
    if (sfError == SF_ERR_SYSTEM && err != 0) return WriteFailureReason(err);
    return sound != nullptr ? sf_strerror(sound) : sf_error_number(sfError);
}

// Samples as little-endian bytes whatever the machine.
void LittleEndian(const int16_t* samples, int32_t count, std::string& bytes) {
    bytes.resize(static_cast<size_t>(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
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
    if (FSound != nullptr) sf_close(FSound);
    FSound = nullptr;
    FFile.reset();  // removes the unfinished file
    FFd = -1;
    FOpen = false;
}

std::string TSoundFileWriter::WavHeader(int64_t samples) const {
    const auto dataBytes = static_cast<uint32_t>(samples * 2);
    std::string h;
    const auto u32 = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&h](uint32_t v) {
        for (int i = 0; i < 2; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    h += "RIFF";
    u32(36 + dataBytes);
    h += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // channels
    u32(static_cast<uint32_t>(FRate));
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
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

TResult TSoundFileWriter::Open(const std::string& path, TSoundFormat format, int32_t sampleRate,
                               int64_t expectedSamples) {
    Discard();
    FPath = path;
    FSamples = 0;
    FFormat = format;
    FRate = sampleRate;
    if (sampleRate < MinSoundRate || sampleRate > MaxSoundRate)
        return Failure("the sample rate must be from " + std::to_string(MinSoundRate) + " to " +
                       std::to_string(MaxSoundRate) + " Hz, not " + std::to_string(sampleRate));
    if (path == "-") {
        FFd = STDOUT_FILENO;
    } else {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Failure("it is a folder");
        FFile = std::make_unique<TReplacementFile>(path);
        if (!FFile->Open()) return Failure(FFile->Error());
        FFd = FFile->Fd();
    }
    FOpen = true;
    if (format == TSoundFormat::Raw) return {};
    if (::lseek(FFd, 0, SEEK_CUR) == -1) {
        if (format == TSoundFormat::Flac)
            return Failure("a FLAC stream cannot be written to a pipe; use --format wav or raw");
        int err = 0;
        const int64_t announced = expectedSamples < 0 ? FWavLimit : std::min(expectedSamples, FWavLimit);
        if (!WriteBytes(WavHeader(announced), err)) return SystemFailure(err);
        return {};
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = (format == TSoundFormat::Flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    errno = 0;
    FSound = sf_open_fd(FFd, SFM_WRITE, &info, SF_FALSE);
    if (FSound == nullptr) {
        const int err = errno;
        return Failure(SoundFileReason(nullptr, sf_error(nullptr), err));
    }
    return {};
}

TResult TSoundFileWriter::Write(const int16_t* samples, int32_t count) {
    if (!FOpen) return Failure("the file is not open");
    if (samples == nullptr || count <= 0) return {};
    int64_t n = count;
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
    if (!full) return {};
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
        const int err = errno;
        FSound = nullptr;
        if (sfError != 0) return Failure(SoundFileReason(nullptr, sfError, err));
    }
    if (FFile && !FFile->Commit()) return Failure(FFile->Error());
    FFile.reset();
    FFd = -1;
    FOpen = false;
    return {};
}

// ---------------------------------------------------------------- reading

namespace {
// libsndfile's reading from bytes in memory (the standard input, read whole).
struct TMemoryFile {
    const std::string* Bytes;
    sf_count_t At = 0;
};

sf_count_t MemoryLength(void* user) { return static_cast<sf_count_t>(static_cast<TMemoryFile*>(user)->Bytes->size()); }

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<TMemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(m->Bytes->size());
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->At : size;
    m->At = std::clamp<sf_count_t>(base + offset, 0, size);
    return m->At;
}

sf_count_t MemoryRead(void* out, sf_count_t count, void* user) {
    auto* m = static_cast<TMemoryFile*>(user);
    const sf_count_t n = std::min<sf_count_t>(count, static_cast<sf_count_t>(m->Bytes->size()) - m->At);
    std::memcpy(out, m->Bytes->data() + m->At, static_cast<size_t>(n));
    m->At += n;
    return n;
}

sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t MemoryTell(void* user) { return static_cast<TMemoryFile*>(user)->At; }

// All the bytes of a descriptor (the standard input), or errno.
int ReadAll(int fd, std::string& bytes) {
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        bytes.append(block, static_cast<size_t>(n));
    }
}
}  // namespace

TResult ReadSoundFile(const std::string& path, TSoundFormat format, int32_t rawSampleRate, TSoundFileData& data) {
    const std::string name = path == "-" ? std::string("the standard input") : "'" + path + "'";
    const auto fail = [&](const std::string& why) -> TResult {
        return {ExitFailure, "cannot read " + name + ": " + why};
    };
    data = {};
    if (format == TSoundFormat::Raw) {
        if (rawSampleRate < MinSoundRate || rawSampleRate > MaxSoundRate)
            return fail("the sample rate must be from " + std::to_string(MinSoundRate) + " to " +
                        std::to_string(MaxSoundRate) + " Hz, not " + std::to_string(rawSampleRate));
        std::string bytes;
        int err = 0;
        if (path == "-") {
            err = ReadAll(STDIN_FILENO, bytes);
        } else {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return fail(std::strerror(errno));
            err = ReadAll(fd, bytes);
            ::close(fd);
        }
        if (err != 0) return fail(std::strerror(err));
        if (bytes.size() % 2 != 0) return fail("it ends in half a sample (an odd number of bytes)");
        data.SampleRate = rawSampleRate;
        data.Samples.resize(bytes.size() / 2);
        for (size_t i = 0; i < data.Samples.size(); ++i)
            data.Samples[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i])) |
                                                   static_cast<uint16_t>(static_cast<unsigned char>(bytes[2 * i + 1]))
                                                       << 8);
        return {};
    }
    SF_INFO info{};
    SNDFILE* sound = nullptr;
    std::string bytes;
    TMemoryFile memory{&bytes};
    SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    if (path == "-") {
        // libsndfile seeks in what it reads: the standard input (often a pipe) is read whole first.
        if (const int err = ReadAll(STDIN_FILENO, bytes); err != 0) return fail(std::strerror(err));
        sound = sf_open_virtual(&io, SFM_READ, &info, &memory);
    } else {
        sound = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (sound == nullptr) return fail(sf_strerror(nullptr));
    const auto done = [&](TResult r) {
        sf_close(sound);
        if (!r.Ok()) data = {};
        return r;
    };
    if (info.channels != 1)
        return done(fail("it has " + std::to_string(info.channels) + " channels; only mono sound is read"));
    if ((info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_16)
        return done(fail("its samples are not 16-bit whole numbers; only 16-bit sound is read"));
    data.SampleRate = info.samplerate;
    data.Samples.resize(static_cast<size_t>(info.frames));
    if (sf_read_short(sound, data.Samples.data(), info.frames) != info.frames) return done(fail(sf_strerror(sound)));
    return done({});
}
