// tessary-tool param: the parameter table and the value types as the editor
// shows them. "list" prints the table, "text" the display text at a value,
// "parse" the value that typed entry stores for a text (a formula, with the
// type's unit if wanted). The other parameters hold the init patch's values;
// --set changes one first (the LFO rates follow their tempo-sync switches,
// polyphony follows Master Mono, portamento its rate switch).
//
// Exit status: 0 success, 1 the parameter has no typed entry, 2 a usage
// error (an unknown parameter name, a value that is no number).
#include "apps/tool/ToolCommand.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/ValueTypes.h"
#include "engine/ParameterTable.h"

static const char kToolParamListUsage[] = "param list";
static const char kToolParamTextUsage[] = "param text [--set \"LONG NAME=VALUE\"]... \"LONG NAME\" VALUE";
static const char kToolParamParseUsage[] = "param parse [--set \"LONG NAME=VALUE\"]... \"LONG NAME\" TEXT";

// The shortest text that reads back as the same float.
static std::string ToolParamNumber(float value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A whole argument as a float (nan and inf included: the display shows them as 0).
static bool ToolParamReadNumber(const char* text, float* value) {
    char* end = nullptr;
    *value = strtof(text, &end);
    return *text && end && !*end;
}

// The init patch's values with the --set options applied, and the two
// words (a name and a value or text; "--" ends the options, so a text may
// start with "--"). False after a usage error (printed, *status set).
struct ToolParamArguments {
    float values[kParameterCount];
    const char* words[2];
    int wordCount = 0;
};

static bool ToolParamReadArguments(const char* command, int argc, char** argv, ToolParamArguments* arguments,
                                   int* status) {
    for (int p = 0; p < kParameterCount; p++) arguments->values[p] = ParameterTable[p].initDefault;
    bool options = true; // until "--"
    for (int i = 0; i < argc; i++) {
        if (options && !strcmp(argv[i], "--")) {
            options = false;
        } else if (options && !strcmp(argv[i], "--set") && i + 1 < argc) {
            std::string assignment = argv[++i];
            size_t equals = assignment.rfind('=');
            float value = 0;
            int parameter =
                equals == std::string::npos ? -1 : ParameterFindByLongName(assignment.substr(0, equals).c_str());
            if (parameter < 0 || !ToolParamReadNumber(assignment.c_str() + equals + 1, &value)) {
                *status = ToolUsageError(command,
                                         "--set needs \"LONG NAME=VALUE\" with a parameter's long name "
                                         "and a number, not \"" +
                                             assignment + "\"");
                return false;
            }
            arguments->values[parameter] = value;
        } else if (arguments->wordCount < 2 && !(options && !strncmp(argv[i], "--", 2))) {
            arguments->words[arguments->wordCount++] = argv[i];
        } else {
            *status = ToolUsageError(command, std::string("unexpected argument \"") + argv[i] + "\"");
            return false;
        }
    }
    if (arguments->wordCount != 2) {
        *status = ToolUsageError(command, "needs a parameter's long name and a value");
        return false;
    }
    return true;
}

static int ToolParamFind(const char* command, const char* name, int* status) {
    int parameter = ParameterFindByLongName(name);
    if (parameter < 0)
        *status = ToolUsageError(command, std::string("no parameter is named \"") + name +
                                              "\" (\"tessary-tool param list\" shows the long names)");
    return parameter;
}

static int ToolParamList(int argc, char**) {
    if (argc != 0) return ToolUsageError("param list", "takes no arguments");
    for (int p = 0; p < kParameterCount; p++) {
        const ParameterDescriptor& row = ParameterTable[p];
        printf("%d\t%s\t%s\t%d %s\t%s\n", p, row.longName, row.shortName, row.valueType, ValueTypeNames[row.valueType],
               ToolParamNumber(row.hostDefault).c_str());
    }
    return kAppExitSuccess;
}

static int ToolParamText(int argc, char** argv) {
    const char* command = "param text";
    ToolParamArguments arguments;
    int status = kAppExitUsage;
    if (!ToolParamReadArguments(command, argc, argv, &arguments, &status)) return status;
    int parameter = ToolParamFind(command, arguments.words[0], &status);
    if (parameter < 0) return status;
    float value = 0;
    if (!ToolParamReadNumber(arguments.words[1], &value))
        return ToolUsageError(command, std::string("the value \"") + arguments.words[1] + "\" is no number");
    ValueTypesInstall(nullptr);
    char text[200];
    arguments.values[parameter] = value;
    ParameterValueToText(arguments.values, parameter, text, sizeof text, 0, kValueTypeCurrentValue);
    printf("%s\n", text);
    return kAppExitSuccess;
}

static int ToolParamParse(int argc, char** argv) {
    const char* command = "param parse";
    ToolParamArguments arguments;
    int status = kAppExitUsage;
    if (!ToolParamReadArguments(command, argc, argv, &arguments, &status)) return status;
    int parameter = ToolParamFind(command, arguments.words[0], &status);
    if (parameter < 0) return status;
    ValueTypesInstall(nullptr);
    float value = 0;
    if (!ValueTypeEntryParse(arguments.values, parameter, arguments.words[1], &value)) {
        int type = ValueTypeOfParameter(arguments.values, parameter);
        return ToolFail(
            command, std::string("\"") + arguments.words[0] + "\" (" + ValueTypeNames[type] + ") has no typed entry");
    }
    char text[200];
    arguments.values[parameter] = value;
    ParameterValueToText(arguments.values, parameter, text, sizeof text, 0, kValueTypeCurrentValue);
    printf("%s\t%s\n", ToolParamNumber(value).c_str(), text);
    return kAppExitSuccess;
}

static ToolCommandRegistration toolParamList(
    {"param list", kToolParamListUsage, ToolParamList,
     "the parameters: index, long name, short name, value type, default (tab-separated)"});
static ToolCommandRegistration toolParamText({"param text", kToolParamTextUsage, ToolParamText,
                                              "the editor's display text of a parameter at a value"});
static ToolCommandRegistration toolParamParse(
    {"param parse", kToolParamParseUsage, ToolParamParse,
     "the value typed entry stores for a text (formulas allowed), and its display text"});
