// How a render's 57.6 MB reach the disk, four ways, as one process each
// (bench/write_modes.sh runs them in turn): buffered writes with the
// write-out started every 4 MiB (sync_file_range, the writer used directly),
// buffered writes with a wait for the disk every 8 MiB (fdatasync, the
// render's writing thread), and the same two with O_DIRECT (aligned buffers,
// no page cache). Prints the time of the writes, of the closing fsync, and
// the process's system CPU time, in milliseconds.
//
// Usage: write_modes MODE FILE [MB]   MODE: started | waited | direct | direct-waited
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: write_modes started|waited|direct|direct-waited FILE [MB]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const bool direct = mode.rfind("direct", 0) == 0;
    const bool waited = mode == "waited" || mode == "direct-waited";
    const size_t total = (argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 57) * 1000000 + 600000;  // 57.6 MB
    // The render's block: 32 buffers of 12000 16-bit samples; with O_DIRECT
    // the nearest whole number of the file system's 4 KiB blocks (an O_DIRECT
    // write off those blocks is several times slower on ext4).
    const size_t block = direct ? 192 * 4096 : 768000;
    const size_t every = waited ? size_t{8} << 20 : size_t{4} << 20;
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (direct ? O_DIRECT : 0), 0644);
    if (fd < 0) {
        std::perror("open");
        return 1;
    }
    void* buffer = nullptr;
    if (::posix_memalign(&buffer, 4096, block) != 0) return 1;
    std::memset(buffer, 0x55, block);
    size_t done = 0, flushedAt = 0;
    while (done < total) {
        // The last, partial block: O_DIRECT cleared, as a writer would for the file's tail.
        const size_t n = std::min(block, total - done);
        if (direct && n < block) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT);
        if (::write(fd, buffer, n) != static_cast<ssize_t>(n)) {
            std::perror("write");
            return 1;
        }
        done += n;
        if (done - flushedAt >= every) {
            if (waited)
                ::fdatasync(fd);
            else if (!direct)
                ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            flushedAt = done;
        }
    }
    const auto written = std::chrono::steady_clock::now();
    ::fsync(fd);
    ::close(fd);
    const auto synced = std::chrono::steady_clock::now();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("%s writes %.1f fsync %.1f sys %.1f\n", mode.c_str(), ms(written - start), ms(synced - written),
                static_cast<double>(usage.ru_stime.tv_sec) * 1e3 + static_cast<double>(usage.ru_stime.tv_usec) / 1e3);
    std::free(buffer);
    return 0;
}
