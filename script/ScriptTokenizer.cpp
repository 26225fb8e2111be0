/*
 * Splits a module's source text into tokens, one per TokenNext call, each pointing into the
 * source, which must therefore outlive them. TokenizerInitialise has to run first; after that the
 * state carries position, line and error flag from call to call. TokenNext skips blanks and
 * comments, then tries operators, words, numbers and strings in that order. Errors are printed,
 * set the state's error flag and come back as an ASTKindError token through Fail. TokenPeek does
 * the same scan on a copy of the state.
 */
#include "script/ScriptTokenizer.h"

#include <cstring>
#include <string>

#include "script/ScriptDiagnostics.h"

struct Keyword {
    const char* text;
    uint8_t kind;
    uint8_t length; // kept beside the text: every identifier is looked up
};

static constexpr Keyword KeywordMake(const char* text, uint8_t kind) {
    return Keyword{text, kind, (uint8_t)std::char_traits<char>::length(text)};
}

// Order does not matter: a match needs equal length and bytes, so "in" does not catch "int".
static const Keyword kKeywords[] = {
    KeywordMake("if", ASTKindIf),
    KeywordMake("while", ASTKindWhile),
    KeywordMake("for", ASTKindFor),
    KeywordMake("int", ASTKindInt),
    KeywordMake("float", ASTKindFloat),
    KeywordMake("bool", ASTKindBool),
    KeywordMake("void", ASTKindVoid),
    KeywordMake("return", ASTKindReturn),
    KeywordMake("else", ASTKindElse),
    KeywordMake("#extcall", ASTKindExtcall),
    KeywordMake("str", ASTKindStr),
    KeywordMake("functype", ASTKindFunctype),
    KeywordMake("null", ASTKindNull),
    KeywordMake("false", ASTKindFalse),
    KeywordMake("true", ASTKindTrue),
    KeywordMake("assert", ASTKindAssert),
    KeywordMake("struct", ASTKindStruct),
    KeywordMake("new", ASTKindNew),
    KeywordMake("#option", ASTKindOption),
    KeywordMake("#inline", ASTKindInline),
    KeywordMake("await", ASTKindAwait),
    KeywordMake("tuple", ASTKindTuple),
    KeywordMake("in", ASTKindIn),
    KeywordMake("err", ASTKindErr),
    KeywordMake("#success", ASTKindSuccess),
    KeywordMake("reterr", ASTKindReterr),
    KeywordMake("inttype", ASTKindIntType),
    KeywordMake("handletype", ASTKindHandleType),
    KeywordMake("anytype", ASTKindAnyType),
    KeywordMake("break", ASTKindBreak),
    KeywordMake("continue", ASTKindContinue),
};

void TokenizerInitialise(ScriptTokenizer* state, ScriptModule* module) {
    *state = ScriptTokenizer{};
    state->module = module;
    state->source = module->source;
    state->length = module->length;
    state->line = 1;
}

static bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Bytes from 128 up are accepted, so UTF-8 names pass undecoded; the unsigned parameter keeps them
// from turning negative. '#' may only start a word, so "a#b" splits before the '#'.
static bool IsIdentifierStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '#' || c >= 128;
}

static bool IsIdentifierContinue(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 128;
}

// A loose test that takes 0x1F, 1_000 and 1.5 alike; whether the characters form a valid number is
// not checked here.
static bool IsNumberContinue(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '_' || c == 'x' || (c >= 'A' && c <= 'F') ||
           (c >= 'a' && c <= 'f');
}

static ScriptToken Fail(ScriptTokenizer* state, ScriptToken token) {
    state->error = 1;
    token.kind = ASTKindError;
    return token;
}

