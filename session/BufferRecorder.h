#pragma once
// TBufferRecorder: writes buffers of 16-bit mono 48 kHz samples to a WAV or
// FLAC file as they come, for recording what plays and for writing a render
// of the current settings from the window.
//
// The format follows the file name: FLAC (16-bit) when it ends in ".flac" in
// any case, otherwise WAV (16-bit PCM, the same header as `vedron render`).
// The file is written through TReplacementFile: nothing appears under the
// target's name until Close succeeds, and a failed open, write or close, a
// Discard or the destruction of an open recorder leave the target as it was
// and no temporary file behind.
//
// A WAV file's sizes are 32-bit, so it holds at most MaxWavRecordSamples
// samples (12 h 25 min). A Write that reaches past them writes what fits,
// finishes the file and reports that the recording stopped there; FLAC has no
// such bound.
#include <cstdint>
#include <memory>
#include <string>

#include "ReplacementFile.h"

struct sf_private_tag;  // libsndfile's SNDFILE

enum class TRecordFormat { Wav, Flac };
TRecordFormat RecordFormatFor(const std::string& path);

// Whole 12000-sample buffers whose 16-bit data stays below 4 GiB with the header.
inline constexpr int64_t MaxWavRecordSamples = int64_t{178956} * 12000;

class TBufferRecorder {
public:
    // wavLimitSamples: the WAV bound (tests make it small).
    explicit TBufferRecorder(int64_t wavLimitSamples = MaxWavRecordSamples);
    ~TBufferRecorder();  // an unfinished file is discarded
    TBufferRecorder(const TBufferRecorder&) = delete;
    TBufferRecorder& operator=(const TBufferRecorder&) = delete;

    // Starts a new file for path (discarding an unfinished one). Returns the
    // error text ("cannot write '<path>': <reason>"), empty on success.
    std::string Open(const std::string& path);
    // Appends count samples. Returns the error text, empty on success; after
    // an error the recorder is closed: the file is discarded, or, at the WAV
    // bound, finished and in place with what fitted. count <= 0 writes nothing.
    std::string Write(const int16_t* samples, int32_t count);
    // Finishes the file and moves it into place. Returns the error text
    // (the file is then discarded), empty on success. Closed: does nothing.
    std::string Close();
    // Drops the unfinished file (a cancelled recording); the target is untouched.
    void Discard();

    bool IsOpen() const { return FSound != nullptr; }
    // Samples written to the current (or last) file.
    int64_t Samples() const { return FSamples; }
    TRecordFormat Format() const { return FFormat; }

private:
    std::string Failure(const std::string& reason);

    int64_t FWavLimit;
    std::unique_ptr<TReplacementFile> FFile;
    sf_private_tag* FSound = nullptr;
    std::string FPath;
    TRecordFormat FFormat = TRecordFormat::Wav;
    int64_t FSamples = 0;
};
