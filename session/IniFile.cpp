/*
 * Reads a settings file into a list of lines, each keeping its text and its line end, so that a
 * save writes untouched lines back byte for byte. ReadFileBytes fills a buffer up to a bound. The
 * constructor turns its failure into Missing or Unreadable, or hands the bytes to Parse, which
 * strips a leading UTF-8 mark, splits at '\n' and sorts each line with ParseLine into a header, a
 * key or other. Reads take the first section of the name, then its first key before the next
 * header. Writes replace that line or insert one, and Text() joins the mark, lines and ends for
 * UpdateFile.
 */
#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "IntConv.h"
#include "TextCodec.h"

namespace {

// '\n' is not among them because Parse has already split at it; '\r' is, so a stray carriage
// return inside a line is trimmed away.
constexpr std::string_view Blanks = " \t\r\v\f";
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(Blanks);
    // A line of blanks only gives an empty view; " a b\t" gives "a b", as inner blanks stay.
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(Blanks);
    return s.substr(first, last - first + 1);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    // Only ASCII letters are folded; every other byte, UTF-8 included, must match exactly.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// UTF-8 text cut to at most `limit` code points.
std::string CutToCharacters(std::string text, size_t limit) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // The cut falls before the lead byte of the character past the limit, so the last kept
        // character keeps its continuation bytes: "aé b" with limit 2 counts 'a' and the lead byte
        // of 'é', skips its second byte, and resizes to 3 at ' '.
        if (count == limit) {
            text.resize(i);
            break;
        }
        ++count;
    }
    return text;
}

// Every byte that is not a continuation byte counts as one character, so a malformed sequence adds
// one per lead or stray byte.
size_t CountCharacters(std::string_view text) {
    size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

int ReadFileBytes(const std::string& path, std::string& bytes, size_t maxBytes) {
    bytes.clear();
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    // Only a descriptor opened here is closed, never standard input, and on failure the partial
    // bytes are dropped so a caller never sees half a file.
    const auto finish = [&](int err) {
        if (!standardInput) ::close(fd);
        if (err != 0) bytes.clear();
        return err;
    };
    struct stat st {};
    // When fstat fails the read goes on, and the bound is enforced chunk by chunk below.
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return finish(EISDIR);
        // A regular file over the bound is refused before anything is read.
        if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > maxBytes) return finish(EFBIG);
        if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    }
    // Devices and pipes have no size: the bound is checked as they are read.
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            // A read cut short by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            return finish(errno);
        }
        // Checked before appending, so bytes never exceed maxBytes; a pipe fails on the first
        // chunk that would pass the bound.
        if (bytes.size() + static_cast<size_t>(n) > maxBytes) return finish(EFBIG);
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return finish(0);
}

// ---------------------------------------------------------------- TIniFile

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
    std::string bytes;
    const int err = ReadFileBytes(FFileName, bytes);
    // A missing file reads as defaults and a later UpdateFile creates it; any other errno is kept
    // for the message UpdateFile throws.
    if (err == ENOENT) {
        FState = TState::Missing;
        return;
    }
    if (err != 0) {
        FState = TState::Unreadable;
        FReadErrno = err;
        return;
    }
    Parse(bytes);
}

TIniFile::TIniFile(std::string fileName, std::string_view bytes) : FFileName(std::move(fileName)) { Parse(bytes); }

