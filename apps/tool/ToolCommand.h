// tessary-tool: library and graphics chores from the command line.
//
// Each Tool*.cpp file of this folder registers its commands with a static
// ToolCommandRegistration, so areas add commands without touching main.cpp.
#pragma once

// A command receives the words after its own name; it returns the exit status.
typedef int (*ToolCommandFunction)(int argc, char** argv);

struct ToolCommand {
    const char* name;   // first word on the command line, e.g. "settings", or two ("patch blend")
    const char* usage;  // one line shown by "tessary-tool help"
    ToolCommandFunction run;
};

void ToolCommandRegister(const ToolCommand& command);

struct ToolCommandRegistration {
    explicit ToolCommandRegistration(const ToolCommand& command) { ToolCommandRegister(command); }
};
