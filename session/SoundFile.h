#pragma once
// Sound files of 16-bit mono samples: the one writer that `vedron render`,
// the window's "Записать в файл..." and "Записывать воспроизводимое" all
// use, and a reader for files made elsewhere.
//
// Formats: WAV (16-bit PCM, the plain 44-byte header), FLAC (16-bit) and raw
// (the bare samples, little-endian). A named file is written through
// TReplacementFile: nothing appears under the target's name until Close
// succeeds, and a failure, a Discard or the destruction of an open writer
// leave the target as it was and no temporary file behind. The standard
// output ("-"), and any target that cannot seek (a pipe, a FIFO), is written
// as it goes: a WAV gets its header first, with the length to come (libsndfile
// cannot write one there); raw needs none; FLAC is refused (its encoder
// completes the header at the end).
//
// A WAV on a pipe whose length is not known announces UnknownWavDataBytes
// of data (SoX's own mark of a length not known): SoX and Python's `wave`
// read such a stream to its end without a warning, and libsndfile reads it
// as it comes.
//
// A WAV file's sizes are 32-bit, so it holds at most MaxWavSamples samples.
// A Write that reaches past them writes what fits, finishes the file and
// reports that the recording stopped there; FLAC and raw have no such bound.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ReplacementFile.h"
#include "Result.h"

struct sf_private_tag;  // libsndfile's SNDFILE

enum class TSoundFormat { Wav, Flac, Raw };
// The format named by --format ("wav", "flac", "raw"); false for any other text.
bool ParseSoundFormat(std::string_view text, TSoundFormat& format);
// The format from a name's extension (.wav, .flac, .raw, .pcm, any case);
// false when it has none of them.
bool SoundFormatFromName(std::string_view path, TSoundFormat& format);
// The extension of a format's files (".wav").
const char* SoundFormatExtension(TSoundFormat format);

inline constexpr int32_t DefaultSoundRate = 48000;  // Hz
inline constexpr int32_t MinSoundRate = 8000;       // Hz
inline constexpr int32_t MaxSoundRate = 192000;     // Hz
// The longest WAV: 178956 buffers of 12000 samples, whose 16-bit data stays
// below 4 GiB with the header (12 h 25 min at 48 kHz).
inline constexpr int64_t MaxWavBuffers = 178956;
inline constexpr int64_t MaxWavSamples = MaxWavBuffers * 12000;
inline constexpr uint32_t UnknownWavDataBytes = 0x7FFFF000;

class TSoundFileWriter {
public:
    // wavLimitSamples: the WAV bound (tests make it small).
    explicit TSoundFileWriter(int64_t wavLimitSamples = MaxWavSamples);
    ~TSoundFileWriter();  // an unfinished file is discarded
    TSoundFileWriter(const TSoundFileWriter&) = delete;
    TSoundFileWriter& operator=(const TSoundFileWriter&) = delete;

    // Starts a new file (discarding an unfinished one): path, or "-" for the
    // standard output; sampleRate from MinSoundRate to MaxSoundRate.
    // expectedSamples: the length a WAV header written first announces (an
    // output that cannot seek); negative when unknown: UnknownWavDataBytes.
    // Failures: ExitFailure, "cannot write '<path>': <reason>" ("cannot write
    // to the standard output: <reason>").
    TResult Open(const std::string& path, TSoundFormat format, int32_t sampleRate = DefaultSoundRate,
                 int64_t expectedSamples = -1);
    // Appends count samples (count <= 0: nothing). After a failure the writer
    // is closed: the file discarded, or, at the WAV bound, finished and in
    // place with what fitted. A reader of a pipe that went away (EPIPE):
    // ExitBrokenPipe without a message.
    TResult Write(const int16_t* samples, int32_t count);
    // Finishes the file and moves it into place (the file is discarded on a
    // failure). Closed: does nothing.
    TResult Close();
    // Drops the unfinished file (a cancelled recording); the target is untouched.
    void Discard();
    // On: every WaitedOutBytes of a named file, Write waits until they are on
    // the disk (for a writer on a thread of its own, whose waits hold no one
    // up; a failure there fails the Write). Off (the default): Write only asks
    // the system to start writing them out, and never waits for the disk.
    void WaitForDiskAsItGoes(bool on) { FWaitForDisk = on; }

