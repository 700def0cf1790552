/*
 * Reads and rewrites INI-style text while keeping every untouched line byte for byte. The
 * constructor loads the whole file, splits it at LF into lines that keep their own LF or CR LF
 * ending, and classifies each line as a section header, a key line or other text. Reads find a
 * section and then a key inside it, matching names without regard to ASCII case. Writes replace a
 * key line in place or add lines with the file's first line ending. Text joins the lines back, and
 * UpdateFile hands that text to TReplacementFile, which writes a temporary file beside the target,
 * flushes it and renames it over the target.
 */
#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "IntConv.h"
#include "TextCodec.h"

namespace {

// LF is absent because lines are split at it before anything is trimmed.
constexpr std::string_view Blanks = " \t\r\v\f";
// The UTF-8 byte-order mark, recognised only at the very start of the file.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// Returns an empty view for all-blank input; otherwise it runs from the first non-blank character
// to the last, so " a b " gives "a b".
std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(Blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(Blanks);
    return s.substr(first, last - first + 1);
}

// Only A to Z are folded, so names containing non-ASCII letters must match byte for byte.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// UTF-8 text cut to at most `limit` code points.
std::string CutToCharacters(std::string text, size_t limit) {
    // Counts lead bytes and cuts just before the lead byte that would exceed the limit. For "aé b"
    // with limit 2: 'a' counts 1, the lead byte of é counts 2, its continuation byte is skipped,
    // and at the space count equals 2, so the text is cut at byte 3, giving "aé". A limit of 0
    // empties any non-empty text.
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == limit) {
            text.resize(i);
            break;
        }
        ++count;
    }
    return text;
}

}  // namespace

// Returns 0 with the whole file in bytes, or an errno value with bytes left empty; a directory
// gives EISDIR. The size from fstat only reserves space. Reading goes on until read returns 0, so
// a file that reports size 0 is still read whole.
int ReadFileBytes(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            return EISDIR;
        }
        if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            // A signal during read retries the read instead of failing it.
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            bytes.clear();
            return err;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return 0;
}

// ---------------------------------------------------------------- TIniFile

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
    std::string bytes;
    const int err = ReadFileBytes(FFileName, bytes);
    // A missing file is not an error: the object starts empty, and a later UpdateFile creates the
    // file.
    if (err == ENOENT) {
        FState = TState::Missing;
        return;
    }
    // Any other read error marks the file unreadable, and UpdateFile then refuses to write over
    // it.
    if (err != 0) {
        FState = TState::Unreadable;
        FReadErrno = err;
        return;
    }
    FState = TState::Loaded;
    std::string_view rest = bytes;
    // The mark is kept aside and written back by Text, so it never becomes part of the first
    // line's text or a key name.
    if (rest.substr(0, Utf8Bom.size()) == Utf8Bom) {
        FBom = Utf8Bom;
        rest.remove_prefix(Utf8Bom.size());
    }
    // FNewLine takes the ending of the first line that has one. A last line with no LF gets an
    // empty ending, so a file that ends without a newline is reproduced as it was.
    bool endSeen = false;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view text = rest.substr(0, nl);
        std::string end;
        if (nl == std::string_view::npos) {
            rest = {};
        } else {
            rest.remove_prefix(nl + 1);
            end = "\n";
            // A CR just before the LF belongs to the ending, not the text: "a=1\r\n" becomes text
            // "a=1" with ending CR LF.
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                end = "\r\n";
            }
            // Added lines end as the file's first line does.
            if (!endSeen) FNewLine = end;
            endSeen = true;
        }
        FLines.push_back(ParseLine(std::string(text), std::move(end)));
    }
}

