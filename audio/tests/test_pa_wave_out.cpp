// PortAudio's error codes as the multimedia result codes that the warnings show.
#include <gtest/gtest.h>
#include <portaudio.h>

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