void TIniFile::Parse(std::string_view bytes) {
    FState = TState::Loaded;
    std::string_view rest = bytes;
    // The mark is kept apart so the first line's name parses cleanly, and Text() puts it back.
    if (rest.substr(0, Utf8Bom.size()) == Utf8Bom) {
        FBom = Utf8Bom;
        rest.remove_prefix(Utf8Bom.size());
    }
    bool endSeen = false;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view text = rest.substr(0, nl);
        std::string end;
        // A last line without '\n' keeps an empty End, so Text() adds no line break the file
        // lacked. Empty input gives no lines and leaves FNewLine at "\n".
        if (nl == std::string_view::npos) {
            rest = {};
        } else {
            rest.remove_prefix(nl + 1);
            end = "\n";
            // Only a '\r' just before '\n' counts as part of the line end.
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

TIniFile::TLine TIniFile::ParseLine(std::string text, std::string end) {
    TLine line;
    const std::string_view t = Trim(text);
    // A header needs '[' as its first non-blank and a ']' later; text after ']' is ignored, and
    // "[abc" without ']' stays Other.
    if (!t.empty() && t.front() == '[') {
        const size_t close = t.find(']');
        if (close != std::string_view::npos) {
            line.Kind = TKind::Section;
            line.Name = std::string(Trim(t.substr(1, close - 1)));
        }
    } else {
        // The name is everything before the first '='; a line like "=x" has no name and stays
        // Other. ValuePos indexes the untrimmed text.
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

// Only the first header of a name counts; keys under a later duplicate header are never found.
size_t TIniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < FLines.size(); ++i)
        if (FLines[i].Kind == TKind::Section && SameName(FLines[i].Name, section)) return i;
    return std::string::npos;
}

size_t TIniFile::FindKey(size_t header, std::string_view key) const {
    // The search stops at the next header, so a key of that name in another section is not
    // matched.
    for (size_t i = header + 1; i < FLines.size() && FLines[i].Kind != TKind::Section; ++i)
        if (FLines[i].Kind == TKind::Key && SameName(FLines[i].Name, key)) return i;
    return std::string::npos;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != std::string::npos; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    const size_t header = FindSection(section);
    return header != std::string::npos && FindKey(header, key) != std::string::npos;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, const std::string& defaultValue,
                                 size_t* fullLength) const {
    if (fullLength != nullptr) *fullLength = 0;
    const size_t header = FindSection(section);
    if (header == std::string::npos) return defaultValue;
    const size_t k = FindKey(header, key);
    if (k == std::string::npos) return defaultValue;
    std::string_view raw = std::string_view(FLines[k].Text).substr(FLines[k].ValuePos);
    // The value is a C string to the platform's service: a NUL ends it.
    raw = raw.substr(0, raw.find('\0'));
    // Blanks are trimmed before decoding, then the result is counted and cut.
    std::string value = DecodeText(Trim(raw));
    if (fullLength != nullptr) *fullLength = CountCharacters(value);
    // The length is taken before the cut, so a 3000-character value returns 2047 characters with
    // fullLength 3000.
    return CutToCharacters(std::move(value), IniMaxValueLength);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    // Existence is checked first so a present key is told from an absent one; a value TryStrToInt
    // rejects gives the default.
    if (!ValueExists(section, key)) return defaultValue;
    int32_t v = 0;
    return TryStrToInt(ReadString(section, key, std::string()), v) ? v : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any nonzero whole number is true; text that is not a number gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key);
    line.push_back('=');
    // The key is written as passed, not in the case the file used; only CR, LF and NUL in the
    // value are replaced.
    for (const char c : value) line.push_back(c == '\r' || c == '\n' || c == '\0' ? ' ' : c);

    const size_t header = FindSection(section);
    if (header == std::string::npos) {
        // A new section goes at the end of the file, after a blank line.
        if (!FLines.empty()) {
            // A last line without an end gets one, so the new lines do not join it.
            if (FLines.back().End.empty()) FLines.back().End = FNewLine;
            // A blank line is added only when the last line is not blank already.
            if (!Trim(FLines.back().Text).empty()) FLines.push_back(ParseLine(std::string(), FNewLine));
        }
        FLines.push_back(ParseLine("[" + std::string(section) + "]", FNewLine));
        FLines.push_back(ParseLine(std::move(line), FNewLine));
        return;
    }
    const size_t k = FindKey(header, key);
    if (k != std::string::npos) {
        // The old line's end is kept, but its whole text, key spelling and blanks included, is
        // replaced.
        FLines[k] = ParseLine(std::move(line), FLines[k].End);
        return;
    }
    // After the section's last line that is not blank, so that the blank
    // lines before the next section stay where they are.
    size_t last = header;
    // With a header at 0, a key at 1, a blank at 2 and a header at 3, last is 1 and the key goes
    // in at 2.
    for (size_t i = header + 1; i < FLines.size() && FLines[i].Kind != TKind::Section; ++i)
        if (!Trim(FLines[i].Text).empty()) last = i;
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
    std::string out = FBom;
    for (const TLine& line : FLines) {
        out += line.Text;
        out += line.End;
    }
    return out;
}

void TIniFile::UpdateFile() const {
    const std::string failure = "Unable to write to " + FFileName + "\n";
    // Writing over a file whose content is unknown would lose it.
    if (FState == TState::Unreadable)
        throw EIniWriteError(failure + "it could not be read (" + WriteFailureReason(FReadErrno) +
                             "), so it is left as it is");
    // A Missing file is written like a Loaded one, which creates it.
    TReplacementFile file(FFileName);
    // Each step runs only if the one before succeeded; the file's own error text gives the reason.
    if (!file.Open() || !file.WriteAll(Text()) || !file.Commit()) throw EIniWriteError(failure + file.Error());
}
