// UI definition text parser.
//
// Sections
//   Helpers (token arrays, the string pool, numbers)
//   Tokenizer
//   Expressions and key/value pairs
//   Macros
//   The definition file
//
// The whole text is tokenised first; macro uses then splice their
// transformed bodies into that array right after the use, so the parse
// walks one flat array with an end token at its last place. Every index
// step stops at that end token, so no read goes past the array.
#include "ui/toolkit/UIDefinition.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/toolkit/UIArray.h"

// ---------------------------------------------------------------------------
// Helpers

static bool TokenListAppend(UITokenList* list, const UIToken& token) {
    // On failure the list keeps its count and contents, so callers need only stop and free it as
    // usual.
    if (!UIArrayGrow(&list->tokens, &list->capacity, list->count + 1)) return false;
    list->tokens[list->count++] = token;
    return true;
}

static void TokenListFree(UITokenList* list) {
    free(list->tokens);
    *list = UITokenList{};
}

static char* PoolAdd(UIStringPool* pool, uint64_t bytes) {
    // The slot is secured before the text is allocated, so an allocated text always has a place in
    // the pool and cannot leak. Growing moves only the array of pointers; the texts stay where
    // they are, and tokens may go on pointing at them.
    if (!UIArrayGrow(&pool->strings, &pool->capacity, pool->count + 1)) return nullptr;
    char* text = (char*)malloc(bytes);
    if (text) pool->strings[pool->count++] = text;
    return text;
}

static void PoolFree(UIStringPool* pool) {
    for (uint64_t i = 0; i < pool->count; i++) free(pool->strings[i]);
    free(pool->strings);
    *pool = UIStringPool{};
}

bool UITokenEquals(const UIToken* token, const char* text) {
    uint64_t length = strlen(text);
    // The length test keeps memcmp away from the null text that an empty token can have.
    return token->length == length && (length == 0 || memcmp(token->text, text, length) == 0);
}

// Copies the text to add the terminator strtoll needs. Text that does not start with a number
// gives 0.
int32_t UITextToInt(const char* text, uint64_t length, uint64_t limit) {
    char buffer[256];
    if (limit > sizeof buffer - 1) limit = sizeof buffer - 1;
    uint64_t n = length < limit ? length : limit;
    if (n) memcpy(buffer, text, n);
    buffer[n] = 0;
    long long value = strtoll(buffer, nullptr, 10);
    // Keeps the low 32 bits instead of clamping to the 32-bit range: 4294967297 gives 1.
    return (int32_t)(uint32_t)(unsigned long long)value;
}

static UIToken MakeToken(const char* text, uint64_t length, uint32_t kind) { return UIToken{text, length, kind, 0}; }

// ---------------------------------------------------------------------------
// Tokenizer

static bool IsWordCharacter(char c) {
    // "-" is not a word character, so -5 is a minus token and a word, and a value cannot begin
    // with a minus; "0-5" or a quoted "-5" can be written instead. "$" is not one either, so only
    // quoted strings can carry it inside their text.
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.';
}

