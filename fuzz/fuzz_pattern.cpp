// The pattern compiler on arbitrary bytes: a line either compiles or throws
// EConvertError, and the check agrees with the compiler.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Generator.h"
#include "IntConv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    bool checked = true;
    try {
        TGenerator::CheckPatternLine(line);
    } catch (const EConvertError&) {
        checked = false;
    }
    TGenerator generator;
    bool compiled = true;
    try {
        generator.RestartPattern(line);
    } catch (const EConvertError&) {
        compiled = false;
    }
    if (checked != compiled) std::abort();
    return 0;
}
