// tessary-script --formula TEXT --x VALUE prints the formula's value.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>

namespace {

const std::string kTool = std::string(TESSARY_BINARY_DIR) + "/bin/tessary-script";

struct ToolResult {
    int status;
    std::string output;
};

ToolResult RunTool(const std::string& arguments) {
    ToolResult result{-1, ""};
    FILE* pipe = popen((kTool + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe) return result;
    char chunk[256];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
    int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

TEST(FormulaTool, PrintsTheValue) {
    struct Row {
        const char* arguments;
        int status;
        const char* output;
    };
    const Row rows[] = {
        {"--formula 'x*2' --x 0.25", 0, "0.5\n"},
        {"--x 2 --formula 'pow(x, 10)'", 0, "1024\n"},
        {"--formula pi --x 0", 0, "3.1415926535897931\n"},
        {"--formula 'StringParseFloat(\"1.5\"):default(0) + x' --x 1", 0, "2.5\n"},
        // A formula that fails prints no value, only its error.
        {"--formula 'y + 1' --x 0", 1, ""},
        {"--formula '1; }' --x 0", 1, ""},
        {"--formula 1 --x abc", 2, ""},
        // The text after --formula is a formula, never a file name.
        {"--formula 'sin(x)'", 2, ""},
        {"--formula-syntax /nonexistent/formula", 1, ""},
    };
    for (const Row& row : rows) {
        ToolResult result = RunTool(row.arguments);
        EXPECT_EQ(result.status, row.status) << row.arguments;
        EXPECT_EQ(result.output, row.output) << row.arguments;
    }
}

} // namespace