// Token texts are slices of the input and are not copied, so the input must outlive the tokens.
// Once the cursor reaches the end, each further call gives another end token.
UIToken UIParseToken(const char** cursor, const char* end) {
    const char* p = *cursor;
    for (;;) {
        if (p >= end) {
            *cursor = end;
            return MakeToken(end, 0, kUITokenEnd);
        }
        char c = *p;
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            p++;
        } else if (c == '#') {
            while (p < end && *p != '\n') p++;
        } else {
            break;
        }
    }
    char c = *p;
    if (c == '$') {
        if (p + 1 >= end) {
            fprintf(stderr, "UIParseToken: Invalid macro variable.\n");
            *cursor = end;
            return MakeToken(end, 0, kUITokenEnd);
        }
        *cursor = p + 2;
        // The name is exactly one character, whatever it is: $ab gives the variable a and then the
        // word b.
        return MakeToken(p + 1, 1, kUITokenVariable);
    }
    // Must come before the word rule, which would otherwise take the dots as a word. Dots that
    // directly follow a word still belong to that word.
    if (c == '.' && p + 2 < end && p[1] == '.' && p[2] == '.') {
        *cursor = p + 3;
        return MakeToken(p, 3, kUITokenEllipsis);
    }
    static const struct {
        char character;
        uint32_t kind;
    } singles[] = {
        {':', kUITokenColon}, {'=', kUITokenEquals}, {';', kUITokenSemicolon},   {'+', kUITokenPlus},
        {'*', kUITokenStar},  {'{', kUITokenOpen},   {'}', kUITokenClose},       {'-', kUITokenMinus},
        {'(', kUITokenLeft},  {')', kUITokenRight},  {'[', kUITokenSectionOpen}, {']', kUITokenSectionClose},
    };
    for (const auto& single : singles) {
        if (c == single.character) {
            *cursor = p + 1;
            return MakeToken(p, 1, single.kind);
        }
    }
    if (IsWordCharacter(c)) {
        const char* start = p;
        while (p < end && IsWordCharacter(*p)) p++;
        *cursor = p;
        UIToken word = MakeToken(start, (uint64_t)(p - start), kUITokenString);
        // Only bare words become keywords; a quoted "macro" or "with" stays a string.
        if (UITokenEquals(&word, "macro"))
            word.kind = kUITokenMacro;
        else if (UITokenEquals(&word, "with"))
            word.kind = kUITokenWith;
        return word;
    }
    if (c == '"' || c == '\'') {
        // There is no escape character. A string ends at the next quote of the kind that opened
        // it, so the other kind can appear inside.
        const char* start = p + 1;
        const char* close = start;
        while (close < end && *close != c) close++;
        if (close >= end) {
            fprintf(stderr, "UIParseToken: Invalid string.\n");
            *cursor = end;
            return MakeToken(start, (uint64_t)(end - start), kUITokenString);
        }
        *cursor = close + 1;
        // The quotes are left out of the slice. An empty quoted value is still of string kind,
        // which keeps it apart from a key without a value.
        return MakeToken(start, (uint64_t)(close - start), kUITokenString);
    }
    fprintf(stderr, "UIParseToken: Invalid character '%c'.\n", c);
    // The cursor is not moved past the character, so a caller that went on would get the same
    // token forever; DefinitionFileParse stops here.
    return MakeToken(p, 1, kUITokenInvalid);
}

// ---------------------------------------------------------------------------
// Expressions and key/value pairs

// The token at index, or the end token (the array's last) once index has
// reached it.
static const UIToken& TokenAt(const UIToken* tokens, uint64_t count, uint64_t index) {
    // count must be at least 1, or count - 1 would wrap. The tokenizer loop guarantees this by
    // always storing the end token.
    return tokens[index < count - 1 ? index : count - 1];
}

static bool AtEnd(uint64_t count, uint64_t index) { return index >= count - 1; }

// Brackets nest at most this deep; a deeper operand is not a string, so
// the value is refused instead of exhausting the stack.
constexpr int32_t kExpressionDepthLimit = 200;

static void Evaluate(UIToken* out, const UIToken* tokens, uint64_t count, uint64_t* index, int32_t level,
                     UIStringPool* pool, int32_t depth);

// Success is shown by the kind of the result: a string is an operand. Any other token is handed
// back without advancing the index, and the callers treat it as a failure.
static void EvaluateOperand(UIToken* out, const UIToken* tokens, uint64_t count, uint64_t* index, UIStringPool* pool,
                            int32_t depth) {
    const UIToken& token = TokenAt(tokens, count, *index);
    if (AtEnd(count, *index)) {
        *out = token;
        return;
    }
    if (token.kind == kUITokenString) {
        *out = token;
        (*index)++;
        return;
    }
    if (token.kind == kUITokenLeft && depth < kExpressionDepthLimit) {
        (*index)++;
        // A bracket starts again at level 0, so all three operators apply inside it whatever
        // stands outside.
        Evaluate(out, tokens, count, index, 0, pool, depth + 1);
        const UIToken& close = TokenAt(tokens, count, *index);
        if (!AtEnd(count, *index)) (*index)++;
        if (close.kind != kUITokenRight) fprintf(stderr, "UIInterfaceFileEvaluate: Missing right bracket.\n");
        return;
    }
    *out = token;
}

