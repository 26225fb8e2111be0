// Runs a script in-process and captures what it writes to standard error.
#pragma once

#include <string>

#include "script/ScriptRun.h"

struct RunResult {
    int status;
    std::string output;
};

// A budget of 0 is the run's default.
inline RunResult RunScriptWithin(const std::string& source, uint64_t memoryBudget, uint64_t stepBudget) {
    ScriptRunRequest request;
    request.source = source.data();
    request.length = source.size();
    request.memoryBudget = memoryBudget;
    request.stepBudget = stepBudget;
    RunResult result;
    result.status = ScriptRunCaptured(&request, &result.output);
    return result;
}

inline RunResult RunScript(const std::string& source, uint64_t budget = 0) { return RunScriptWithin(source, budget, 0); }

// The Log line ending and the run-time report header colours.
inline std::string LogLine(const std::string& text) { return text + "\x1b[0;m\n"; }
inline std::string Header(int line, const char* module = "__input__") {
    return "\x1b[0;33mRuntime error on line " + std::to_string(line) + " of '" + module + "':\x1b[0m\n";
}
// Line N (1-based) of a source text, without its line feed.
inline std::string SourceLineOf(const std::string& source, int line) {
    size_t start = 0;
    for (int i = 1; i < line; i++) start = source.find('\n', start) + 1;
    return source.substr(start, source.find('\n', start) - start);
}
