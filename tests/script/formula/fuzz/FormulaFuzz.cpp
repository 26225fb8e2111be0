// Formulas as a user may type or paste them: no crash, no statement token
// reaching the compiler, and the direct evaluation of plain arithmetic giving
// exactly what the compiled template gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "script/ScriptDiagnostics.h"
#include "script/ScriptFormula.h"

static void Discard(void*, const char*, size_t) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) return 0;
    const char* text = (const char*)data;
    ScriptDiagnosticsSetSink(Discard, nullptr);
    double direct, compiled;
    FormulaSetDirectEvaluation(true);
    bool directOk = FormulaEvaluateChecked(text, size, 0.375, &direct);
    FormulaSetDirectEvaluation(false);
    bool compiledOk = FormulaEvaluateChecked(text, size, 0.375, &compiled);
    FormulaSetDirectEvaluation(true);
    ScriptDiagnosticsSetSink(nullptr, nullptr);
    if (directOk != compiledOk || memcmp(&direct, &compiled, sizeof direct) != 0) abort();
    if (!compiledOk && compiled != 0.0) abort();
    return 0;
}