// The level says which operators may be taken here: 0 takes + - *, 1 (right of + or -) takes only
// *, and 2 (right of *) takes none. This gives * precedence and groups from the left. For 10-2*3-1
// the call at level 1 returns 6, the loop makes 10-6=4, and then 4-1=3.
static void Evaluate(UIToken* out, const UIToken* tokens, uint64_t count, uint64_t* index, int32_t level,
                     UIStringPool* pool, int32_t depth) {
    EvaluateOperand(out, tokens, count, index, pool, depth);
    // A value without an operator never enters the body, so plain text such as a name passes
    // through unchanged.
    while (out->kind == kUITokenString && !AtEnd(count, *index)) {
        uint32_t op = tokens[*index].kind;
        bool taken = (level == 0 && (op == kUITokenPlus || op == kUITokenMinus || op == kUITokenStar)) ||
                     (level == 1 && op == kUITokenStar);
        if (!taken) return;
        (*index)++;
        UIToken right;
        Evaluate(&right, tokens, count, index, op == kUITokenStar ? 2 : 1, pool, depth);
        // Passes the failed operand up as the result, so its kind also stops the callers above.
        if (right.kind != kUITokenString) {
            *out = right;
            return;
        }
        int64_t a = UITextToInt(out->text, out->length, kUIOperandLimit);
        int64_t b = UITextToInt(right.text, right.length, kUIOperandLimit);
        // Both operands are 32-bit values, so even their product fits in 64 bits. The result is
        // then cut to 32 bits when printed: 2147483647+1 becomes -2147483648.
        int64_t result = op == kUITokenPlus ? a + b : op == kUITokenMinus ? a - b : a * b;
        char* text = PoolAdd(pool, kUINumberTextBytes);
        if (!text) {
            out->kind = kUITokenInvalid; // out of memory: the caller sees no string and stops
            return;
        }
        // The longest result, -2147483648, needs 12 bytes with its terminator.
        int length = snprintf(text, kUINumberTextBytes, "%d", (int32_t)(uint32_t)(uint64_t)result);
        *out = MakeToken(text, (uint64_t)length, kUITokenString);
    }
}

void UIInterfaceFileEvaluate(UIToken* out, const UIToken* tokens, uint64_t count, uint64_t* index, int32_t level,
                             UIStringPool* pool) {
    Evaluate(out, tokens, count, index, level, pool, 0);
}

// The value stored for a key without "=". Its end kind is what readers of the pairs test to
// recognise a flag.
static const UIToken kEmptyValue = {nullptr, 0, kUITokenEnd, 0};

// Reads pairs up to a ";" or "{", consumes that token and returns its kind, or returns 0 on
// failure. It appends to what the list already holds. Each key adds two tokens, so as long as it
// succeeds keys stay at even places and values at odd ones.
uint32_t UIInterfaceFileParseKeyValuePairs(const UIToken* tokens, uint64_t count, uint64_t* index, UITokenList* pairs,
                                           UIStringPool* pool) {
    for (;;) {
        const UIToken& key = TokenAt(tokens, count, *index);
        if (key.kind != kUITokenString) {
            if (key.kind == kUITokenSemicolon || key.kind == kUITokenOpen) {
                (*index)++;
                return key.kind;
            }
            const UIToken& previous = *index > 0 ? TokenAt(tokens, count, *index - 1) : kEmptyValue;
            // Token texts have no terminator, so they are printed with their length.
            fprintf(stderr,
                    "UIInterfaceFileParseKeyValuePairs: Expected string for key. Got '%.*s' (%d). "
                    "Previous token was '%.*s'.\n",
                    (int)key.length, key.text ? key.text : "", (int)key.kind, (int)previous.length,
                    previous.text ? previous.text : "");
            return 0;
        }
        (*index)++;
        if (TokenAt(tokens, count, *index).kind != kUITokenEquals) {
            if (!TokenListAppend(pairs, key) || !TokenListAppend(pairs, kEmptyValue)) return 0;
            continue;
        }
        (*index)++;
        UIToken value;
        // No separator is needed between pairs: the expression ends at the first token that is not
        // an operator it can take, so "x=1+2 y=3" gives x the value 3 and leaves y as the next
        // key.
        UIInterfaceFileEvaluate(&value, tokens, count, index, 0, pool);
        if (value.kind != kUITokenString) {
            fprintf(stderr, "UIInterfaceFileParseKeyValuePairs: Expected string for value.\n");
            return 0;
        }
        if (!TokenListAppend(pairs, key) || !TokenListAppend(pairs, value)) return 0;
    }
}

