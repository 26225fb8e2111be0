/*
 * Supplies the compiler's bump-pointer arena and formats its error reports. Each report function
 * first claims the single report slot through ReportBegin, builds the header, message and any
 * source echo in one string, and hands that to ScriptDiagnosticsWrite in a single call. Arena
 * exhaustion uses the same slot, so it stays silent when an error was already printed. The slot is
 * reopened by ScriptCompileProgram, not by releasing the arena.
 */
#include "script/ScriptDiagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/ScriptTypes.h"

// A fixed text, so reporting exhaustion needs no further allocation.
const char kScriptOutOfMemoryText[] = "Internal error: not enough memory to run the script.\n";

static const char kHeaderColour[] = "\x1b[0;33m";
static const char kResetColour[] = "\x1b[0m";

void ScriptDiagnosticsSetSink(ScriptDiagnosticSink sink, void* user) {
    gScriptCompiler.sink = sink;
    gScriptCompiler.sinkUser = user;
}

void ScriptDiagnosticsWrite(const char* text, size_t length) {
    if (gScriptCompiler.sink) {
        gScriptCompiler.sink(gScriptCompiler.sinkUser, text, length);
    } else {
        fwrite(text, 1, length, stderr);
        fflush(stderr);
    }
}

void PrintOutOfMemory() {
    if (gScriptCompiler.reported) return;
    gScriptCompiler.reported = 1;
    ScriptDiagnosticsWrite(kScriptOutOfMemoryText, sizeof kScriptOutOfMemoryText - 1);
}

// ---- Arena ------------------------------------------------------------------

void* ScriptArenaAllocate(uint64_t size) {
    ScriptCompilerState* state = &gScriptCompiler;
    // Failure is sticky: once a request fails, even a small one that would fit gets null until
    // ScriptArenaRelease.
    if (state->outOfMemory) return nullptr;
    // Rounds up to a multiple of 8 to keep results aligned: 13 becomes 16, and 16 stays 16.
    size = (size + 7) & ~(uint64_t)7;
    // The capacity test comes first so that the subtraction cannot wrap below zero. The comparison
    // is strict: with 1048560 of 1048576 bytes used, a request for 16 opens a new block instead of
    // filling this one.
    if (state->current && state->capacity > size && state->used < state->capacity - size) {
        void* result = state->current + state->used;
        state->used += size;
        return result;
    }
    // A request above the block size gets a block of exactly its own size. Whatever was left in
    // the previous block is not used again, since current moves on.
    uint64_t usable = size > kScriptArenaBlockSize ? size : kScriptArenaBlockSize;
    // The limit counts whole blocks, not bytes requested: with a limit of 1500000 the first
    // standard block is granted and the second refused, as 2097152 exceeds it.
    bool overLimit = state->arenaLimitInBytes && state->arenaAllocatedInBytes + usable > state->arenaLimitInBytes;
    // The additional pointer-sized word holds the link to the previous block. calloc provides the
    // zeroing that callers rely on.
    void** block = overLimit || usable > (uint64_t)1 << 40 ? nullptr : (void**)calloc(1, usable + sizeof(void*));
    if (!block) {
        state->outOfMemory = 1;
        PrintOutOfMemory();
        return nullptr;
    }
    state->arenaAllocatedInBytes += usable;
    block[0] = state->blocks;
    state->blocks = block;
    state->current = (char*)(block + 1);
    state->capacity = usable;
    state->used = size;
    return state->current;
}

void ScriptArenaRelease() {
    ScriptCompilerState* state = &gScriptCompiler;
    void** block = (void**)state->blocks;
    while (block) {
        // The link lives inside the block, so it must be read before the block is freed.
        void** previous = (void**)block[0];
        free(block);
        block = previous;
    }
    state->blocks = nullptr;
    state->current = nullptr;
    state->used = 0;
    state->capacity = 0;
    state->arenaAllocatedInBytes = 0;
    state->outOfMemory = 0;
}

// ---- Reports ----------------------------------------------------------------

static void AppendFormatted(std::string& out, const char* format, va_list arguments) {
    char small[512];
    va_list copy;
    // vsnprintf consumes its argument list, so the measuring pass works on a copy and the original
    // remains usable for the second pass.
    va_copy(copy, arguments);
    int length = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return;
    // The returned length excludes the terminator: 511 characters fit the small buffer, while 512
    // take the second pass with 513 bytes.
    if ((size_t)length < sizeof small) {
        out.append(small, (size_t)length);
        return;
    }
    std::string big((size_t)length + 1, '\0');
    vsnprintf(&big[0], big.size(), format, arguments);
    out.append(big.data(), (size_t)length);
}

static void AppendHeader(std::string& out, uint64_t line, const ScriptModule* module) {
    char header[160];
    int length = snprintf(header, sizeof header, "%sError on line %d of '", kHeaderColour, (int)line);
    out.append(header, (size_t)length);
    // The name is appended separately because its length is unbounded, while the fixed buffer only
    // has to hold the colour code and the line number.
    out.append(module && module->name ? module->name : "");
    out.append("':");
    out.append(kResetColour);
    out.append("\n");
}