// Scans a string literal whose opening quote is at the state's position.
static ScriptToken ScanString(ScriptTokenizer* state, ScriptToken token) {
    // Escapes are checked but not decoded: the token holds the raw text between the quotes, so an
    // escaped newline counts as two characters. On failure the position stays at the opening
    // quote, so a further call would meet the same error again.
    const char* s = state->source;
    uint64_t length = state->length;
    uint64_t i = state->position + 1;
    token.text = s + i;
    while (true) {
        if (i >= length || s[i] == '\n') {
            PrintErrorAtTokenizer(state, "String does not end before the end of the line.\n");
            return Fail(state, token);
        }
        char c = s[i];
        if (c == '"') break;
        if (c == '\\') {
            if (i + 1 >= length) {
                PrintErrorAtTokenizer(state, "End of file reached before end of string escape sequence.\n");
                return Fail(state, token);
            }
            char e = s[i + 1];
            // Skipping both characters at once keeps an escaped quote from ending the string and
            // an escaped percent sign from opening an interpolation.
            if (e == '"' || e == '%' || e == '\\' || e == 'n' || e == 'r' || e == 't') {
                i += 2;
            } else if (e == 'x') {
                // Both digits must exist: with the backslash at 10 they are at 12 and 13, so the
                // length must be at least 14.
                if (i + 3 >= length) {
                    PrintErrorAtTokenizer(state, "End of file reached before end of string escape sequence.\n");
                    return Fail(state, token);
                }
                if (!IsHexDigit(s[i + 2]) || !IsHexDigit(s[i + 3])) {
                    PrintErrorAtTokenizer(state, "The two characters following '\\x' must be hexadecimal digits.\n");
                    return Fail(state, token);
                }
                i += 4;
            } else {
                PrintErrorAtTokenizer(state,
                                      "String contains unrecognized escape sequence '\\%c'. Possibilities are: "
                                      "'\\\\', '\\%%', '\\n', '\\r', '\\t', '\\x..' and '\\\"'\n",
                                      e);
                return Fail(state, token);
            }
            continue;
        }
        if (c == '%') {
            // Runs to the closing percent sign without looking into the expression. Quotes are
            // refused here, so the end of the string can be found without parsing what is inside.
            i++;
            while (true) {
                if (i >= length) {
                    PrintErrorAtTokenizer(state,
                                          "String does not end before the end of the line (in interpolation).\n");
                    return Fail(state, token);
                }
                if (s[i] == '\n') {
                    PrintErrorAtTokenizer(state, "String interpolation expressions must stay on a single line.\n");
                    return Fail(state, token);
                }
                if (s[i] == '"') {
                    PrintErrorAtTokenizer(state, "Strings are not allowed within a string interpolation expression.\n");
                    return Fail(state, token);
                }
                if (s[i] == '%') break;
                i++;
            }
            i++;
            continue;
        }
        i++;
    }
    // For "ab" with its opening quote at 10, i stops at 13: the length is 13 - 11 = 2 and scanning
    // resumes at 14, past the closing quote.
    token.length = i - (state->position + 1);
    token.kind = ASTKindStringLiteral;
    state->position = i + 1;
    return token;
}

