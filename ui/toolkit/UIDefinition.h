// The UI definition text parser. The editor's layout is a plain text: words,
// quoted texts, integer expressions, "[section]" headers, "with" blocks whose
// key/value pairs reach everything inside them, macros with $-substitution
// and "..." forwarding, and element definitions
//     kind: key = value, flag, key = (1 + 2) * 3 { ...children... }
// This module builds nothing: it calls a callback for every definition with
// the kind, the pairs and the current section, and announces each element
// body with the pseudo-kinds "__open" (token kind 6) and "__close" (7).
//
// Errors go to standard error with fixed texts; almost every error ends the
// parse, and what the callback built before it stays. The text is outside
// input: any byte sequence is read safely, bounded by its length.
//
// Any thread; one parse keeps all its state for the duration of the call.
#pragma once

#include <cstdint>

enum UITokenKind : uint32_t {
    kUITokenEnd = 0,
    kUITokenColon = 1,
    kUITokenEquals = 2,
    kUITokenSemicolon = 3,
    kUITokenPlus = 4,
    kUITokenStar = 5,
    kUITokenOpen = 6,    // "{"
    kUITokenClose = 7,   // "}"
    kUITokenMacro = 9,   // the word "macro"
    kUITokenWith = 10,   // the word "with"
    kUITokenString = 11, // a word or a quoted text
    kUITokenInvalid = 12,
    kUITokenVariable = 13, // "$" and one character; the text is that character
    kUITokenMinus = 14,
    kUITokenLeft = 15,         // "("
    kUITokenRight = 16,        // ")"
    kUITokenEllipsis = 17,     // "..."
    kUITokenSectionOpen = 18,  // "["
    kUITokenSectionClose = 19, // "]"
};

struct UIToken {
    const char* text; // into the definition text or the parse's string pool; not terminated
    uint64_t length;
    uint32_t kind;
    uint32_t aux; // 0, carried along
};

// Pairs: entry 2k is a key, 2k + 1 its value; a flag key (no "=") has a
// value of kind 0 with no text.
struct UITokenList {
    UIToken* tokens;
    uint64_t count;
    uint64_t capacity;
};

// Strings made by the parse (expression results, substituted macro words);
// freed when the parse ends.
struct UIStringPool {
    char** strings;
    uint64_t count;
    uint64_t capacity;
};

// (context, kind token, pairs, section name). Token texts and pool strings
// are valid only during the call: the callback copies what it keeps.
typedef void (*UIDefinitionCallback)(void* context, const UIToken* kind, const UITokenList* pairs, const char* section);

constexpr uint64_t kUISectionNameLimit = 31; // a section name is shorter than this
constexpr uint64_t kUIOperandLimit = 99;     // digits of an operand taken by atoi
constexpr uint64_t kUINumberTextBytes = 100; // an expression result's buffer

// The next token from *cursor (advanced) up to end.
UIToken UIParseToken(const char** cursor, const char* end);
// Evaluates an expression at level (0: + - *, 1: *, 2: operands only)
// starting at tokens[*index]; the result is a string token, or the token
// that stopped the evaluation. tokens must end with an end token.
void UIInterfaceFileEvaluate(UIToken* out, const UIToken* tokens, uint64_t count, uint64_t* index, int32_t level,
                             UIStringPool* pool);
// Parses key/value pairs into pairs (appended); returns the kind of the
// token that ended them (3 or 6), or 0 after an error.
uint32_t UIInterfaceFileParseKeyValuePairs(const UIToken* tokens, uint64_t count, uint64_t* index, UITokenList* pairs,
                                           UIStringPool* pool);
// Parses the whole text [start, end), calling callback for every definition.
void DefinitionFileParse(void* context, const char* start, const char* end, UIDefinitionCallback callback);

// True when the token's text equals the zero-terminated text.
bool UITokenEquals(const UIToken* token, const char* text);
// atoi of the first limit bytes of text (a text that is no number gives 0).
// Numbers beyond 32 bits keep their low 32 bits, as atoi does on this
// platform, without undefined behaviour.
int32_t UITextToInt(const char* text, uint64_t length, uint64_t limit);
// The most tokens one parse holds, macro expansions included; a text that
// would grow beyond it ends with an error.
constexpr uint64_t kUIDefinitionTokenLimit = 1u << 20;