// ">> " and line N of the module's source, without its line feed.
static void AppendSourceLine(std::string& out, uint64_t line, const ScriptModule* module) {
    out.append(">> ");
    if (module && module->source && line >= 1) {
        const char* text = module->source;
        uint64_t length = module->length, position = 0, current = 1;
        while (current < line && position < length) {
            const void* feed = memchr(text + position, '\n', length - position);
            if (!feed) {
                position = length;
                break;
            }
            position = (uint64_t)((const char*)feed - text) + 1;
            current++;
        }
        // False when the source has fewer lines than asked for; the echo is then a bare ">> ".
        if (current == line) {
            uint64_t end = position;
            while (end < length && text[end] != '\n') end++;
            out.append(text + position, end - position);
        }
    }
    out.append("\n");
}

static bool ReportBegin() {
    if (gScriptCompiler.reported) return false;
    gScriptCompiler.reported = 1;
    // Cleared for each report, so one that has no place in user source does not keep the offset of
    // an earlier one.
    gScriptCompiler.reportedOffset = UINT64_MAX;
    return true;
}

// Remembers the byte a report points at, when it lies in the source of a
// module the user wrote (a string literal's token holds a decoded copy).
static void ReportPoint(const ScriptModule* module, const char* at) {
    // The upper bound is inclusive so that an error at the very end of the source still gets an
    // offset.
    if (module && module->source && !module->isBaseModule && at >= module->source &&
        at <= module->source + module->length)
        gScriptCompiler.reportedOffset = (uint64_t)(at - module->source);
}

void PrintErrorAtNodeV(ScriptModule* module, const ASTNode* node, const char* format, va_list arguments) {
    if (!ReportBegin()) return;
    if (node) ReportPoint(module, node->token.text);
    std::string out;
    // Without a node the line is 0, which AppendSourceLine echoes as an empty line.
    uint64_t line = node ? node->token.line : 0;
    AppendHeader(out, line, module);
    AppendFormatted(out, format, arguments);
    AppendSourceLine(out, line, module);
    ScriptDiagnosticsWrite(out.data(), out.size());
}

void PrintErrorAtNode(ScriptModule* module, const ASTNode* node, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    PrintErrorAtNodeV(module, node, format, arguments);
    va_end(arguments);
}

void PrintErrorAtTokenizer(ScriptTokenizer* state, const char* format, ...) {
    // Set before the slot is claimed, so the tokenizer is marked as failed even when the report
    // itself is swallowed.
    state->error = 1;
    if (!ReportBegin()) return;
    ReportPoint(state->module, state->source + state->position);
    std::string out;
    AppendHeader(out, state->line, state->module);
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(out, format, arguments);
    va_end(arguments);
    AppendSourceLine(out, state->line, state->module);
    ScriptDiagnosticsWrite(out.data(), out.size());
}

// The format has to end with a line feed, because the "Given type" line is appended directly after
// it.
void PrintErrorTypes(ScriptModule* module, const ASTNode* node, const ASTNode* type, const char* format, ...) {
    if (!ReportBegin()) return;
    if (node) ReportPoint(module, node->token.text);
    std::string out;
    uint64_t line = node ? node->token.line : 0;
    AppendHeader(out, line, module);
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(out, format, arguments);
    va_end(arguments);
    out.append("Given type '");
    PrintType(type, out);
    out.append("'\n");
    AppendSourceLine(out, line, module);
    ScriptDiagnosticsWrite(out.data(), out.size());
}

void PrintErrorTypesPair(ScriptModule* module, const ASTNode* node, const ASTNode* first, const ASTNode* second,
                         const char* format, ...) {
    if (!ReportBegin()) return;
    if (node) ReportPoint(module, node->token.text);
    std::string out;
    uint64_t line = node ? node->token.line : 0;
    AppendHeader(out, line, module);
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(out, format, arguments);
    va_end(arguments);
    // The quoted types continue straight from the message, so any space or line break before them
    // must come from the format.
    out.append("'");
    PrintType(first, out);
    out.append("' vs '");
    PrintType(second, out);
    out.append("'\n");
    AppendSourceLine(out, line, module);
    ScriptDiagnosticsWrite(out.data(), out.size());
}

// For errors with no source position, such as a missing Start: no line, module or echo is printed,
// and reportedOffset stays UINT64_MAX.
void PrintErrorGeneral(const char* format, ...) {
    if (!ReportBegin()) return;
    std::string out;
    out.append(kHeaderColour);
    out.append("General error:");
    out.append(kResetColour);
    out.append("\n");
    va_list arguments;
    va_start(arguments, format);
    AppendFormatted(out, format, arguments);
    va_end(arguments);
    ScriptDiagnosticsWrite(out.data(), out.size());
}
