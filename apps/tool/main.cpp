/*
 * Runs one command from a table that other source files fill through ToolCommandRegister before
 * main starts. main answers the general help and version requests itself, then looks for a
 * two-word name, then a one-word name, and passes the remaining words to the command's run
 * function. The helpers print errors on stderr in one form and return the exit status or false, so
 * a command can return straight after calling them. Errors raised inside the library arrive
 * through a hook, are printed under the running command's name and are counted.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apps/tool/ToolCommand.h"
#include "library/LibraryDialog.h"

static const char kProgram[] = "tessary-tool";
enum { ToolCommandLimit = 64 };

// Filled by static initialisers before main runs; never touched afterwards.
static ToolCommand toolCommands[ToolCommandLimit];
// Zeroed before any static constructor runs, so registrations from other files can append in
// whatever order they come. That order is also the order of the help list.
static int toolCommandCount;
// Names the command in library errors; it is the program's name until main has chosen a command.
static const char* toolCurrentCommand = kProgram;
// Only grows, so a command can compare two readings to learn whether a call reported an error.
static uint64_t toolLibraryErrors;

void ToolCommandRegister(const ToolCommand& command) {
    // A full table ignores further commands, so ToolCommandLimit has to grow before a 65th is
    // added. The copy holds pointers to the name and usage, whose text must live as long as the
    // program.
    if (toolCommandCount < ToolCommandLimit) toolCommands[toolCommandCount++] = command;
}

// Matches the whole name, case included. Of two commands with one name, the first registered is
// found.
static const ToolCommand* ToolCommandFind(const char* name) {
    for (int i = 0; i < toolCommandCount; i++)
        if (!strcmp(name, toolCommands[i].name)) return &toolCommands[i];
    return nullptr;
}

// Each line of a command's usage, indented under "usage:".
static void ToolPrintCommandUsage(FILE* to, const ToolCommand* command) {
    const char* line = command->usage;
    for (bool first = true; *line; first = false) {
        const char* end = strchr(line, '\n');
        // For "a\nbc" the first pass prints 1 character and moves on 2, past the break; the second
        // finds no break, prints 2 and stops at the terminator. An empty usage prints nothing.
        int length = end ? (int)(end - line) : (int)strlen(line);
        fprintf(to, "%s tessary-tool %.*s\n", first ? "usage:" : "      ", length, line);
        line += length + (end ? 1 : 0);
    }
}

static void ToolPrintHelp(FILE* to) {
    fprintf(to,
            "usage: tessary-tool COMMAND [ARGUMENTS]\n"
            "       tessary-tool help COMMAND\n"
            "\n"
            "Library and graphics chores: the settings file, patch files and banks, the\n"
            "patch database, the factory patches, user samples, parameters, skins, PNG\n"
            "and design files. HOME decides the settings file\n"
            "($HOME/Library/Preferences/oblin.audio.ini), as it does for the instrument.\n"
            "\n"
            "Commands:\n");
    // 14 is the least width; "skin contact-sheet", with 18 characters, widens the column to at
    // least 18.
    int width = 14; // the names' column, as wide as the longest name
    for (int i = 0; i < toolCommandCount; i++) width = std::max(width, (int)strlen(toolCommands[i].name));
    for (int i = 0; i < toolCommandCount; i++) {
        const ToolCommand& command = toolCommands[i];
        fprintf(to, "  %-*s %s\n", width, command.name, command.summary ? command.summary : "");
    }
    fprintf(to,
            "\n"
            "  -h, --help     show this help; tessary-tool COMMAND --help shows a command's usage\n"
            "  --version      show the version\n"
            "\n"
            "Exit status: 0 success, 1 the command failed, 2 usage error.\n");
}

// Prints the usage after the message only if the command is in the table; the status is 2 either
// way.
int ToolUsageError(const char* command, const std::string& message) {
    fprintf(stderr, "%s %s: %s\n", kProgram, command, message.c_str());
    const ToolCommand* found = ToolCommandFind(command);
    if (found) ToolPrintCommandUsage(stderr, found);
    return kAppExitUsage;
}

int ToolFail(const char* command, const std::string& message) {
    // The system's texts break lines for a dialog ("\r\n"); a terminal line
    // keeps them on one.
    std::string line;
    for (size_t i = 0; i < message.size(); i++) {
        // Dropping the "\r" of a pair leaves its "\n" to become the one space: "No disk.\r\nTry
        // again." prints as "No disk. Try again." A lone "\r" or "\n" also becomes a space, and
        // spaces at the end are cut.
        if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
        line += message[i] == '\r' || message[i] == '\n' ? ' ' : message[i];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    fprintf(stderr, "%s %s: %s\n", kProgram, command, line.c_str());
    return kAppExitFailure;
}

// Returns nothing and leaves the exit status to the command, which goes on.
void ToolWarn(const char* command, const std::string& message) {
    fprintf(stderr, "%s %s: warning: %s\n", kProgram, command, message.c_str());
}

// Reports the failure itself, so a caller that gets false needs no message of its own.
bool ToolReadFile(const char* command, const char* path, uint64_t limitInBytes, std::vector<uint8_t>* bytes) {
    std::string message;
    if (AppReadFile(path, limitInBytes, bytes, &message)) return true;
    ToolFail(command, message);
    return false;
}

bool ToolWriteFile(const char* command, const char* path, const void* data, uint64_t sizeInBytes) {
    std::string message;
    if (AppWriteFile(path, data, sizeInBytes, &message)) return true;
    ToolFail(command, message);
    return false;
}

uint64_t ToolLibraryErrorCount() { return toolLibraryErrors; }

// Reports and counts but does not stop the command, which has to check the count if the error
// should change its result.
static void ToolShowLibraryError(void*, MyPlugin*, const char* message) {
    toolLibraryErrors++;
    ToolFail(toolCurrentCommand, message);
}

int main(int argc, char** argv) {
    // Installed first, so that no command can run with another handler in place.
    LibraryDialogHooksTable.showError = ToolShowLibraryError;
    if (argc < 2) {
        ToolPrintHelp(stderr);
        return kAppExitUsage;
    }
    const char* first = argv[1];
    // "help" alone asks for the general help; with a further word it asks about that command and
    // is handled below. Help that was asked for goes to stdout with success, unlike the help for
    // an empty command line.
    if (!strcmp(first, "-h") || !strcmp(first, "--help") || (!strcmp(first, "help") && argc == 2)) {
        ToolPrintHelp(stdout);
        return kAppExitSuccess;
    }
    if (!strcmp(first, "--version")) return AppPrintVersion(kProgram);
    bool helpFor = !strcmp(first, "help");
    // The index stays below argc: "help" without a second word has already returned.
    int at = helpFor ? 2 : 1;
    const char* name = argv[at];
    // A two-word name ("patch blend") is a command one area adds beside
    // another area's one-word command; it is matched first.
    const ToolCommand* command = nullptr;
    std::string twoWords;
    if (at + 1 < argc) {
        twoWords = std::string(name) + " " + argv[at + 1];
        command = ToolCommandFind(twoWords.c_str());
        if (command) {
            name = command->name;
            // Drops one word so that both kinds of name end at argv[1]. "tessary-tool skin export
            // DIR" goes from argc 4 to 3, argv[2] becomes DIR, and run receives a count of 1.
            argc--, argv++;
        }
    }
    if (!command) command = ToolCommandFind(name);
    if (!command) {
        std::vector<std::string> names;
        for (int i = 0; i < toolCommandCount; i++) names.push_back(toolCommands[i].name);
        std::string what = name[0] == '-' ? "unknown option " : "unknown command ";
        return AppUsageError(kProgram, what + "\"" + name + "\"" + AppDidYouMean(name, names));
    }
    // Only the first word after the name is tested; a later --help reaches the command's own
    // parser.
    if (helpFor || (argc > 2 && (!strcmp(argv[2], "-h") || !strcmp(argv[2], "--help")))) {
        ToolPrintCommandUsage(stdout, command);
        if (command->summary) printf("\n%s\n", command->summary);
        return kAppExitSuccess;
    }
    toolCurrentCommand = command->name;
    return command->run(argc - 2, argv + 2);
}
