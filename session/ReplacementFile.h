#pragma once
// A file put in place of its target in one step, so that a failure, a kill
// or a crash never leaves the target half-written and, where the file system
// allows it, leaves no temporary file behind either.
//
// Linux: the new content is written to an unnamed file in the target's
// folder (open with O_TMPFILE), which is given a name (linkat) and renamed
// over the target only when complete; a process killed before that leaves
// nothing. Elsewhere (or where the file system refuses unnamed files) a
// named temporary file beside the target is used; it is removed when the
// object is destroyed and by RemovePendingTemporaryFiles(), which the
// SIGINT/SIGTERM handlers call.
//
// A target that exists and is neither a regular file nor a folder (/dev/null,
// a pipe) is written directly: renaming over it would replace the device.
#include <string>
#include <string_view>

class TReplacementFile {
public:
    explicit TReplacementFile(std::string target);
    ~TReplacementFile();  // removes the new file unless committed
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // Creates the new file (with the mode of an existing target).
    // False and Error() on failure.
    bool Open();
    int Fd() const { return FFd; }
    // The temporary file's name; empty while it has none (unnamed or direct).
    const std::string& TempPath() const { return FTempPath; }
    bool Unnamed() const { return FUnnamed; }
    bool WriteAll(std::string_view bytes);
    // Asks the system to start writing what has been written so far to the
    // disk, without waiting for it (Linux; elsewhere nothing), so that
    // Commit's flush finds little left to wait for after a long file.
    void StartWriteOut() noexcept;
    // Writes what has been written so far to the disk and waits for it
    // (fdatasync), for a writer on a thread of its own: Commit's flush then
    // has only the rest to wait for. False and Error() on failure; the file
    // is then to be discarded (an error a flush reports is not reported by
    // the next one).
    bool FlushData();
    // Flushes to the disk, closes and renames over the target; then the
    // target's folder is flushed too. False and Error() on failure; the
    // temporary file is gone either way.
    bool Commit();
    // What failed: "<step>: <reason>".
    const std::string& Error() const { return FError; }
    // The errno of the failure (0 when none).
    int ErrorNumber() const { return FErrno; }

    // Whether Open may create an unnamed file (default true); tests turn it
    // off to try the named fallback.
    static void AllowUnnamed(bool allowed);

private:
    bool Fail(const char* what, int err);
    void Discard();
    bool OpenNamed(const std::string& folder, const std::string& base);
    // Links the unnamed file into the folder under a fresh temporary name.
    bool GiveName(const std::string& folder, const std::string& base);

    std::string FTarget;  // the file renamed over; a symbolic link's target
    std::string FTempPath;
    int FSlot = -1;         // entry in the list of pending temporary files
    bool FDirect = false;   // writing straight into a device or pipe
    bool FUnnamed = false;  // an O_TMPFILE file not yet linked
    int FFd = -1;
    bool FCommitted = false;
    std::string FError;
    int FErrno = 0;
};

// A write failure's reason in plain words ("the disk is full", "the file
// system is read-only", "permission denied", else the system's text).
std::string WriteFailureReason(int err);

// Removes every named temporary file of a TReplacementFile that is neither
// committed nor discarded yet. Async-signal-safe: for signal handlers.
void RemovePendingTemporaryFiles() noexcept;
