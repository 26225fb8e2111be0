// Values of number literals, built digit by digit (never through strtod), so
// that every build reads a literal to the same bits: an int literal
// accumulates value * base + digit in wrapping 64-bit arithmetic; a float
// literal accumulates its integer digits * 10 and adds each fraction digit
// times 0.1, 0.01, ... (so 0.3 is the double product 3 * 0.1).
#pragma once

#include <cstdint>

#include "script/ScriptAST.h"

// The 64-bit word of a checked number literal: the integer, or the float's
// bits when isFloat.
uint64_t ScriptNumberLiteralWord(const char* text, uint64_t length, bool isFloat);
// The same for a number-literal node after type checking.
uint64_t ScriptNumberLiteralValue(const ASTNode* node);
