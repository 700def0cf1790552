#pragma once
// The channel (channel/Channel.h) as the generator's after-gain stage: it
// turns the finished transmitted signal into what a receiver would get
// through the channel, before the noise, the rounding and the saturation.
// Each Start begins the channel again from its seed. The clock offset is
// not among its parts: it changes the number of samples, which a stage
// working in place cannot; the generator has it as a stage of its own in
// front of the output (ClockStage.h).
#include <cstdint>
#include <memory>

#include "AfterGainStage.h"
#include "Channel.h"
#include "ChannelParams.h"

class TChannelStage : public TAfterGainStage {
public:
    // params valid (ValidateChannel) with ClockPpm 0; signalPower: the
    // signal's mean power in sample units squared, the impulses' reference
    // (0: measured as it runs).
    TChannelStage(const TChannelParams& params, double rate, double signalPower);

    void Reset() override;
    void Process(double* x, int32_t count) noexcept override;

    // What the channel did since the last Start.
    const TChannel& Channel() const noexcept { return *FChannel; }
    // The mean power of what it handed on since the last Start (sample units squared).
    double MeanPower() const noexcept { return FSamples > 0 ? FEnergy / static_cast<double>(FSamples) : 0; }
    const TChannelParams& Params() const noexcept { return FParams; }
    double Rate() const noexcept { return FRate; }

private:
    TChannelParams FParams;
    double FRate;
    double FSignalPower;
    std::unique_ptr<TChannel> FChannel;
    double FEnergy = 0;
    int64_t FSamples = 0;
};
