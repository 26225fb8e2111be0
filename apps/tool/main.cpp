#include "apps/tool/ToolCommand.h"

#include <cstdio>
#include <cstring>

enum { ToolCommandLimit = 64 };

// Filled by static initialisers before main runs; never touched afterwards.
static ToolCommand toolCommands[ToolCommandLimit];
static int toolCommandCount;

void ToolCommandRegister(const ToolCommand& command) {
    if (toolCommandCount < ToolCommandLimit) toolCommands[toolCommandCount++] = command;
}

static void ToolPrintUsage(FILE* to) {
    fprintf(to, "usage: tessary-tool COMMAND [ARGUMENTS]\n");
    for (int i = 0; i < toolCommandCount; i++) fprintf(to, "  %s\n", toolCommands[i].usage);
}

int main(int argc, char** argv) {
    if (argc < 2 || !strcmp(argv[1], "help") || !strcmp(argv[1], "--help")) {
        ToolPrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    // A two-word name ("patch blend") is a sub-command an area adds beside
    // another area's one-word command; it is matched first.
    for (int i = 0; i < toolCommandCount && argc >= 3; i++) {
        const char* space = strchr(toolCommands[i].name, ' ');
        if (space && !strncmp(argv[1], toolCommands[i].name, (size_t)(space - toolCommands[i].name)) &&
            !argv[1][space - toolCommands[i].name] && !strcmp(argv[2], space + 1))
            return toolCommands[i].run(argc - 3, argv + 3);
    }
    for (int i = 0; i < toolCommandCount; i++) {
        if (!strcmp(argv[1], toolCommands[i].name)) return toolCommands[i].run(argc - 2, argv + 2);
    }
    fprintf(stderr, "tessary-tool: unknown command \"%s\"\n", argv[1]);
    ToolPrintUsage(stderr);
    return 1;
}
