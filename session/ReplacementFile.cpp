#include "ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

std::atomic<bool> UnnamedAllowed{true};

// The named temporary files not yet committed or discarded, kept in fixed
// storage so that a signal handler can remove them without allocating. A
// process writes at most a few files at once (a render, a settings save).
constexpr int PendingSlots = 8;
char PendingPath[PendingSlots][PATH_MAX];
std::atomic<int> PendingState[PendingSlots];  // 0 free, 1 being filled, 2 holds a path

int AddPending(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < PendingSlots; ++i) {
        int expected = 0;
        if (!PendingState[i].compare_exchange_strong(expected, 1)) continue;
        std::memcpy(PendingPath[i], path.c_str(), path.size() + 1);
        PendingState[i].store(2);
        return i;
    }
    return -1;
}

void DropPending(int slot) {
    if (slot >= 0) PendingState[slot].store(0);
}

std::string FolderOf(const std::string& target) {
    const std::filesystem::path p(target);
    return p.has_parent_path() ? p.parent_path().string() : ".";
}

std::string TempName(const std::string& folder, const std::string& base, std::random_device& random) {
    char tag[32];
    std::snprintf(tag, sizeof tag, ".%08x.tmp", static_cast<unsigned>(random()));
    return (std::filesystem::path(folder) / ("." + base + tag)).string();
}

}  // namespace

void RemovePendingTemporaryFiles() noexcept {
    for (int i = 0; i < PendingSlots; ++i)
        if (PendingState[i].load() == 2) ::unlink(PendingPath[i]);
}

std::string WriteFailureReason(int err) {
    switch (err) {
        case ENOSPC:
            return "the disk is full";
#ifdef EDQUOT
        case EDQUOT:
            return "the disk quota is used up";
#endif
        case EROFS:
            return "the file system is read-only";
        case EACCES:
        case EPERM:
            return "permission denied";
        default:
            return std::strerror(err);
    }
}

void TReplacementFile::AllowUnnamed(bool allowed) { UnnamedAllowed.store(allowed); }

TReplacementFile::TReplacementFile(std::string target) : FTarget(std::move(target)) {
    // Renaming over a symbolic link would replace the link, not the file it names.
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(FTarget, ec))) {
        const std::filesystem::path resolved = std::filesystem::canonical(FTarget, ec);
        if (!ec) FTarget = resolved.string();
    }
}

TReplacementFile::~TReplacementFile() {
    if (!FCommitted) Discard();
}

bool TReplacementFile::Fail(const char* what, int err) {
    FError = std::string(what) + ": " + WriteFailureReason(err);
    FErrno = err;
    Discard();
    return false;
}

void TReplacementFile::Discard() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (!FTempPath.empty()) ::unlink(FTempPath.c_str());
    FTempPath.clear();
    DropPending(FSlot);
    FSlot = -1;
    FUnnamed = false;
}

bool TReplacementFile::Open() {
    const std::string folder = FolderOf(FTarget);
    const std::string base = std::filesystem::path(FTarget).filename().string();
    struct stat st {};
    const bool exists = ::stat(FTarget.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        const int fd = ::open(FTarget.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return Fail("cannot open", errno);
        FFd = fd;
        FDirect = true;
        return true;
    }
#ifdef O_TMPFILE
    // Any refusal (a file system without unnamed files, no permission) is
    // left to the named fallback, which reports a real one.
    if (UnnamedAllowed.load()) {
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            FFd = fd;
            FUnnamed = true;
        }
    }
#endif
    if (FFd < 0 && !OpenNamed(folder, base)) return false;
    // The new file keeps the old one's permissions (a private file stays private).
    if (exists && S_ISREG(st.st_mode)) (void)::fchmod(FFd, st.st_mode & 07777);
    return true;
}

bool TReplacementFile::OpenNamed(const std::string& folder, const std::string& base) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TempName(folder, base, random);
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail("cannot create a file beside it", errno);
        }
        FFd = fd;
        FTempPath = temp;
        FSlot = AddPending(temp);
        return true;
    }
    return Fail("cannot create a file beside it", EEXIST);
}

bool TReplacementFile::GiveName(const std::string& folder, const std::string& base) {
    // linkat cannot replace an existing name, so the file is linked under a
    // fresh name and renamed over the target; only this instant leaves a
    // named file behind a kill.
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", FFd);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = TempName(folder, base, random);
        FSlot = AddPending(temp);
        if (::linkat(AT_FDCWD, procPath, AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            FTempPath = temp;
            FUnnamed = false;
            return true;
        }
        const int err = errno;
        DropPending(FSlot);
        FSlot = -1;
        if (err == EEXIST) continue;
        return Fail("cannot name the new file", err);
    }
    return Fail("cannot name the new file", EEXIST);
}

bool TReplacementFile::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(FFd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("write failed", errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void TReplacementFile::StartWriteOut() noexcept {
#ifdef __linux__
    // Devices and pipes have nothing to write out; a failure here shows again at Commit's fsync.
    if (FFd >= 0 && !FDirect) (void)::sync_file_range(FFd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool TReplacementFile::FlushData() {
    if (FFd < 0) return Fail("not open", EBADF);
    if (FDirect) return true;  // devices and pipes have nothing to flush
    while (::fdatasync(FFd) != 0)
        if (errno != EINTR) {
            // Left open: the sound writer finishes with the file before it is discarded.
            FErrno = errno;
            FError = std::string("cannot flush to the disk: ") + WriteFailureReason(FErrno);
            return false;
        }
    return true;
}

bool TReplacementFile::Commit() {
    if (FFd < 0) return Fail("not open", EBADF);
    if (FDirect) {
        // Devices and pipes have nothing to flush (fsync gives EINVAL).
        const int fd = FFd;
        FFd = -1;
        if (::close(fd) != 0) return Fail("cannot close", errno);
        FCommitted = true;
        return true;
    }
    if (::fsync(FFd) != 0) return Fail("cannot flush to the disk", errno);
    const std::string folder = FolderOf(FTarget);
    if (FUnnamed && !GiveName(folder, std::filesystem::path(FTarget).filename().string())) return false;
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) return Fail("cannot close", errno);
    if (::rename(FTempPath.c_str(), FTarget.c_str()) != 0) return Fail("cannot replace it", errno);
    FCommitted = true;
    FTempPath.clear();
    DropPending(FSlot);
    FSlot = -1;
    // The rename itself lasts only once the folder is on the disk.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
