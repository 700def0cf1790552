// PortAudio's error codes as the multimedia result codes that the warnings
// show; PortAudio's own diagnostic lines kept off stderr.
#include <gtest/gtest.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "PaWaveOut.h"

TEST(PaWaveOut, ErrorCodesMapToMultimediaResults) {
    struct Case {
        PaError error;
        MMRESULT result;
    } cases[] = {
        {paNoError, MMSYSERR_NOERROR},
        {paDeviceUnavailable, MMSYSERR_ALLOCATED},
        {paInvalidDevice, MMSYSERR_BADDEVICEID},
        {paInvalidSampleRate, WAVERR_BADFORMAT},
        {paSampleFormatNotSupported, WAVERR_BADFORMAT},
        {paInvalidChannelCount, WAVERR_BADFORMAT},
        {paInsufficientMemory, MMSYSERR_NOMEM},
        {paUnanticipatedHostError, MMSYSERR_ERROR},
        {paTimedOut, MMSYSERR_ERROR},
    };
    for (const Case& c : cases) EXPECT_EQ(TPaWaveOut::ResultFromPaError(c.error), c.result) << c.error;
}

// PortAudio's own diagnostic lines are dropped from stderr while a PortAudio
// service lives; every other line still reaches descriptor 2, whole and in order.
TEST(PaWaveOut, PortAudioLinesAreKeptOffStderrAndOthersPass) {
    EXPECT_TRUE(IsPortAudioDiagnostic("Expression 'ret' failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: 1736\n"));
    EXPECT_FALSE(IsPortAudioDiagnostic("vedron play: the sound output is gone\n"));
    EXPECT_FALSE(IsPortAudioDiagnostic("Expression of interest\n"));

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    const uint64_t before = PortAudioLinesDropped();
    KeepPortAudioLinesOffStderr(true);
    std::fprintf(stderr, "first ");
    std::fprintf(stderr, "line\n");
    std::fprintf(stderr, "Expression 'ret' failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: 1736\n");
    std::fprintf(stderr, "second line\n");
    KeepPortAudioLinesOffStderr(false);
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(pipeFds[1]);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    EXPECT_EQ(got, "first line\nsecond line\n");
    EXPECT_EQ(PortAudioLinesDropped() - before, 1u);
}