// A trimmed line that starts with '[' is a section only if a ']' follows, and its name is the
// trimmed text between them, so "[ Main ] x" gives "Main". A '[' line without ']' stays plain text
// and is never a key. Any other line is a key when the first '=' has a non-blank name before it;
// ValuePos then points just past that '=' in the untrimmed text. Everything else, such as comments
// and blank lines, is kept as plain text.
TIniFile::TLine TIniFile::ParseLine(std::string text, std::string end) {
    TLine line;
    const std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '[') {
        const size_t close = t.find(']');
        if (close != std::string_view::npos) {
            line.Kind = TKind::Section;
            line.Name = std::string(Trim(t.substr(1, close - 1)));
        }
    } else {
        const size_t eq = text.find('=');
        if (eq != std::string::npos) {
            const std::string_view name = Trim(std::string_view(text).substr(0, eq));
            if (!name.empty()) {
                line.Kind = TKind::Key;
                line.Name = std::string(name);
                line.ValuePos = eq + 1;
            }
        }
    }
    line.Text = std::move(text);
    line.End = std::move(end);
    return line;
}

// The first matching header wins, so a later section with the same name is never read or written.
size_t TIniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i].Kind == TKind::Section && SameName(FLines[i].Name, section)) return i;
    return std::string::npos;
}

// Searches only from the line after the header up to the next header; the first matching key wins.
size_t TIniFile::FindKey(size_t header, std::string_view key) const {
    for (size_t i = header + 1; i < FLines.size() && FLines[i].Kind != TKind::Section; ++i)
        if (FLines[i].Kind == TKind::Key && SameName(FLines[i].Name, key)) return i;
    return std::string::npos;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    const size_t header = FindSection(section);
    return header != std::string::npos && FindKey(header, key) != std::string::npos;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& defaultValue) const {
    const size_t header = FindSection(section);
    if (header == std::string::npos) return defaultValue;
    const size_t k = FindKey(header, key);
    if (k == std::string::npos) return defaultValue;
    // The value starts after the first '=', so "a=b=c" reads "b=c".
    std::string_view raw = std::string_view(FLines[k].Text).substr(FLines[k].ValuePos);
    // The value is a C string to the platform's service: a NUL ends it.
    raw = raw.substr(0, raw.find('\0'));
    // The value is trimmed, then decoded, then cut to IniMaxValueLength characters.
    return CutToCharacters(DecodeText(Trim(raw)), IniMaxValueLength);
}

// A missing key and a value that TryStrToInt rejects both give the default.
int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    if (!ValueExists(section, key)) return defaultValue;
    int32_t v = 0;
    return TryStrToInt(ReadString(section, key, std::string()), v) ? v : defaultValue;
}

// Any non-zero integer reads as true; the default is passed through as 1 or 0.
bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key);
    line.push_back('=');
    // CR, LF and NUL in the value become spaces, so a written value always stays on its one line.
    for (const char c : value) line.push_back(c == '\r' || c == '\n' || c == '\0' ? ' ' : c);

    const size_t header = FindSection(section);
    if (header == std::string::npos) {
        // A new section goes at the end of the file, after a blank line.
        if (!FLines.empty()) {
            // The last line gets an ending first if it had none, so the new lines do not join it;
            // the blank separator is added only when that last line has text.
            if (FLines.back().End.empty()) FLines.back().End = FNewLine;
            if (!Trim(FLines.back().Text).empty()) FLines.push_back(ParseLine(std::string(), FNewLine));
        }
        FLines.push_back(ParseLine("[" + std::string(section) + "]", FNewLine));
        FLines.push_back(ParseLine(std::move(line), FNewLine));
        return;
    }
    const size_t k = FindKey(header, key);
    if (k != std::string::npos) {
        // Replacing keeps the old line's ending, but the key's spelling and spacing become this
        // call's, so " Key = 5" is rewritten as "key=7".
        FLines[k] = ParseLine(std::move(line), FLines[k].End);
        return;
    }
    // After the section's last line that is not blank, so that the blank
    // lines before the next section stay where they are.
    size_t last = header;
    for (size_t i = header + 1; i < FLines.size() && FLines[i].Kind != TKind::Section; ++i)
        if (!Trim(FLines[i].Text).empty()) last = i;
    // That line may be the file's last one without an ending; it gets the file's newline before a
    // line is inserted after it.
    if (FLines[last].End.empty()) FLines[last].End = FNewLine;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(last + 1), ParseLine(std::move(line), FNewLine));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::string TIniFile::Text() const {
    // The mark, then each line's text and ending, so a file read and not changed comes back
    // identical.
    std::string out = FBom;
    for (const TLine& line : FLines) {
        out += line.Text;
        out += line.End;
    }
    return out;
}

