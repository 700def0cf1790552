#pragma once
// The command line's side of render and play: the options that choose the
// sound, taken from the parsed arguments, and printing results and warnings.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CliParser.h"
#include "Render.h"

// Prints the result's message (if any) on stderr; returns its status.
int ReportResult(const TResult& result);
// Prints each warning on stderr as "<command>: warning: <text>".
void ReportWarnings(const std::vector<std::string>& warnings, std::string_view command);

// The options that choose the sound (--settings, the length, the changes to
// the settings and the test signal) from parsed options, with the checks
// that join two or more of them (either --buffers or --seconds, one source
// of bits, ...). The bits file is read here (a file that cannot be read is
// an ExitFailure error).
TResult SoundOptionsFrom(const TParsedOptions& parsed, TSoundOptions& options, TCommandId command);

// The channel's options as changes of their parameter-file keys (a preset or
// custom paths, offsets, impulses, the noise bandwidth, the seed), appended to
// changes; more than four paths is an ExitUsage error.
TResult ChannelChangesFrom(const TParsedOptions& parsed, std::vector<TKeyChange>& changes, TCommandId command);

// The output's format: --format, else the name's extension (.wav, .flac,
// .raw, .pcm), else WAV (a name without an extension, the standard output);
// any other extension is an ExitUsage error. format is left as it is (the
// default) when neither says.
TResult OutputFormatFrom(const TParsedOptions& parsed, const std::string& output, TCommandId command,
                         TSoundFormat& format);

// The most buffers a length may have (a length given as more is kept as
// LongerThanAny, and refused with the limit of the output it is for).
inline constexpr int64_t LongestLength = INT32_MAX;
inline constexpr int64_t LongerThanAny = INT64_MAX;
// An ExitUsage error when the length is more than LongestLength buffers.
TResult CheckLongestLength(const TSoundOptions& options, TCommandId command);
// A --seconds of a few milliseconds is rounded up to the lead-in of a start,
// which is all silence (and a fade): the note that says so, as the output
// would seem empty; none for a longer length or when the lead-in is left out.
std::optional<std::string> ShortLengthNote(const TParsedOptions& parsed, const TSoundOptions& options,
                                           TCommandId command, bool skipLeadIn);

// Takes the options that render and play share out of args, leaving the other
// arguments in their order, and makes TSoundOptions of them; command is the
// title for messages ("vedron play").
TResult TakeSoundOptions(std::vector<std::string>& args, TSoundOptions& options, std::string_view command);
