// What every Tessary program does the same way on its command line, so that
// they behave like the other tools on a Linux system:
//
//   - exit status 0 on success, 1 when the work failed (a file that cannot be
//     read or written, a render that failed), 2 for a usage error (an unknown
//     option, a missing or malformed value);
//   - -h and --help print the usage on standard output and exit 0; --version
//     prints the program's name and version;
//   - an option's value may follow as the next word or after '=' (--midi=a.mid);
//     "--" ends the options, and "-" alone is a word (standard input);
//   - every message names the program, then the file and the reason.
//
// Messages go to standard error; only what the user asked for (help, lists,
// results) goes to standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kAppExitSuccess = 0;
constexpr int kAppExitFailure = 1;
constexpr int kAppExitUsage = 2;

struct AppOption {
    const char* name; // "--midi"
    char letter;      // 'q' for -q; 0 for none
    bool takesValue;
};

struct AppArgumentCursor {
    int argc;
    char** argv;
    int next;          // index of the next word
    bool optionsEnded; // after "--"
};

enum AppArgumentKind { kAppArgumentEnd, kAppArgumentOption, kAppArgumentWord, kAppArgumentError };

struct AppArgument {
    AppArgumentKind kind;
    int option;          // index into the option table (kAppArgumentOption)
    const char* value;   // the option's value (null for a flag) or the word
    std::string message; // what is wrong (kAppArgumentError)
};

AppArgumentCursor AppArgumentsBegin(int argc, char** argv);
// The next option or word of the command line.
AppArgument AppArgumentsNext(AppArgumentCursor* cursor, const AppOption* options, int optionCount);

// "PROGRAM VERSION" on standard output; returns kAppExitSuccess.
int AppPrintVersion(const char* program);
// "PROGRAM: message" and a pointer to --help on standard error; returns kAppExitUsage.
int AppUsageError(const char* program, const std::string& message);
// "PROGRAM: message" on standard error; returns kAppExitFailure.
int AppFail(const char* program, const std::string& message);
// "PROGRAM: warning: message" on standard error.
void AppWarn(const char* program, const std::string& message);

// The whole of a regular file of at most limitInBytes bytes, read through the
// library's guarded reader (never blocks on a FIFO or device). False with
// "PATH: reason" in message otherwise.
bool AppReadFile(const char* path, uint64_t limitInBytes, std::vector<uint8_t>* bytes, std::string* message);
// Replaces the file at path whole (temporary file, flush, rename; a symbolic
// link stays a link to the replaced file). False with "cannot write PATH:
// reason" in message; the old file is then untouched.
bool AppWriteFile(const char* path, const void* data, uint64_t sizeInBytes, std::string* message);

// Up to `limit` of the names that look like `typed` (case and spacing aside,
// a few letters wrong or missing, or one containing the other), closest first.
std::vector<std::string> AppNameSuggestions(const std::string& typed, const std::vector<std::string>& names,
                                            size_t limit);
// " (did you mean \"A\" or \"B\"?)", or "" when there is nothing close.
std::string AppDidYouMean(const std::string& typed, const std::vector<std::string>& names);
// Equal when compared without case and without leading, trailing or doubled
// spaces ("ld  classic saw " matches "LD Classic Saw").
bool AppNamesMatch(const std::string& typed, const std::string& name);
