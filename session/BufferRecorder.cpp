/*
 * Opens a TReplacementFile, gives its descriptor to libsndfile for 16-bit mono writing, counts the
 * samples written, and then either commits the file or discards it. FSound is non-null only while
 * FFile is open, and every failure path and every Close resets FFile.
 */
#include "BufferRecorder.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "Generator.h"

TRecordFormat RecordFormatFor(const std::string& path) {
    static const std::string flac = ".flac";
    if (path.size() < flac.size()) return TRecordFormat::Wav;
    // Compares the last five characters, lowering only the path's. For example, "x.FLAC" is FLAC,
    // while "a.flac.wav" and any path shorter than five characters are WAV.
    const bool isFlac = std::equal(flac.begin(), flac.end(), path.end() - flac.size(),
                                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    return isFlac ? TRecordFormat::Flac : TRecordFormat::Wav;
}

TBufferRecorder::TBufferRecorder(int64_t wavLimitSamples) : FWavLimit(wavLimitSamples) {}

TBufferRecorder::~TBufferRecorder() { Discard(); }

std::string TBufferRecorder::Failure(const std::string& reason) { return "cannot write '" + FPath + "': " + reason; }

void TBufferRecorder::Discard() {
    if (FSound != nullptr) sf_close(FSound);
    FSound = nullptr;
    FFile.reset();  // removes the unfinished file
}

std::string TBufferRecorder::Open(const std::string& path) {
    Discard();
    FPath = path;
    FSamples = 0;
    FFormat = RecordFormatFor(path);
    struct stat st {};
    // A folder is refused before any replacement file is made.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Failure("it is a folder");

    FFile = std::make_unique<TReplacementFile>(path);
    if (!FFile->Open()) {
        const std::string why = FFile->Error();
        FFile.reset();
        return Failure(why);
    }
    SF_INFO info{};
    info.samplerate = SampleRate;
    info.channels = 1;
    info.format = FFormat == TRecordFormat::Flac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16)
                                                 : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // SF_FALSE leaves the descriptor open at sf_close, so it stays FFile's to commit or remove.
    FSound = sf_open_fd(FFile->Fd(), SFM_WRITE, &info, SF_FALSE);
    if (FSound == nullptr) {
        // With a null handle, sf_strerror reports why the last open failed.
        const std::string why = sf_strerror(nullptr);
        FFile.reset();
        return Failure(why);
    }
    return {};
}

std::string TBufferRecorder::Write(const int16_t* samples, int32_t count) {
    if (FSound == nullptr) return Failure("the file is not open");
    if (samples == nullptr || count <= 0) return {};
    sf_count_t n = count;
    // For example, with a limit of 100, 95 written and count 10, only 5 are written before the
    // file is closed. If exactly 100 were already written, n is 0, nothing is written and the file
    // is just closed.
    const bool full = FFormat == TRecordFormat::Wav && FSamples + n > FWavLimit;
    if (full) n = FWavLimit - FSamples;
    // Cleared so that a value left by an earlier call is not taken for this write's reason.
    errno = 0;
    if (n > 0 && sf_write_short(FSound, samples, n) != n) {
        // The system's reason in plain words ("the disk is full") where the file system refused.
        const int err = errno;
        const std::string why = sf_error(FSound) == SF_ERR_SYSTEM && err != 0 ? WriteFailureReason(err)
                                                                              : sf_strerror(FSound);
        Discard();
        return Failure(why);
    }
    FSamples += n;
    if (!full) return {};
    // A failure to finish is reported instead of the full-file notice.
    if (std::string error = Close(); !error.empty()) return error;
    return "'" + FPath + "' is full: a WAV file holds at most " + std::to_string(FWavLimit) + " samples (" +
           std::to_string(FWavLimit / SampleRate) + " s); the recording stops there (FLAC files hold more)";
}

std::string TBufferRecorder::Close() {
    if (FSound == nullptr) return {};
    // Finishing writes the header's sizes (WAV) or the encoder's last frame
    // and the stream information (FLAC).
    const int err = sf_close(FSound);
    // Cleared whatever the result, since sf_close has released the handle either way.
    FSound = nullptr;
    if (err != 0) {
        FFile.reset();
        return Failure(sf_error_number(err));
    }
    // Only a commit that succeeds puts the file under the target's name.
    if (!FFile->Commit()) {
        const std::string why = FFile->Error();
        FFile.reset();
        return Failure(why);
    }
    FFile.reset();
    return {};
}