void TIniFile::UpdateFile() const {
    // The same message is thrown for every failure; the detail TReplacementFile records is not
    // included.
    const std::string failure = "Unable to write to " + FFileName;
    // Writing over a file whose content is unknown would lose it.
    if (FState == TState::Unreadable) throw EIniWriteError(failure);
    TReplacementFile file(FFileName);
    if (!file.Open() || !file.WriteAll(Text()) || !file.Commit()) throw EIniWriteError(failure);
}

// -------------------------------------------------------- TReplacementFile

TReplacementFile::TReplacementFile(std::string target) : FTarget(std::move(target)) {
    // Renaming over a symbolic link would replace the link, not the file it names.
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(FTarget, ec))) {
        // If the link cannot be resolved, ec is set and the target stays the link's own path.
        const std::filesystem::path resolved = std::filesystem::canonical(FTarget, ec);
        if (!ec) FTarget = resolved.string();
    }
}

// A file not committed is discarded on destruction, so an abandoned or failed write leaves the
// target untouched.
TReplacementFile::~TReplacementFile() {
    if (!FCommitted) Discard();
}

// Records the step and the errno text, cleans up, and returns false, so callers can end with
// "return Fail(...)".
bool TReplacementFile::Fail(const char* what, int err) {
    FError = std::string(what) + ": " + std::strerror(err);
    Discard();
    return false;
}

// Can run more than once: the descriptor and the path are reset after the first run.
void TReplacementFile::Discard() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (!FTempPath.empty()) ::unlink(FTempPath.c_str());
    FTempPath.clear();
}

bool TReplacementFile::Open() {
    const std::filesystem::path target(FTarget);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string base = target.filename().string();
    struct stat st {};
    const bool exists = ::stat(FTarget.c_str(), &st) == 0;
    // An existing target that is neither a regular file nor a directory, such as a device or a
    // FIFO, is opened and written in place instead of being replaced by a rename; FDirect makes
    // Commit only close it.
    if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        const int fd = ::open(FTarget.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return Fail("cannot open", errno);
        FFd = fd;
        FDirect = true;
        return true;
    }
    const bool replacing = exists && S_ISREG(st.st_mode);
    std::random_device random;
    // The name is "." + base + ".xxxxxxxx.tmp" in the target's folder, so the later rename stays
    // within that folder. O_EXCL makes an existing name fail with EEXIST, and then another random
    // tag is tried, up to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[32];
        std::snprintf(tag, sizeof tag, ".%08x.tmp", static_cast<unsigned>(random()));
        const std::string temp = (folder / ("." + base + tag)).string();
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Fail("cannot create a file beside it", errno);
        }
        FFd = fd;
        FTempPath = temp;
        // The new file keeps the old one's permissions (a private file stays private).
        if (replacing) (void)::fchmod(fd, st.st_mode & 07777);
        return true;
    }
    return Fail("cannot create a file beside it", EEXIST);
}

// Loops because write may accept fewer bytes than asked; a 10000-byte request accepted 4096 bytes
// at a time takes three calls.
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

// The order is: flush the data, close, then rename, so the target's name refers either to the old
// content or to the complete new content. FFd is cleared before close, so a failed close is not
// closed again by Discard.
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
    // Runs only for the temporary file; direct targets returned above.
    if (::fsync(FFd) != 0) return Fail("cannot flush to the disk", errno);
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) return Fail("cannot close", errno);
    // If the rename fails, Discard in Fail removes the temporary file and the target keeps its old
    // content.
    if (::rename(FTempPath.c_str(), FTarget.c_str()) != 0) return Fail("cannot replace it", errno);
    FCommitted = true;
    FTempPath.clear();
    // The rename itself lasts only once the folder is on the disk.
    const std::filesystem::path target(FTarget);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    // A folder that cannot be opened or flushed does not fail the commit, since the new content is
    // already in place.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
