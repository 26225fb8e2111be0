// Shared helpers of the script front-end tests: compile in-process with
// standard error captured, and build the exact report texts expected.
#pragma once

#include <string>
#include <vector>

#include "script/ScriptCompiler.h"

struct CompileResult {
    int status;
    std::string diagnostics;
};

inline CompileResult Compile(const std::string& source, uint32_t options = 0,
                             const std::vector<const char*>& externs = {}) {
    ScriptCompileRequest request;
    request.source = source.data();
    request.length = source.size();
    request.options = options;
    request.externalNames = externs.data();
    request.externalCount = externs.size();
    CompileResult result;
    result.status = ScriptCheckSourceCaptured(&request, &result.diagnostics);
    return result;
}

// Reports in a compile's output. A report's header starts a line, after the
// colour escape where it has one; the same words inside an echoed source
// line are not a report.
inline size_t ScriptReportCount(const std::string& text) {
    static const std::string colour = "\x1b[0;33m";
    size_t count = 0;
    for (size_t line = 0; line < text.size();) {
        size_t at = text.compare(line, colour.size(), colour) == 0 ? line + colour.size() : line;
        for (const std::string marker : {"Error on line ", "General error:", "Internal error:"}) {
            if (text.compare(at, marker.size(), marker) == 0) count++;
        }
        size_t end = text.find('\n', line);
        line = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

// Line N (1-based) of a text, without its line feed.
inline std::string SourceLine(const std::string& source, int line) {
    size_t start = 0;
    for (int i = 1; i < line && start != std::string::npos; i++) {
        start = source.find('\n', start);
        if (start != std::string::npos) start++;
    }
    if (start == std::string::npos || start > source.size()) return "";
    size_t end = source.find('\n', start);
    return source.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

inline std::string Header(int line, const std::string& module = "__input__") {
    return "\x1b[0;33mError on line " + std::to_string(line) + " of '" + module + "':\x1b[0m\n";
}

// A report at a line: header, message (with its own line feed), source echo.
inline std::string Report(const std::string& source, int line, const std::string& message,
                          const std::string& typesLine = "") {
    return Header(line) + message + typesLine + ">> " + SourceLine(source, line) + "\n";
}

inline std::string GeneralReport(const std::string& message) { return "\x1b[0;33mGeneral error:\x1b[0m\n" + message; }

// One row of a golden table: the source, the exit status and the whole
// standard error expected.
struct GoldenCase {
    std::string source;
    int status;
    std::string expected;
    uint32_t options = 0;
};

inline GoldenCase Compiles(const std::string& source, uint32_t options = 0) { return {source, 0, "", options}; }

inline GoldenCase Fails(const std::string& source, const std::string& message, int line = 1, uint32_t options = 0) {
    return {source, 1, Report(source, line, message), options};
}

// types: "'a' vs 'b'\n" or "Given type 'a'\n".
inline GoldenCase FailsTypes(const std::string& source, const std::string& message, const std::string& types,
                             int line = 1) {
    return {source, 1, Report(source, line, message, types)};
}

inline void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << golden.source; }

#define EXPECT_GOLDEN(table)                                             \
    for (const GoldenCase& golden : table) {                             \
        CompileResult result = Compile(golden.source, golden.options);   \
        EXPECT_EQ(result.status, golden.status) << golden.source;        \
        EXPECT_EQ(result.diagnostics, golden.expected) << golden.source; \
    }
