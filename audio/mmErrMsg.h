#pragma once
// English texts for the result codes of the wave-output layer (the
// multimedia result codes the device errors are mapped to).
#include <cstdint>

// Only the low 16 bits of code count; unknown codes get the default text.
const char* MMErrorText(uint32_t code) noexcept;
