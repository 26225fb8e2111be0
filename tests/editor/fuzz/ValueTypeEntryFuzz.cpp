// Typed entry over hostile text: byte 0 picks the parameter (its type in
// force decides the unit and range), the rest is the typed text. Whatever
// the text, the stored value is finite and in [0, 1], and its display and
// entry texts are written within their buffers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/ValueTypes.h"
#include "engine/ParameterTable.h"

// One parameter of every typed type.
static const int kTypedParameters[] = {kParameterFilterResonance, kParameterGenerator1Pan, kParameterMasterCoarsePitch,
                                       kParameterMatrixAmount1,   kParameterFilterCutoff,  kParameterPortamentoTime,
                                       kParameterMasterFinePitch, kParameterAmpGain,       kParameterAmpReleaseTime,
                                       kParameterLFO1Rate};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ValueTypesInstall(nullptr);
    float values[kParameterCount];
    for (int p = 0; p < kParameterCount; p++) values[p] = ParameterTable[p].initDefault;
    values[kParameterLFO1RateTempoSync] = (data[0] & 0x80) ? 1.0f : 0.0f;
    int parameter = kTypedParameters[(data[0] & 0x7F) % (sizeof kTypedParameters / sizeof kTypedParameters[0])];
    std::string text((const char*)data + 1, size - 1);
    float value = 0.5f;
    if (ValueTypeEntryParse(values, parameter, text.c_str(), &value) && !(value >= 0.0f && value <= 1.0f)) abort();
    char shown[200], entry[kValueTypeEntryTextSize];
    values[parameter] = value;
    if (ParameterValueToText(values, parameter, shown, sizeof shown, 0, kValueTypeCurrentValue) != (int)strlen(shown))
        abort();
    if (ValueTypeEntryText(values, parameter, entry, sizeof entry) != (int)strlen(entry)) abort();
    return 0;
}