    bool IsOpen() const { return FOpen; }
    // Samples written to the current (or last) file.
    int64_t Samples() const { return FSamples; }
    TSoundFormat Format() const { return FFormat; }
    int32_t SampleRate() const { return FRate; }

private:
    // By value: the reason may come from the file that Discard destroys.
    TResult Failure(std::string reason);
    TResult SystemFailure(int err);
    bool WriteBytes(std::string_view bytes, int& err);
    std::string WavHeader(int64_t samples) const;

    int64_t FWavLimit;
    std::unique_ptr<TReplacementFile> FFile;  // none for the standard output
    int FFd = -1;
    sf_private_tag* FSound = nullptr;  // libsndfile, on an output that can seek (WAV, FLAC)
    bool FOpen = false;
    std::string FPath;
    TSoundFormat FFormat = TSoundFormat::Wav;
    int32_t FRate = DefaultSoundRate;
    int64_t FSamples = 0;
    int64_t FWrittenOutAt = 0;  // FSamples when the disk was last asked to catch up
    bool FWaitForDisk = false;
    std::string FBytes;  // little-endian samples for raw and piped WAV
};

// A sound file of 16-bit mono samples read as it comes, block by block, so
// that a file of any length takes the same memory: WAV or FLAC by their
// headers (libsndfile), or raw little-endian samples at a rate given; "-" is
// the standard input. A pipe carries WAV or raw (libsndfile cannot read a
// FLAC stream it cannot seek in). Failures (ExitFailure, "cannot read
// '<path>': <reason>", the reader closed): no such file, more than one
// channel, samples not 16-bit, a rate outside MinSoundRate..MaxSoundRate,
// raw ending in half a sample.
class TSoundFileReader {
public:
    TSoundFileReader() = default;
    ~TSoundFileReader();
    TSoundFileReader(const TSoundFileReader&) = delete;
    TSoundFileReader& operator=(const TSoundFileReader&) = delete;

    // raw: bare samples at rawSampleRate (Hz); else WAV or FLAC by the header.
    TResult Open(const std::string& path, bool raw, int32_t rawSampleRate = DefaultSoundRate);
    // Up to count samples into samples; got is how many, 0 at the end.
    TResult Read(int16_t* samples, int32_t count, int32_t& got);
    void Close();

    bool IsOpen() const { return FOpen; }
    int32_t SampleRate() const { return FRate; }
    // The number of samples when the file says it (not a pipe), else -1.
    int64_t Length() const { return FLength; }
    // A WAV on a pipe: the length its header announces, when it is a length
    // (below UnknownWavDataBytes); else -1. The writer before us may have
    // announced more than it sent, so it is not the length read.
    int64_t AnnouncedLength() const { return FAnnounced; }

private:
    TResult Failure(const std::string& why);

    std::string FName;  // for messages: "'a.wav'", "the standard input"
    int FFd = -1;
    sf_private_tag* FSound = nullptr;  // WAV and FLAC
    bool FOpen = false;
    int32_t FRate = DefaultSoundRate;
    int64_t FLength = -1;
    int64_t FAnnounced = -1;
};

// A whole sound file of 16-bit mono samples: WAV or FLAC by their headers
// (libsndfile), or raw little-endian samples at a rate given; "-" is the
// standard input. More than one channel, or a file libsndfile cannot read,
// is an ExitFailure ("cannot read '<path>': <reason>").
struct TSoundFileData {
    std::vector<int16_t> Samples;
    int32_t SampleRate = DefaultSoundRate;
};
TResult ReadSoundFile(const std::string& path, TSoundFormat format, int32_t rawSampleRate, TSoundFileData& data);
