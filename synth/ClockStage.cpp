#include "ClockStage.h"

TClockStage::TClockStage(double ppm, int32_t maxOutputs)
    : FPpm(ppm), FResampler(ppm, TClockResampler::MaxInput(static_cast<size_t>(maxOutputs))) {}

void TClockStage::Process(const double* in, int32_t inputs, double* out, int32_t outputs) noexcept {
    FResampler.Process(in, static_cast<size_t>(inputs), out, static_cast<size_t>(outputs));
}