// ---------------------------------------------------------------------------
// Macros

struct Macro {
    UIToken name;
    // Owned by the table. The tokens are copies, but their texts still point into the source text
    // or the pool.
    UITokenList body;
};

struct MacroTable {
    Macro* macros;
    uint64_t count;
    uint64_t capacity;
};

// A name occurs at most once, because ParseMacro replaces the body of an existing macro. The
// pointer holds only until the table grows.
static Macro* MacroFind(MacroTable* table, const UIToken& name) {
    for (uint64_t i = 0; i < table->count; i++) {
        const UIToken& other = table->macros[i].name;
        if (other.length == name.length && memcmp(other.text, name.text, name.length) == 0) return &table->macros[i];
    }
    return nullptr;
}

// The value of the last pair whose key is the one character c, or null.
static const UIToken* MacroPairValue(const UITokenList* pairs, char c) {
    // Searches from the back because the pairs of enclosing "with" blocks come first: the macro
    // use's own value is found before an inherited one.
    for (uint64_t i = pairs->count; i >= 2; i -= 2) {
        const UIToken& key = pairs->tokens[i - 2];
        if (key.length == 1 && key.text[0] == c) return &pairs->tokens[i - 1];
    }
    return nullptr;
}

// A word with "$c" replaced by the value of key c. False when memory ran out.
static bool MacroSubstitute(const UIToken& word, const UITokenList* pairs, UIStringPool* pool, UIToken* out) {
    // The first pass measures and the second writes. Both must decide alike for each "$", or the
    // text would not fit its allocation. With a=2, "osc_$a" measures 4+1=5 and becomes "osc_2". A
    // "$" followed by no known key is kept as it is.
    uint64_t length = 0;
    for (uint64_t i = 0; i < word.length; i++) {
        const UIToken* value =
            word.text[i] == '$' && i + 1 < word.length ? MacroPairValue(pairs, word.text[i + 1]) : nullptr;
        if (value) {
            length += value->length;
            i++;
        } else {
            length++;
        }
    }
    char* text = PoolAdd(pool, length + 1);
    if (!text) return false;
    uint64_t at = 0;
    for (uint64_t i = 0; i < word.length; i++) {
        const UIToken* value =
            word.text[i] == '$' && i + 1 < word.length ? MacroPairValue(pairs, word.text[i + 1]) : nullptr;
        if (value) {
            if (value->length) memcpy(text + at, value->text, value->length);
            at += value->length;
            i++;
        } else {
            text[at++] = word.text[i];
        }
    }
    // The terminator is the extra byte allocated above and is not part of the token's length.
    text[at] = 0;
    *out = MakeToken(text, length, kUITokenString);
    return true;
}

