#pragma once
// A small INI-file reader and writer with the behaviour of the Windows
// profile service that ".gen" files were made with: section and key names
// match without regard to ASCII case, blanks around keys and values are
// ignored, a write replaces the line "key=value" in place or adds it at the
// end of its section, and every other line of the file is kept byte for byte.
//
// The file is read once, when the object is made; writes change the copy in
// memory and UpdateFile() puts the whole file in place in one step.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ReplacementFile.h"

// A file that could not be written; what() is "Unable to write to <file>",
// a line break and the reason ("the disk is full", "permission denied" ...).
class EIniWriteError : public std::runtime_error {
public:
    explicit EIniWriteError(const std::string& message) : std::runtime_error(message) {}
};

// The longest value that a read returns, in characters (code points).
inline constexpr size_t IniMaxValueLength = 2047;

// The largest settings file that is read, in bytes (4 MiB): a parameter
// file is a few kilobytes, and a file without a bound (/dev/zero) would fill
// the memory. Room is left for foreign lines of up to a few megabytes, which
// a save keeps.
inline constexpr size_t IniMaxFileBytes = 4 * 1024 * 1024;

// The whole content of a file, at most maxBytes. Returns 0 and fills bytes,
// or the errno of the failure (ENOENT when the file does not exist, EISDIR
// for a folder, EFBIG when it holds more than maxBytes ...). "-" is the
// standard input. The file is read once, so a pipe or FIFO works too.
int ReadFileBytes(const std::string& path, std::string& bytes, size_t maxBytes = IniMaxFileBytes);

class TIniFile {
public:
    enum class TState {
        Loaded,      // the file was read
        Missing,     // there is no such file: reads give defaults, a write creates it
        Unreadable,  // the file exists but cannot be read: reads give defaults, writes fail
    };

    // Reads the file (ReadFileBytes: at most IniMaxFileBytes; "-" is the
    // standard input); a larger file is Unreadable with EFBIG.
    explicit TIniFile(std::string fileName);
    // The file's content given as bytes (already read); State() is Loaded.
    TIniFile(std::string fileName, std::string_view bytes);

    const std::string& FileName() const { return FFileName; }
    TState State() const { return FState; }
    int ReadErrno() const { return FReadErrno; }

    // The value of key= in the first section of that name, without its
    // surrounding blanks, cut at a NUL byte, decoded (UTF-8, else
    // Windows-1251) and cut to IniMaxValueLength characters; default when the
    // section or the key is missing.
    // With fullLength, the value's length in characters before the cut is
    // stored there (0 when the key is missing).
    std::string ReadString(std::string_view section, std::string_view key, const std::string& defaultValue,
                           size_t* fullLength = nullptr) const;
    // The value read as a whole number; default when missing or not a whole number.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // As ReadInteger; true when the number is not 0.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // True when the file has the section.
    bool SectionExists(std::string_view section) const;
    // True when the section holds the key.
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Replaces the key's line with "key=value", or adds it at the end of the
    // section, creating the section when missing. The value is written as
    // UTF-8; line breaks and NUL bytes in it become blanks, as one line can
    // hold only one value.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The file's content as it would be written now.
    std::string Text() const;
    // Puts Text() in place of the file: written beside it under a temporary
    // name, flushed to the disk and renamed over it, so that the file is
    // either the old one or the new one. Throws EIniWriteError, leaving the
    // old file as it was; a file that exists but could not be read is never
    // overwritten.
    void UpdateFile() const;

private:
    enum class TKind { Other, Section, Key };
    struct TLine {
        std::string Text;  // without the line end
        std::string End;   // "\n", "\r\n", or "" for a last line without one
        TKind Kind = TKind::Other;
        std::string Name;     // section or key name, blanks removed
        size_t ValuePos = 0;  // for a key: where the value starts in Text
    };

    void Parse(std::string_view bytes);
    static TLine ParseLine(std::string text, std::string end);
    // Index of the first header line of the section, or npos.
    size_t FindSection(std::string_view section) const;
    // Index of the first key line in the section starting at header, or npos.
    size_t FindKey(size_t header, std::string_view key) const;

    std::string FFileName;
    TState FState = TState::Missing;
    int FReadErrno = 0;
    std::string FBom;  // a UTF-8 byte-order mark before the first line
    std::vector<TLine> FLines;
    std::string FNewLine = "\n";  // line end of added lines: the file's own
};
