// Tokenizer: turns one module's source into tokens on demand. The state is a
// small value (ScriptTokenizer); the parser looks ahead by copying it.
#pragma once

#include "script/ScriptAST.h"

void TokenizerInitialise(ScriptTokenizer* state, ScriptModule* module);
// The next token; kind 1 at the end (again on every further call), kind 0
// after an error was reported (the state's error flag is then set).
ScriptToken TokenNext(ScriptTokenizer* state);
// The next token without consuming it. An error met here is reported and
// sets the error flag of the given state.
ScriptToken TokenPeek(ScriptTokenizer* state);