// The body of a macro use, transformed with the use's pairs, into expansion.
static bool MacroExpand(const UITokenList* body, const UITokenList* pairs, UIStringPool* pool, UITokenList* expansion) {
    static const UIToken equals = {"=", 1, kUITokenEquals, 0};
    for (uint64_t i = 0; i < body->count; i++) {
        const UIToken& token = body->tokens[i];
        // The search leaves out the last character, since a "$" there has no key after it.
        if (token.kind == kUITokenString && token.length >= 2 && memchr(token.text, '$', token.length - 1)) {
            UIToken word;
            if (!MacroSubstitute(token, pairs, pool, &word) || !TokenListAppend(expansion, word)) return false;
        } else if (token.kind == kUITokenVariable) {
            // The value was evaluated when the use was read, so it goes in as one token: with
            // A=1+2, "$A*2" gives 6, not 5.
            const UIToken* value = MacroPairValue(pairs, token.text[0]);
            if (!value) fprintf(stderr, "DefinitionFileParse: Macro variable not found.\n");
            if (!TokenListAppend(expansion, value ? *value : token)) return false;
        } else if (token.kind == kUITokenEllipsis) {
            // Passes on the pairs of the use whose keys begin with a lower-case letter; other keys
            // serve the macro alone. With the use "knob: A=1 x=5 bipolar;", a body "dial: w=$A
            // ...;" becomes "dial: w=1 x=5 bipolar;".
            for (uint64_t k = 0; k + 1 < pairs->count; k += 2) {
                const UIToken& key = pairs->tokens[k];
                const UIToken& value = pairs->tokens[k + 1];
                if (key.length == 0 || key.text[0] < 'a' || key.text[0] > 'z') continue;
                if (!TokenListAppend(expansion, key)) return false;
                // A flag is written back without "=", so that it is read as a flag again.
                if (value.kind != kUITokenEnd) {
                    if (!TokenListAppend(expansion, equals) || !TokenListAppend(expansion, value)) return false;
                }
            }
        } else if (!TokenListAppend(expansion, token)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The definition file

namespace {

struct Block {
    // Cutting the with-list back to this length at the closing bracket removes just the pairs the
    // block added.
    uint64_t withLength; // with-list length at the block's start
    uint8_t elementBody;
};

// Owns all memory of one parse, and each way out goes through ParseFree. Evaluated values live in
// the pool, so the tokens a callback receives are valid only until the parse ends.
struct Parse {
    UITokenList tokens;
    UITokenList with;
    Block* blocks;
    uint64_t blockCount;
    uint64_t blockCapacity;
    MacroTable macros;
    UIStringPool pool;
    UITokenList pairs;
    UITokenList expansion;
    char section[kUISectionNameLimit + 1];
};

} // namespace

// Works at any stage of a parse, since the record starts zeroed and free accepts null. The macro
// bodies go before the array that holds them.
static void ParseFree(Parse* parse) {
    TokenListFree(&parse->tokens);
    TokenListFree(&parse->with);
    free(parse->blocks);
    for (uint64_t i = 0; i < parse->macros.count; i++) TokenListFree(&parse->macros.macros[i].body);
    free(parse->macros.macros);
    PoolFree(&parse->pool);
    TokenListFree(&parse->pairs);
    TokenListFree(&parse->expansion);
}

static bool BlockPush(Parse* parse, uint8_t elementBody) {
    if (!UIArrayGrow(&parse->blocks, &parse->blockCapacity, parse->blockCount + 1)) return false;
    parse->blocks[parse->blockCount++] = Block{parse->with.count, elementBody};
    return true;
}

static bool InsideElementBody(const Parse* parse) {
    // Looks at every open block, not just the innermost, because a "with" block can stand between
    // the element body and the current place.
    for (uint64_t i = 0; i < parse->blockCount; i++)
        if (parse->blocks[i].elementBody) return true;
    return false;
}

// Inserts the expansion into the token array at index.
static bool SpliceExpansion(Parse* parse, uint64_t index) {
    uint64_t n = parse->expansion.count;
    UITokenList* tokens = &parse->tokens;
    if (tokens->count + n > kUIDefinitionTokenLimit) {
        fprintf(stderr, "DefinitionFileParse: Too many tokens (the limit is %u).\n", (unsigned)kUIDefinitionTokenLimit);
        return false;
    }
    // This can move the token array, so pointers into it from before the call are no longer valid;
    // the main loop reads the pointer and the count anew on each pass.
    if (!UIArrayGrow(&tokens->tokens, &tokens->capacity, tokens->count + n)) return false;
    // The ranges can overlap, hence memmove. The tail includes the end token, which therefore
    // stays last: inserting 3 tokens at index 5 of 8 moves tokens 5-7 to 8-10, and the count
    // becomes 11.
    memmove(tokens->tokens + index + n, tokens->tokens + index, (tokens->count - index) * sizeof(UIToken));
    if (n) memcpy(tokens->tokens + index, parse->expansion.tokens, n * sizeof(UIToken));
    tokens->count += n;
    return true;
}

// A macro definition after "macro": false when the parse must end.
static bool ParseMacro(Parse* parse, uint64_t* index) {
    const UIToken* tokens = parse->tokens.tokens;
    uint64_t count = parse->tokens.count;
    const UIToken name = TokenAt(tokens, count, *index);
    if (name.kind != kUITokenString) {
        fprintf(stderr, "DefinitionFileParse: Expected macro name.\n");
        return false;
    }
    (*index)++;
    if (TokenAt(tokens, count, *index).kind != kUITokenOpen) {
        fprintf(stderr, "DefinitionFileParse: Expected macro body.\n");
        return false;
    }
    (*index)++;
    UITokenList body = {};
    // Starts at 1 for the bracket already consumed. Inner brackets are stored with the body, while
    // the one that brings the depth to 0 is consumed but not stored.
    uint64_t depth = 1;
    for (;;) {
        const UIToken& token = TokenAt(tokens, count, *index);
        if (token.kind == kUITokenEnd) {
            fprintf(stderr, "DefinitionFileParse: Unexpected end of file in macro.\n");
            TokenListFree(&body);
            // The index still stands on the end token, so the main loop meets it and finishes
            // normally.
            return true;
        }
        if (token.kind == kUITokenMacro) {
            fprintf(stderr, "DefinitionFileParse: Nested macros.\n");
            TokenListFree(&body);
            return true;
        }
        (*index)++;
        if (token.kind == kUITokenOpen) depth++;
        if (token.kind == kUITokenClose && --depth == 0) break;
        if (!TokenListAppend(&body, token)) {
            TokenListFree(&body);
            return false;
        }
    }
    Macro* existing = MacroFind(&parse->macros, name);
    if (existing) {
        // A later definition replaces the earlier one for the uses after it. Uses already expanded
        // are unaffected, because their tokens were copied into the main array.
        TokenListFree(&existing->body);
        existing->body = body;
        return true;
    }
    if (!UIArrayGrow(&parse->macros.macros, &parse->macros.capacity, parse->macros.count + 1)) {
        TokenListFree(&body);
        return false;
    }
    // From here the table owns the body, and ParseFree releases it.
    parse->macros.macros[parse->macros.count++] = Macro{name, body};
    return true;
}

// Calls the callback once per definition in text order. A definition with a body is followed by an
// open call, then the calls of its contents, then a close call. Errors found during this walk end
// it at once, but the calls already made stand.
void DefinitionFileParse(void* context, const char* start, const char* end, UIDefinitionCallback callback) {
    // Receivers tell these two from definitions by the token kind, which no definition has, since
    // a definition's name is a string token; the texts do not matter.
    static const UIToken openKind = {"__open", 6, kUITokenOpen, 0};
    static const UIToken closeKind = {"__close", 7, kUITokenClose, 0};
    Parse parse = {};
    strcpy(parse.section, "default");
    // A null start or a reversed range is treated as empty text: only the end token is stored and
    // no callback is made.
    if (!start || end < start) end = start;

    // Tokenise the whole text first; an invalid character anywhere stops
    // everything before a single callback.
    const char* cursor = start;
    for (;;) {
        UIToken token = UIParseToken(&cursor, end);
        if (token.kind == kUITokenInvalid || parse.tokens.count >= kUIDefinitionTokenLimit ||
            !TokenListAppend(&parse.tokens, token)) {
            if (token.kind != kUITokenInvalid)
                fprintf(stderr, "DefinitionFileParse: Too many tokens (the limit is %u).\n",
                        (unsigned)kUIDefinitionTokenLimit);
            ParseFree(&parse);
            return;
        }
        if (token.kind == kUITokenEnd) break;
    }

    uint64_t index = 0;
    uint64_t expansionEnd = 0; // index after the last macro expansion
    for (;;) {
        // Fetched again on each pass, because a macro expansion may have moved the array and has
        // raised the count.
        const UIToken* tokens = parse.tokens.tokens;
        uint64_t count = parse.tokens.count;
        const UIToken token = TokenAt(tokens, count, index);
        if (token.kind == kUITokenEnd) break;
        uint64_t at = index++;
        if (token.kind == kUITokenSectionOpen) {
            // Receivers filter by section, so a change inside a body would show them its opening
            // without its close.
            if (InsideElementBody(&parse)) {
                fprintf(stderr, "DefinitionFileParse: Section header inside an element body.\n");
                break;
            }
            const UIToken& name = TokenAt(tokens, count, index);
            if (name.kind != kUITokenString) {
                fprintf(stderr, "DefinitionFileParse: Expected section name.\n");
                break;
            }
            // Leaves room for the terminator in parse.section.
            if (name.length >= kUISectionNameLimit) {
                fprintf(stderr, "DefinitionFileParse: Section name too long.\n");
                break;
            }
            index++;
            if (TokenAt(tokens, count, index).kind != kUITokenSectionClose) {
                fprintf(stderr, "DefinitionFileParse: Expected ']'.\n");
                break;
            }
            index++;
            memcpy(parse.section, name.text, name.length);
            parse.section[name.length] = 0;
        } else if (token.kind == kUITokenWith) {
            // The block is pushed before its pairs are read, so the saved length excludes them and
            // the closing bracket drops them.
            if (!BlockPush(&parse, 0)) break;
            uint32_t ended = UIInterfaceFileParseKeyValuePairs(tokens, count, &index, &parse.with, &parse.pool);
            if (ended == 0) break;
            if (ended != kUITokenOpen) {
                fprintf(stderr, "DefinitionFileParse: Expected '{' to begin with body.\n");
                break;
            }
        } else if (token.kind == kUITokenClose) {
            if (parse.blockCount == 0) {
                fprintf(stderr, "DefinitionFileParse: Unexpected right bracket.\n");
                break;
            }
            Block block = parse.blocks[--parse.blockCount];
            // Both kinds of block restore the length, but only an element body is reported, since
            // "with" blocks are invisible to the callback.
            parse.with.count = block.withLength;
            if (block.elementBody) {
                UITokenList none = {};
                callback(context, &closeKind, &none, parse.section);
            }
        } else if (token.kind == kUITokenMacro) {
            if (!ParseMacro(&parse, &index)) break;
        } else if (token.kind == kUITokenString) {
            if (TokenAt(tokens, count, index).kind != kUITokenColon) {
                fprintf(stderr, "DefinitionFileParse: Expected colon.\n");
                break;
            }
            index++;
            // Only the count is reset; the allocation is reused by the next definition.
            parse.pairs.count = 0;
            bool copied = true;
            // Inherited pairs come first and the definition's own are appended after them, so a
            // reader that applies pairs in order, or searches from the back, lets the own value
            // win.
            for (uint64_t i = 0; i < parse.with.count && copied; i++)
                copied = TokenListAppend(&parse.pairs, parse.with.tokens[i]);
            if (!copied) break;
            uint32_t ended = UIInterfaceFileParseKeyValuePairs(tokens, count, &index, &parse.pairs, &parse.pool);
            if (ended == 0) break;
            // Macros are looked up before the callback is tried, so a macro with the name of an
            // element kind takes its place from its definition on.
            Macro* macro = MacroFind(&parse.macros, token);
            if (macro) {
                if (ended != kUITokenSemicolon) {
                    fprintf(stderr, "DefinitionFileParse: Macro evaluation must be followed by ';'.\n");
                    break;
                }
                // A use inside the latest expansion is refused, whichever macro it names, so
                // expansion cannot run on without end. If 6 tokens are inserted at index 10,
                // expansionEnd is 16: a use at 10-15 stops the parse, while one at 16 is ordinary
                // text.
                if (at < expansionEnd) {
                    fprintf(stderr, "DefinitionFileParse: Recursive macro evaluation.\n");
                    break;
                }
                parse.expansion.count = 0;
                if (!MacroExpand(&macro->body, &parse.pairs, &parse.pool, &parse.expansion) ||
                    !SpliceExpansion(&parse, index))
                    break;
                // The index is not advanced, so the inserted tokens are the next ones parsed. The
                // with-list still applies to them.
                expansionEnd = index + parse.expansion.count;
                continue;
            }
            callback(context, &token, &parse.pairs, parse.section);
            if (ended == kUITokenOpen) {
                // The block is recorded before the open call, so its closing bracket will be
                // reported as the end of an element body.
                if (!BlockPush(&parse, 1)) break;
                UITokenList none = {};
                callback(context, &openKind, &none, parse.section);
            }
        } else {
            fprintf(stderr, "DefinitionFileParse: Invalid token at top level.\n");
            break;
        }
    }
    // Every break above also ends here. Bodies still open get no close call, so a receiver must
    // restore its own nesting after the parse.
    ParseFree(&parse);
}
