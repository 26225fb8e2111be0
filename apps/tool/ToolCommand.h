// tessary-tool: library and graphics chores from the command line.
//
// Each Tool*.cpp file of this folder registers its commands with a static
// ToolCommandRegistration, so areas add commands without touching main.cpp.
//
// The convention every command follows:
//   - `usage` lists the command's forms, one a line, each starting with the
//     command's name ("bank export NAME FILE\nbank import FILE"), and
//     `summary` says in a few words what the command is for. "tessary-tool
//     help" lists every command; "tessary-tool help NAME", "tessary-tool NAME
//     -h" and "tessary-tool NAME --help" print the command's usage and exit
//     0, so a command never sees -h or --help as its first word.
//   - A command returns kAppExitSuccess (0) when it did its work,
//     kAppExitFailure (1) when it failed at run time (nothing may be printed
//     as a success then), and kAppExitUsage (2) for wrong arguments, through
//     ToolUsageError, which also shows the command's usage.
//   - Messages go to standard error as "tessary-tool NAME: ..." (ToolFail,
//     ToolWarn), naming the file and the reason; results go to standard output.
//   - Input files are read with ToolReadFile (regular files only, with a
//     size limit, never blocking on a FIFO); output files are written with
//     ToolWriteFile (temporary file and rename, so a failed write leaves the
//     old file whole, and a symbolic link stays a link).
//   - A library call that reports its failures through LibraryShowError (the
//     patch database writer, for one) is judged by ToolLibraryErrorCount
//     before and after it; those texts are printed as the command's messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/common/AppCommandLine.h"

// A command receives the words after its own name; it returns the exit status.
typedef int (*ToolCommandFunction)(int argc, char** argv);

struct ToolCommand {
    const char* name;  // first word on the command line, e.g. "settings", or two ("patch blend")
    const char* usage; // the command's forms, one a line, each starting with name
    ToolCommandFunction run;
    const char* summary; // what it is for, shown by "tessary-tool help"; may be null
};

void ToolCommandRegister(const ToolCommand& command);

struct ToolCommandRegistration {
    explicit ToolCommandRegistration(const ToolCommand& command) { ToolCommandRegister(command); }
};

// "tessary-tool COMMAND: message" and the command's usage on standard
// error; returns kAppExitUsage.
int ToolUsageError(const char* command, const std::string& message);
// "tessary-tool COMMAND: message" on standard error; returns kAppExitFailure.
int ToolFail(const char* command, const std::string& message);
void ToolWarn(const char* command, const std::string& message);
// AppReadFile and AppWriteFile with the failure printed by ToolFail.
bool ToolReadFile(const char* command, const char* path, uint64_t limitInBytes, std::vector<uint8_t>* bytes);
bool ToolWriteFile(const char* command, const char* path, const void* data, uint64_t sizeInBytes);
// Texts the library has shown through LibraryShowError since the start.
uint64_t ToolLibraryErrorCount();
// Maps the resource pack (the factory patches); false after ToolFail.
bool ToolFactoryMapPack(const char* command);
