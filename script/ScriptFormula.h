// Formula evaluator: a user's typed expression in x (the input) and pi is
// wrapped in a fixed script template and run with 23 native mathematical
// functions; the value it gives is read back as one number.
//
// The text is the user's own, pasted into a program: it is refused (0.0 and a
// message on standard error) when it holds a ';', '{' or '}' token, so no
// formula can add declarations or statements around its expression.
//
// Main thread only: the input and output are process-wide, like ScriptRun.
#pragma once

#include <cstdint>

// Every formula run is bounded, since a typo must never freeze the editor (or,
// through the curve command, the audio thread): a sensible formula takes a
// few dozen steps and well under a megabyte, while a runaway one (a base
// library loop with a huge count) stops within a few milliseconds with a
// run-time error and counts as a failure.
constexpr uint64_t kFormulaStepBudget = 20000;
constexpr uint64_t kFormulaMemoryBudget = (uint64_t)1 << 20;

// The formula's value for input x; 0.0 when it fails to compile or run (the
// diagnostics go to standard error).
double FormulaEvaluate(const char* formula, double x);
// Evaluated with input 0, a failure counting as 0.0, then limited to the range
// (NaN gives minimum).
double FormulaEvaluateClamped(const char* formula, double minimum, double maximum);
// The same steps for callers that need to tell a failure from a genuine 0.0:
// false after the diagnostics were printed (value is then 0.0).
bool FormulaEvaluateChecked(const char* formula, uint64_t length, double x, double* value);

// After FormulaEvaluateChecked failed to compile a formula: the byte offset in
// the formula's text that the compile error points at (its length when the
// expression ended too early). False when the last failure had no such
// position (a refused formula, a run-time error, or no failure).
bool FormulaErrorOffset(uint64_t* offset);

// Whether the text holds a ';', '{' or '}' token (outside comments and string
// literals); such a formula is refused before it reaches the compiler.
bool FormulaHoldsStatementToken(const char* formula, uint64_t length);

// Plain arithmetic formulas (x, pi, decimal literals, the natives, + - * /,
// comparisons, && || ! and choices) are evaluated without compiling the
// template, to the same bits. Tests turn this off to compare both ways.
void FormulaSetDirectEvaluation(bool enabled);

// The template's text before and after the formula (the formula is on line 3).
extern const char kFormulaTemplatePrefix[];
extern const char kFormulaTemplateSuffix[];