ScriptToken TokenNext(ScriptTokenizer* state) {
    ScriptToken token{};
    token.module = state->module;
    const char* s = state->source;
    uint64_t length = state->length;
    while (true) {
        // Set again after each skipped stretch, so the token reports the line and place where it
        // starts itself.
        token.line = (uint32_t)state->line;
        token.text = s + state->position;
        if (state->position >= length) {
            token.kind = ASTKindEndOfInput;
            return token;
        }
        uint64_t p = state->position;
        unsigned char c = (unsigned char)s[p];
        // The lookahead is 0 at the last byte, which matches no second character and avoids
        // reading past the source.
        char c1 = p + 1 < length ? s[p + 1] : 0;
        if (c == ' ' || c == '\t' || c == '\r') {
            state->position++;
            continue;
        }
        if (c == '\n') {
            state->position++;
            state->line++;
            continue;
        }
        // Comments come before the operators, or their '/' would be taken as a division. The
        // newline is left for the branch above, which counts it.
        if (c == '/' && c1 == '/') {
            while (state->position < length && s[state->position] != '\n') state->position++;
            continue;
        }
        if (c == '/' && c1 == '*') {
            uint64_t q = p + 2;
            while (true) {
                if (q + 1 >= length) {
                    // The last byte has not been looked at yet and may be a newline, so it is
                    // counted before jumping to the end.
                    for (; q < length; q++)
                        if (s[q] == '\n') state->line++;
                    state->position = length;
                    PrintErrorAtTokenizer(state, "Block comment does not end before the end of the file.\n");
                    return Fail(state, token);
                }
                if (s[q] == '*' && s[q + 1] == '/') break;
                if (s[q] == '\n') state->line++;
                q++;
            }
            state->position = q + 2;
            continue;
        }
        if (c == '#' && c1 == '!' && state->line == 1) {
            while (state->position < length && s[state->position] != '\n') state->position++;
            continue;
        }
        break;
    }
    uint64_t p = state->position;
    unsigned char c = (unsigned char)s[p];
    char c1 = p + 1 < length ? s[p + 1] : 0;
    static const struct {
        char a, b;
        uint8_t kind;
    } kPairs[] = {
        {'<', '=', ASTKindLessEqual},    {'>', '=', ASTKindGreaterEqual},   {'=', '=', ASTKindEqual},
        {'!', '=', ASTKindNotEqual},     {'&', '&', ASTKindLogicalAnd},     {'|', '|', ASTKindLogicalOr},
        {'+', '=', ASTKindAddAssign},    {'-', '=', ASTKindSubtractAssign}, {'*', '=', ASTKindMultiplyAssign},
        {'/', '=', ASTKindDivideAssign}, {'<', '<', ASTKindShiftLeft},      {'>', '>', ASTKindShiftRight},
        {'~', '|', ASTKindBitXor},
    };
    // Pairs are tried before single characters, so "<=" is one token and "<<=" becomes "<<" and
    // then "=".
    for (const auto& pair : kPairs) {
        if (c == (unsigned char)pair.a && c1 == pair.b) {
            token.kind = pair.kind;
            token.length = 2;
            state->position += 2;
            return token;
        }
    }
    // 0 stands for no match, so none of the kinds below may have that value.
    uint8_t single = 0;
    switch (c) {
        case '+': single = ASTKindAdd; break;
        case '-': single = ASTKindSubtract; break;
        case '*': single = ASTKindMultiply; break;
        case '/': single = ASTKindDivide; break;
        case '(': single = ASTKindLeftParenthesis; break;
        case ')': single = ASTKindRightParenthesis; break;
        case '[': single = ASTKindLeftBracket; break;
        case ']': single = ASTKindRightBracket; break;
        case '{': single = ASTKindLeftBrace; break;
        case '}': single = ASTKindRightBrace; break;
        case ',': single = ASTKindComma; break;
        case ';': single = ASTKindSemicolon; break;
        case '=': single = ASTKindEquals; break;
        case '<': single = ASTKindLess; break;
        case '>': single = ASTKindGreater; break;
        case ':': single = ASTKindColon; break;
        case '.': single = ASTKindDot; break;
        case '%': single = ASTKindInterpolation; break;
        case '!': single = ASTKindLogicalNot; break;
        case '|': single = ASTKindBitOr; break;
        case '&': single = ASTKindBitAnd; break;
        case '~': single = ASTKindBitNot; break;
        default: break;
    }
    if (single) {
        token.kind = single;
        token.length = 1;
        state->position++;
        return token;
    }
    if (IsIdentifierStart(c)) {
        uint64_t end = p + 1;
        while (end < length && IsIdentifierContinue((unsigned char)s[end])) end++;
        token.length = end - p;
        state->position = end;
        token.kind = ASTKindIdentifier;
        for (const Keyword& keyword : kKeywords) {
            if (keyword.length == token.length && memcmp(keyword.text, token.text, token.length) == 0) {
                token.kind = keyword.kind;
                break;
            }
        }
        if (token.kind == ASTKindIdentifier && c == '#') {
            PrintErrorAtTokenizer(state, "Unrecognised #-token '%.*s'.\n", (int)token.length, token.text);
            return Fail(state, token);
        }
        return token;
    }
    if (c >= '0' && c <= '9') {
        uint64_t end = p + 1;
        while (end < length && IsNumberContinue(s[end])) end++;
        token.length = end - p;
        state->position = end;
        token.kind = ASTKindNumberLiteral;
        // Bit 0 of the options turns off the special zero token, except in the base module.
        // Without it a lone 0 becomes ASTKindZeroLiteral, while 00 and 0.0 stay number literals.
        bool formula = (gScriptCompiler.options & 1) && !(state->module && state->module->isBaseModule);
        if (token.length == 1 && c == '0' && !formula) token.kind = ASTKindZeroLiteral;
        return token;
    }
    if (c == '"') return ScanString(state, token);
    // A control byte (a NUL above all) is shown as an escape, not written raw.
    unsigned char byte = (unsigned char)c;
    if (byte < 0x20 || byte == 0x7f)
        PrintErrorAtTokenizer(state, "Unexpected character '\\x%02x'.\n", byte);
    else
        PrintErrorAtTokenizer(state, "Unexpected character '%c'.\n", c);
    // Stepping over the byte lets a further call go on behind it. Bytes from 128 up do not get
    // here, as they start identifiers.
    state->position++;
    return Fail(state, token);
}

// Position and line stay put, since the copy is what moves. The error flag has to be carried over
// by hand, or an error seen while peeking would be lost with the copy.
ScriptToken TokenPeek(ScriptTokenizer* state) {
    ScriptTokenizer copy = *state;
    ScriptToken token = TokenNext(&copy);
    if (token.kind == ASTKindError) state->error = 1;
    return token;
}
