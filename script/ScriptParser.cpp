// Parser. Sections: helpers and limits; expressions (prefix part, postfix and
// infix loop, string literals, initializers, calls); types; statements;
// top-level declarations.
#include "script/ScriptParser.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/ScriptDiagnostics.h"
#include "script/ScriptNode.h"
#include "script/ScriptTokenizer.h"

// Takes the limit as its one int argument; both the recursion guard and the tree height check
// print it.
const char kScriptNestingMessage[] = "The code is nested too deeply (the maximum is %d levels).\n";

// ---- Helpers and limits --------------------------------------------------------

static ASTNode* ErrorAt(ScriptTokenizer* state, const ScriptToken& token, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Raises the error flag as well as printing, and returns null, so a parse routine can report and
// fail in one return statement.
static ASTNode* ErrorAt(ScriptTokenizer* state, const ScriptToken& token, const char* format, ...) {
    state->error = 1;
    // The node printer takes the line from the token.
    ASTNode at{};
    at.token = token;
    va_list arguments;
    va_start(arguments, format);
    PrintErrorAtNodeV(state->module, &at, format, arguments);
    va_end(arguments);
    return nullptr;
}

// A failed node allocation raises the error flag without a message, so callers only have to test
// for null before they use or append to the node.
static ASTNode* Make(ScriptTokenizer* state, uint8_t kind, const ScriptToken& token) {
    ASTNode* node = ASTNodeCreate(kind, token);
    if (!node) state->error = 1;
    return node;
}

// Recursion depth alone does not bound the tree. In a + b + c + d the expression loop wraps the
// left side again for each operator without recursing deeper, so the tree gains a level each time.
// Loops that build upward in this way check the height here.
static bool HeightOk(ScriptTokenizer* state, const ASTNode* node) {
    if (node->height <= kScriptMaxNestingDepth) return true;
    ErrorAt(state, node->token, kScriptNestingMessage, (int)kScriptMaxNestingDepth);
    return false;
}

// Counts parser recursion; every recursive routine holds one of these.
struct ParseDepth {
    ScriptTokenizer* state;
    bool ok;
    // The count goes up even when the limit is passed, because the destructor runs in that case
    // too and takes it down again. Callers must test ok and return at once when it is false.
    ParseDepth(ScriptTokenizer* s) : state(s) {
        ok = ++state->depth <= kScriptMaxNestingDepth;
        if (!ok) {
            // Reads the token to blame from a copy, so the message points at the next token while
            // the real state keeps its position.
            ScriptTokenizer copy = *state;
            ScriptToken next = TokenNext(&copy);
            ErrorAt(state, next, kScriptNestingMessage, (int)kScriptMaxNestingDepth);
        }
    }
    ~ParseDepth() { state->depth--; }
};

// Reads one token that must be of the given kind.
static bool Expect(ScriptTokenizer* state, uint8_t kind, const char* message, ScriptToken* out = nullptr) {
    ScriptToken token = TokenNext(state);
    // An error token ends the parse without a message from here. The out token is written only on
    // success, so callers must not read it after a false result.
    if (token.kind == ASTKindError) return false;
    if (token.kind != kind) {
        ErrorAt(state, token, "%s", message);
        return false;
    }
    if (out) *out = token;
    return true;
}

// Differs from Expect in where a mismatch is reported: through the tokenizer state, which has
// already moved past the wrong token, and not at the token itself.
static bool ExpectAtTokenizer(ScriptTokenizer* state, uint8_t kind, const char* message) {
    ScriptToken token = TokenNext(state);
    if (token.kind == ASTKindError) return false;
    if (token.kind != kind) {
        PrintErrorAtTokenizer(state, "%s", message);
        return false;
    }
    return true;
}

// A higher number binds tighter, and 0 means the kind is no operator. ParseExpression looks up
// only the kinds accepted by IsBinaryOperator; the levels for calls, '.', ':', the ternary, commas
// and assignment are written out in its branches, so a change to one of those has to be made in
// both places.
int BinaryOperatorPrecedence(uint8_t kind) {
    switch (kind) {
        case ASTKindLeftParenthesis: return 100;
        case ASTKindDot:
        case ASTKindColon: return 80;
        case ASTKindMultiply:
        case ASTKindDivide: return 60;
        case ASTKindAdd:
        case ASTKindSubtract: return 50;
        case ASTKindShiftLeft:
        case ASTKindShiftRight: return 30;
        case ASTKindLess:
        case ASTKindGreater:
        case ASTKindLessEqual:
        case ASTKindGreaterEqual: return 25;
        case ASTKindEqual:
        case ASTKindNotEqual: return 20;
        case ASTKindBitAnd: return 18;
        case ASTKindBitXor: return 17;
        case ASTKindBitOr: return 16;
        case ASTKindLogicalAnd: return 15;
        case ASTKindLogicalOr: return 14;
        case ASTKindIf: return 13;
        case ASTKindComma: return 12;
        case ASTKindEquals:
        case ASTKindAddAssign:
        case ASTKindSubtractAssign:
        case ASTKindMultiplyAssign:
        case ASTKindDivideAssign: return 10;
        default: return 0;
    }
}

// Tests ranges of kind values, so it rests on the numeric order of the kind constants. A new kind
// placed inside one of these ranges would be parsed as an infix operator.
static bool IsBinaryOperator(uint8_t kind) {
    return (kind >= ASTKindAdd && kind <= ASTKindDivide) || (kind >= ASTKindGreater && kind <= ASTKindLogicalOr) ||
           (kind >= ASTKindShiftLeft && kind <= ASTKindBitAnd) || kind == ASTKindBitXor;
}

// The left operand becomes the first child and the right one the second. Calls, key and value
// pairs, index expressions and while loops are built here too, so the same order holds for them:
// callee before arguments, key before value, condition before body.
static ASTNode* MakeBinary(ScriptTokenizer* state, uint8_t kind, const ScriptToken& token, ASTNode* left,
                           ASTNode* right) {
    ASTNode* node = Make(state, kind, token);
    if (!node) return nullptr;
    ASTAppendChild(node, left);
    ASTAppendChild(node, right);
    return node;
}

// ---- String literals ------------------------------------------------------------

static ASTNode* MakeStringNode(ScriptTokenizer* state, const ScriptToken& token, const std::string& bytes) {
    // The extra byte keeps the request above zero for an empty string.
    char* text = (char*)ScriptArenaAllocate(bytes.size() + 1);
    if (!text) {
        state->error = 1;
        return nullptr;
    }
    memcpy(text, bytes.data(), bytes.size());
    // The copy keeps the remaining fields of the source token, while text and length are
    // redirected to the decoded bytes. The text of a string literal node therefore no longer
    // points into the source.
    ScriptToken decoded = token;
    decoded.text = text;
    // An escape such as \x00 can put a zero byte in the middle, so the length and not a terminator
    // marks the end.
    decoded.length = bytes.size();
    return Make(state, ASTKindStringLiteral, decoded);
}

// Expects a valid hex digit, since anything outside the first two ranges is treated as an upper
// case letter. 'B' gives 11.
static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Walks the raw token once, collecting decoded characters in part. A string without '%' gives one
// string literal node. Otherwise each interpolated expression adds an interpolation node with
// three children: the result so far, the expression and the text after it. So "a%x%b%y%c" becomes
// ((a, x, b), y, c), nested to the left.
static ASTNode* ParseStringLiteral(ScriptTokenizer* state, const ScriptToken& token) {
    const char* raw = token.text;
    uint64_t length = token.length;
    // The token text must still point into state->source, because this offset translates between
    // indexes in the literal and positions in the source.
    uint64_t tokenOffset = (uint64_t)(raw - state->source);
    std::string part;
    ASTNode* result = nullptr;
    ASTNode* pendingExpression = nullptr;
    ScriptToken percentToken = token;
    uint64_t i = 0;
    // The first call only stores the leading text. Each later call joins the result so far, the
    // pending expression and the text just collected. Text nodes are made even when they are
    // empty, so an interpolation node has three children in each case.
    auto closePart = [&]() -> bool {
        ASTNode* text = MakeStringNode(state, token, part);
        if (!text) return false;
        part.clear();
        if (!result) {
            result = text;
            return true;
        }
        ASTNode* joined = Make(state, ASTKindInterpolation, percentToken);
        if (!joined) return false;
        ASTAppendChild(joined, result);
        ASTAppendChild(joined, pendingExpression);
        ASTAppendChild(joined, text);
        result = joined;
        // The chain grows by one level per interpolation inside this loop, without recursion, so
        // its height needs a check of its own.
        return HeightOk(state, joined);
    };
    while (i < length) {
        char c = raw[i];
        if (c == '\\') {
            // The tokenizer has checked every escape, so the bytes are there.
            char e = raw[i + 1];
            if (e == 'n')
                part.push_back('\n');
            else if (e == 'r')
                part.push_back('\r');
            else if (e == 't')
                part.push_back('\t');
            else if (e == 'x') {
                // For \x41 this gives 4 * 16 + 1 = 65, the letter A.
                part.push_back((char)(HexValue(raw[i + 2]) * 16 + HexValue(raw[i + 3])));
                // Skips the two hex digits; the step below then skips the backslash and the x,
                // four bytes in total.
                i += 2;
            } else
                part.push_back(e);
            i += 2;
            continue;
        }
        if (c != '%') {
            part.push_back(c);
            i++;
            continue;
        }
        // Must run before percentToken and pendingExpression are replaced, since the join belongs
        // to the previous '%' and the previous expression.
        if (!closePart()) return nullptr;
        // The interpolated expression is read by a second state over the same
        // source, so its line numbers are right.
        ScriptTokenizer inner = *state;
        // Starts just after the '%'. With the token at offset 10 and the '%' at index 3, the inner
        // state begins at 14.
        inner.position = tokenOffset + i + 1;
        inner.line = token.line;
        // Only position, line and error are reset. The copied depth stays, so expressions inside
        // strings count toward the same nesting limit as the code around them.
        inner.error = 0;
        percentToken.text = raw + i;
        percentToken.length = 1;
        percentToken.kind = ASTKindInterpolation;
        ASTNode* expression = ParseExpression(&inner, 0, 0);
        // The inner state has its own error flag, so a failure has to be carried over to the outer
        // state by hand.
        if (!expression || inner.error) {
            state->error = 1;
            return nullptr;
        }
        // The expression parser only peeks at the token that stops it, so blanks may remain before
        // the closing '%'. A newline is not among the skipped characters and leads to the refusal
        // below.
        uint64_t p = inner.position;
        uint64_t tokenEnd = tokenOffset + length;
        while (p < tokenEnd && (state->source[p] == ' ' || state->source[p] == '\t' || state->source[p] == '\r')) p++;
        // In %a b% the expression ends after a, and the b found here is refused. Reaching the end
        // of the literal without a '%' is refused too.
        if (p >= tokenEnd || state->source[p] != '%') {
            // A comment inside the interpolation can also carry the parse past
            // the closing '%'; that is refused the same way.
            if (inner.position > tokenEnd) inner.position = tokenEnd;
            PrintErrorAtTokenizer(&inner, "String interpolation contains multiple expressions.\n");
            state->error = 1;
            return nullptr;
        }
        pendingExpression = expression;
        // Converts the source position back to an index in the literal, one past the closing '%'.
        // With the token at offset 10 and the '%' at 20, i becomes 11.
        i = p + 1 - tokenOffset;
    }
    // Closes the text after the last interpolation, or the whole string when there was none.
    if (!closePart()) return nullptr;
    return result;
}

// ---- Initializers and calls -------------------------------------------------------

static ASTNode* ParseInitializer(ScriptTokenizer* state, const ScriptToken& open) {
    // The opening '[' has already been read by the caller; this routine reads up to and including
    // the matching ']'.
    ParseDepth depth(state);
    if (!depth.ok) return nullptr;
    // The node starts as a list and is turned into a pair initializer once the first item proves
    // to be a key.
    ASTNode* node = Make(state, ASTKindListInitializer, open);
    if (!node) return nullptr;
    ScriptToken next = TokenPeek(state);
    if (state->error) return nullptr;
    // Empty brackets give no hint which form is meant, so they stay a list initializer without
    // children.
    if (next.kind == ASTKindRightBracket) {
        TokenNext(state);
        return node;
    }
    bool pairs = false;
    bool first = true;
    while (true) {
        // The minimum of 11 lies just above assignment at 10, so the expression stops in front of
        // '=' and hands it back as the key separator. With a lower minimum, [k = v] would be
        // reported as an assignment inside an expression.
        ASTNode* item = ParseExpression(state, 0, 11);
        if (!item) return nullptr;
        ScriptToken after = TokenPeek(state);
        if (state->error) return nullptr;
        // The first item alone decides the form. After it, a key without '=' is an error in the
        // pair form, and an '=' is an error in the list form.
        if (first && after.kind == ASTKindEquals) {
            pairs = true;
            node->kind = ASTKindPairInitializer;
        }
        first = false;
        if (pairs) {
            if (after.kind != ASTKindEquals) {
                // Reads the wrong token before reporting, because the message is placed by the
                // state's position and not by a token.
                TokenNext(state);
                PrintErrorAtTokenizer(state, "Expected an equals sign after the key.\n");
                return nullptr;
            }
            ScriptToken equals = TokenNext(state);
            // Here the minimum is 0, so a second '=' as in [k = a = b] is refused as an assignment
            // within an expression.
            ASTNode* value = ParseExpression(state, 0, 0);
            if (!value) return nullptr;
            ASTNode* pair = MakeBinary(state, ASTKindPair, equals, item, value);
            if (!pair) return nullptr;
            ASTAppendChild(node, pair);
        } else {
            if (after.kind == ASTKindEquals) {
                TokenNext(state);
                PrintErrorAtTokenizer(state, "Expected \"<key> = <value>\" in struct/map initializer.\n");
                return nullptr;
            }
            ASTAppendChild(node, item);
        }
        if (!HeightOk(state, node)) return nullptr;
        ScriptToken separator = TokenNext(state);
        if (separator.kind == ASTKindError) return nullptr;
        if (separator.kind == ASTKindRightBracket) return node;
        if (separator.kind != ASTKindComma) {
            PrintErrorAtTokenizer(state, "Expected a comma between initializer items.\n");
            return nullptr;
        }
        // Looking for ']' after each comma is what permits a trailing comma, as in [1, 2, ].
        ScriptToken close = TokenPeek(state);
        if (state->error) return nullptr;
        if (close.kind == ASTKindRightBracket) {
            TokenNext(state);
            return node;
        }
    }
}

// '(' arguments ')' into an argument list node.
static ASTNode* ParseArguments(ScriptTokenizer* state) {
    ScriptToken open;
    if (!Expect(state, ASTKindLeftParenthesis, "Expected a '(' to start the list of arguments.\n", &open))
        return nullptr;
    ASTNode* list = Make(state, ASTKindArgumentList, open);
    if (!list) return nullptr;
    ScriptToken next = TokenPeek(state);
    if (state->error) return nullptr;
    if (next.kind == ASTKindRightParenthesis) {
        TokenNext(state);
        return list;
    }
    while (true) {
        // With assignments switched off, the expression returns at a comma, which leaves the comma
        // to separate arguments. As an expression must follow each comma, a trailing comma is
        // refused here, unlike in an initializer.
        ASTNode* argument = ParseExpression(state, 0, 0);
        if (!argument) return nullptr;
        // No height check is made on the list itself. The expression loop checks the finished call
        // or operation node, which stands above the list and so covers it.
        ASTAppendChild(list, argument);
        ScriptToken separator = TokenNext(state);
        if (separator.kind == ASTKindError) return nullptr;
        if (separator.kind == ASTKindRightParenthesis) return list;
        if (separator.kind != ASTKindComma)
            return ErrorAt(state, separator, "Expected a comma to separate function arguments.\n");
    }
}

ASTNode* ParseCall(ScriptTokenizer* state, ASTNode* callee) {
    // Peeks to keep the '(' as the token of the call node, since ParseArguments reads that
    // parenthesis itself.
    ScriptToken open = TokenPeek(state);
    if (state->error) return nullptr;
    ASTNode* arguments = ParseArguments(state);
    if (!arguments) return nullptr;
    return MakeBinary(state, ASTKindCall, open, callee, arguments);
}

// ---- Expressions -------------------------------------------------------------------

static ASTNode* ParsePrefix(ScriptTokenizer* state) {
    // Reads one operand together with its prefix operators. Unlike the expression loop, it
    // consumes its first token outright, so a token that cannot start an expression ends in an
    // error.
    ScriptToken token = TokenNext(state);
    switch (token.kind) {
        case ASTKindError: return nullptr;
        case ASTKindIdentifier: return Make(state, ASTKindExpressionIdentifier, token);
        case ASTKindStringLiteral: return ParseStringLiteral(state, token);
        case ASTKindNumberLiteral:
        case ASTKindZeroLiteral:
        case ASTKindNull:
        case ASTKindFalse:
        case ASTKindTrue:
        case ASTKindSuccess: return Make(state, token.kind, token);
        case ASTKindSubtract:
        case ASTKindLogicalNot:
        case ASTKindBitNot: {
            // The level 70 lies between multiplication at 60 and field access at 80, so -a.b means
            // -(a.b) while -a * b means (-a) * b.
            ASTNode* operand = ParseExpression(state, 0, 70);
            if (!operand) return nullptr;
            // The minus token serves both uses, so the unary form gets a kind of its own; '!' and
            // the bitwise not keep the token's kind.
            ASTNode* node = Make(state, token.kind == ASTKindSubtract ? (uint8_t)ASTKindNegate : token.kind, token);
            if (!node) return nullptr;
            ASTAppendChild(node, operand);
            return node;
        }
        case ASTKindLeftParenthesis: {
            // Parentheses leave no node behind; the grouping survives only in the shape of the
            // tree. A comma or an assignment between them is refused, because the flag is 0.
            ASTNode* inner = ParseExpression(state, 0, 0);
            if (!inner) return nullptr;
            if (!Expect(state, ASTKindRightParenthesis, "Expected a matching closing bracket.\n")) return nullptr;
            return inner;
        }
        case ASTKindLeftBracket: return ParseInitializer(state, token);
        case ASTKindNew: {
            ASTNode* type = ParseType(state, false, false, false);
            if (!type) return nullptr;
            ASTNode* node = Make(state, ASTKindNew, token);
            if (!node) return nullptr;
            ASTAppendChild(node, type);
            // Only an error type takes a message operand, which becomes the second child. Other
            // types leave the node with the type as its single child.
            if (type->kind == ASTKindErr) {
                // At 75 the message may contain calls and field access but no infix arithmetic: in
                // new err[int] m.text + s the message is m.text, and the addition applies to the
                // new error.
                ASTNode* message = ParseExpression(state, 0, 75);
                if (!message) return nullptr;
                ASTAppendChild(node, message);
            }
            return node;
        }
        case ASTKindAwait: {
            // The level 90 lies between calls at 100 and '.' and ':' at 80, so await f().x awaits
            // the call first and then reads the field x of the result.
            ASTNode* operand = ParseExpression(state, 0, 90);
            if (!operand) return nullptr;
            ASTNode* node = Make(state, ASTKindAwait, token);
            if (!node) return nullptr;
            ASTAppendChild(node, operand);
            return node;
        }
        default:
            return ErrorAt(state, token,
                           "Expected an expression. Expressions can start with a variable identifier, a string "
                           "literal, a number, 'await', 'new', '-', '!', '[' or '('.\n");
    }
}

// Precedence climbing: after a prefix operand, the loop keeps folding operators into left as long
// as they bind tighter than minimumPrecedence, and leaves the first one that does not for the
// caller. In a - b - c the right side of the first minus is parsed with minimum 50, stops at the
// second minus, and the result is (a - b) - c. A nonzero assignmentAllowed admits comma lists and
// assignments, which only statements and loop steps need.
ASTNode* ParseExpression(ScriptTokenizer* state, int assignmentAllowed, int minimumPrecedence) {
    ParseDepth depth(state);
    if (!depth.ok) return nullptr;
    ASTNode* left = ParsePrefix(state);
    if (!left || !HeightOk(state, left)) return nullptr;
    while (true) {
        // The operator is only peeked at, so that returning leaves it unread for an enclosing call
        // of this routine.
        ScriptToken token = TokenPeek(state);
        if (state->error) return nullptr;
        uint8_t kind = token.kind;
        ASTNode* node = nullptr;
        // Early exit that depends on the numbering: a kind handled below must not be numbered
        // above ASTKindIf, or it would never be reached.
        if (kind > ASTKindIf) return left;
        if (IsBinaryOperator(kind)) {
            int precedence = BinaryOperatorPrecedence(kind);
            if (precedence <= minimumPrecedence) return left;
            TokenNext(state);
            // Passing the operator's own level as the minimum makes operators of equal level group
            // to the left, while tighter ones are drawn into the right side: in a + b * c the
            // multiplication at 60 passes the minimum of 50.
            ASTNode* right = ParseExpression(state, 0, precedence);
            if (!right) return nullptr;
            node = MakeBinary(state, kind, token, left, right);
        } else if (kind == ASTKindLeftParenthesis) {
            if (100 <= minimumPrecedence) return left;
            node = ParseCall(state, left);
        } else if (kind == ASTKindLeftBracket) {
            // An index has no precedence test, so it attaches to the operand directly before it in
            // each context: -a[i] is -(a[i]), and await a[i] awaits the element.
            TokenNext(state);
            ASTNode* index = ParseExpression(state, 0, 0);
            if (!index) return nullptr;
            if (!Expect(state, ASTKindRightBracket, "Expected a matching closing bracket.\n")) return nullptr;
            node = MakeBinary(state, ASTKindIndex, token, left, index);
        } else if (kind == ASTKindDot) {
            if (80 <= minimumPrecedence) return left;
            TokenNext(state);
            ScriptToken name = TokenNext(state);
            if (name.kind == ASTKindError) return nullptr;
            if (name.kind != ASTKindIdentifier)
                return ErrorAt(state, name, "Expected an identifier for the struct field after '.'.\n");
            // The field name is stored as the node's own token, and the only child is the
            // expression to its left.
            node = Make(state, ASTKindDot, name);
            if (node) ASTAppendChild(node, left);
        } else if (kind == ASTKindColon) {
            if (80 <= minimumPrecedence) return left;
            TokenNext(state);
            ScriptToken name = TokenNext(state);
            if (name.kind == ASTKindError) return nullptr;
            // These words reach the parser as keywords and not as identifiers, yet they are
            // accepted as operation names, so x:float() parses.
            if (name.kind != ASTKindIdentifier && name.kind != ASTKindFloat && name.kind != ASTKindStr &&
                name.kind != ASTKindAssert)
                return ErrorAt(state, name, "Expected an identifier for the operation name after ':'.\n");
            node = Make(state, ASTKindColon, name);
            if (!node) return nullptr;
            ASTAppendChild(node, left);
            // A cast takes a type where other operations take expressions, so it cannot go through
            // ParseArguments. Its second child is a cast target holding the type, not an argument
            // list.
            if (ASTTokenIs(name, "cast")) {
                ScriptToken open;
                if (!Expect(state, ASTKindLeftParenthesis, "Expected a '(' before the type to cast to.\n", &open))
                    return nullptr;
                ASTNode* type = ParseType(state, false, false, false);
                if (!type) return nullptr;
                if (!Expect(state, ASTKindRightParenthesis, "Expected a ')' after the type to cast to.\n"))
                    return nullptr;
                ASTNode* target = Make(state, ASTKindCastTarget, open);
                if (!target) return nullptr;
                ASTAppendChild(target, type);
                ASTAppendChild(node, target);
            } else {
                ASTNode* arguments = ParseArguments(state);
                if (!arguments) return nullptr;
                ASTAppendChild(node, arguments);
            }
        } else if (kind == ASTKindIf) {
            // The test is '<' and not '<=', so a ternary may continue at its own level. In a if c
            // else b if d else e the else part takes the whole rest, giving a if c else (b if d
            // else e).
            if (13 < minimumPrecedence) return left;
            TokenNext(state);
            ASTNode* condition = ParseExpression(state, 0, 13);
            if (!condition) return nullptr;
            if (!Expect(state, ASTKindElse, "Expected \"else\" for the ternary operator.\n")) return nullptr;
            ASTNode* otherwise = ParseExpression(state, 0, 13);
            if (!otherwise) return nullptr;
            node = Make(state, ASTKindConditional, token);
            if (!node) return nullptr;
            // The children keep the source order: in v if c else w they are v, c and w, so the
            // condition is the second child and not the first.
            ASTAppendChild(node, left);
            ASTAppendChild(node, condition);
            ASTAppendChild(node, otherwise);
        } else if (kind == ASTKindComma) {
            // A comma also continues at its own level, so a, b, c nests to the right as (a, (b,
            // c)). Without the flag it ends the expression, which lets argument lists, tuples and
            // initializers use it as their separator.
            if (!assignmentAllowed || minimumPrecedence > 12) return left;
            TokenNext(state);
            ASTNode* right = ParseExpression(state, 1, 12);
            if (!right) return nullptr;
            node = MakeBinary(state, ASTKindCommaList, token, left, right);
        } else if (kind == ASTKindEquals || (kind >= ASTKindAddAssign && kind <= ASTKindDivideAssign)) {
            // With or without the flag an assignment binds loosest, so the
            // right side of a comma list ends before it.
            if (10 <= minimumPrecedence) return left;
            // Reached when the '=' would belong to this expression but the caller wants a plain
            // value, as in a condition or an argument.
            if (!assignmentAllowed) {
                return ErrorAt(state, token, "Variable assignment is not allowed within an expression.\n");
            }
            TokenNext(state);
            // The value is read without the flag, so it ends at a comma.
            ASTNode* value = ParseExpression(state, 0, 10);
            if (!value) return nullptr;
            if (kind != ASTKindEquals) {
                // a op= b is stored as a = a op b with a copy of a as the target.
                ASTNode* target = ASTNodeCloneTree(left);
                if (!target) {
                    state->error = 1;
                    return nullptr;
                }
                // Maps a compound kind to its plain operator by a fixed distance, so each op= kind
                // must stay exactly 22 above its operator. Renumbering either group without the
                // other gives wrong operations.
                ASTNode* operation = MakeBinary(state, (uint8_t)(kind - 22), token, left, value);
                if (!operation) return nullptr;
                left = target;
                value = operation;
            }
            node = MakeBinary(state, ASTKindEquals, token, left, value);
        } else {
            return left;
        }
        // This one check covers each branch above, including a node that could not be allocated.
        // Long operator chains are caught here, since they add height without adding recursion.
        if (!node || !HeightOk(state, node)) return nullptr;
        left = node;
    }
}

// ---- Types ----------------------------------------------------------------------------

// Reads one token of the given kind; in quiet mode a mismatch prints nothing.
static bool ExpectQuiet(ScriptTokenizer* state, bool quiet, uint8_t kind, const char* message,
                        ScriptToken* out = nullptr) {
    ScriptToken token = TokenNext(state);
    if (token.kind == ASTKindError) return false;
    if (out) *out = token;
    if (token.kind == kind) return true;
    // A quiet mismatch leaves the error flag clear, which is what lets TryDeclaration go back and
    // read the same text as an expression.
    if (!quiet) ErrorAt(state, token, "%s", message);
    return false;
}

// Reads a base type, then wraps it once per suffix, so int[][str] is a string map whose child is a
// list of int. The permissions for void and tuple hold for this type only; nested calls set their
// own. Quiet mode silences mismatches, but passing the depth or height limit is still printed and
// sets the error flag.
ASTNode* ParseType(ScriptTokenizer* state, bool quiet, bool voidAllowed, bool tupleAllowed) {
    ParseDepth depth(state);
    if (!depth.ok) return nullptr;
    ScriptToken token = TokenNext(state);
    ASTNode* type = nullptr;
    switch (token.kind) {
        case ASTKindError: return nullptr;
        case ASTKindInt:
        case ASTKindFloat:
        case ASTKindBool:
        case ASTKindStr:
        case ASTKindAnyType: type = Make(state, token.kind, token); break;
        case ASTKindVoid:
            if (!voidAllowed) {
                if (!quiet) ErrorAt(state, token, "The 'void' type is not allowed here.\n");
                return nullptr;
            }
            type = Make(state, token.kind, token);
            break;
        case ASTKindErr: {
            if (!ExpectQuiet(state, quiet, ASTKindLeftBracket, "Expected a '[' after 'err'.\n")) return nullptr;
            // Remembers where the inner type begins, since the check for nested errors can only
            // run once that type has been read.
            ScriptToken start = TokenPeek(state);
            if (state->error) return nullptr;
            // Void is allowed as the inner type whatever the caller permits for the outer one, so
            // err[void] is accepted.
            ASTNode* inner = ParseType(state, quiet, true, false);
            if (!inner) return nullptr;
            if (inner->kind == ASTKindErr) {
                if (!quiet) ErrorAt(state, start, "Error types cannot be nested.\n");
                return nullptr;
            }
            if (!ExpectQuiet(state, quiet, ASTKindRightBracket, "Expected a ']' after the type of 'err'.\n"))
                return nullptr;
            type = Make(state, ASTKindErr, token);
            if (type) ASTAppendChild(type, inner);
            break;
        }
        case ASTKindTuple: {
            if (!tupleAllowed) {
                if (!quiet) ErrorAt(state, token, "The 'tuple' type is not allowed here.\n");
                return nullptr;
            }
            if (!ExpectQuiet(state, quiet, ASTKindLeftBracket, "Expected a '[' after 'tuple'.\n")) return nullptr;
            type = Make(state, ASTKindTuple, token);
            if (!type) return nullptr;
            int count = 0;
            while (true) {
                // Tested before an item is read, so exactly the maximum is accepted and the
                // message points at the first item beyond it.
                if (count == kScriptMaxTupleItems) {
                    ScriptToken start = TokenPeek(state);
                    if (state->error) return nullptr;
                    if (!quiet)
                        ErrorAt(state, start, "Too many values in the tuple (maximum is %d).\n", kScriptMaxTupleItems);
                    return nullptr;
                }
                ASTNode* item = ParseType(state, quiet, false, false);
                if (!item) return nullptr;
                ASTAppendChild(type, item);
                count++;
                ScriptToken separator = TokenNext(state);
                if (separator.kind == ASTKindError) return nullptr;
                // A type must follow each comma, so the list cannot end in one.
                if (separator.kind == ASTKindComma) continue;
                if (separator.kind != ASTKindRightBracket) {
                    if (!quiet) ErrorAt(state, separator, "Expected a ',' or ']' in the type list for 'tuple'.\n");
                    return nullptr;
                }
                // Known only at the closing bracket: tuple[int] is refused here, while an empty
                // list already fails when its first type is read.
                if (count < 2) {
                    if (!quiet) ErrorAt(state, separator, "A tuple must have at least two types in its list.\n");
                    return nullptr;
                }
                break;
            }
            break;
        }
        case ASTKindIdentifier: {
            ScriptToken dot = TokenPeek(state);
            if (state->error) return nullptr;
            // A name followed by '.' is the module, and the name after the dot is the type. The
            // type name becomes the node's token and the module name its child.
            if (dot.kind == ASTKindDot) {
                TokenNext(state);
                ScriptToken name = TokenNext(state);
                if (name.kind == ASTKindError) return nullptr;
                if (name.kind != ASTKindIdentifier) {
                    if (!quiet)
                        ErrorAt(state, name, "Expected an identifier for the type to import from the module '%.*s'.\n",
                                (int)token.length, token.text);
                    return nullptr;
                }
                ASTNode* moduleName = Make(state, ASTKindIdentifier, token);
                type = Make(state, ASTKindImportedType, name);
                // Both allocations are checked together, before either node is touched.
                if (!moduleName || !type) return nullptr;
                ASTAppendChild(type, moduleName);
            } else {
                type = Make(state, ASTKindIdentifier, token);
            }
            break;
        }
        default:
            if (!quiet) ErrorAt(state, token, "Expected a type. This can be a builtin type or an identifier.\n");
            return nullptr;
    }
    if (!type) return nullptr;
    // Suffixes: T[], T[int], T[str].
    while (true) {
        ScriptToken open = TokenPeek(state);
        if (state->error) return nullptr;
        if (open.kind != ASTKindLeftBracket) return type;
        TokenNext(state);
        // Refused as soon as '[' appears, before the key is read, so the message points at that
        // bracket.
        if (type->kind == ASTKindTuple || type->kind == ASTKindVoid) {
            if (!quiet)
                ErrorAt(state, open,
                        type->kind == ASTKindTuple ? "\"tuple\" is not a valid type for storage in a list.\n"
                                                   : "\"void\" is not a valid type for storage in a list.\n");
            return nullptr;
        }
        ScriptToken key = TokenNext(state);
        if (key.kind == ASTKindError) return nullptr;
        uint8_t kind = ASTKindListType;
        // The word between the brackets picks the container: none for a list, int or str for a map
        // with such keys. After a key word one more token is read, so the test below looks for ']'
        // in both forms.
        if (key.kind == ASTKindInt || key.kind == ASTKindStr) {
            kind = key.kind == ASTKindInt ? ASTKindIntMapType : ASTKindStringMapType;
            key = TokenNext(state);
            if (key.kind == ASTKindError) return nullptr;
        }
        if (key.kind != ASTKindRightBracket) {
            if (!quiet)
                ErrorAt(state, key, "Expected a ']' after the '[' in an %s type.\n",
                        kind == ASTKindListType ? "list" : "map");
            return nullptr;
        }
        ASTNode* outer = Make(state, kind, open);
        if (!outer) return nullptr;
        ASTAppendChild(outer, type);
        type = outer;
        // Suffixes add a level each without recursion, so a long run of [] is limited here and not
        // by ParseDepth.
        if (!HeightOk(state, type)) return nullptr;
    }
}

// ---- Statements -------------------------------------------------------------------------

static ASTNode* ParseStatement(ScriptTokenizer* state);

// An empty block standing for a ';' body.
static ASTNode* MakeEmptyBlock(ScriptTokenizer* state, const ScriptToken& token) {
    return Make(state, ASTKindBlock, token);
}

// A block around one statement (or one parser-made construct).
static ASTNode* WrapInBlock(ScriptTokenizer* state, ASTNode* statement, const ScriptToken& token) {
    // Lets code that walks the tree find a block where the source had a bare statement, at the
    // price of one extra level of height.
    ASTNode* block = Make(state, ASTKindBlock, token);
    if (!block) return nullptr;
    ASTAppendChild(block, statement);
    if (!HeightOk(state, block)) return nullptr;
    return block;
}

// The caller has already read the '{', passed in to give the block its token. Reads statements up
// to and including the matching '}'.
ASTNode* ParseBlock(ScriptTokenizer* state, const ScriptToken& openingBrace) {
    ParseDepth depth(state);
    if (!depth.ok) return nullptr;
    ASTNode* block = Make(state, ASTKindBlock, openingBrace);
    if (!block) return nullptr;
    while (true) {
        ScriptToken next = TokenPeek(state);
        if (state->error) return nullptr;
        if (next.kind == ASTKindRightBrace) {
            TokenNext(state);
            return block;
        }
        ASTNode* statement = ParseStatement(state);
        if (!statement) return nullptr;
        ASTAppendChild(block, statement);
        // Statements are checked here as they are added to the block, which covers nodes that
        // ParseStatement returns without a height check of their own, such as a while loop.
        if (!HeightOk(state, block)) return nullptr;
    }
}

// A '{' block, or a single expression statement wrapped into a block.
static ASTNode* ParseBodyOrExpressionStatement(ScriptTokenizer* state) {
    ScriptToken next = TokenPeek(state);
    if (state->error) return nullptr;
    if (next.kind == ASTKindLeftBrace) {
        TokenNext(state);
        return ParseBlock(state, next);
    }
    // Without braces only an expression is accepted, so a declaration, a return or another keyword
    // statement needs a block.
    ASTNode* expression = ParseExpression(state, 1, 0);
    if (!expression) return nullptr;
    if (!Expect(state, ASTKindSemicolon, "Expected a semicolon at the end of the expression.\n")) return nullptr;
    return WrapInBlock(state, expression, expression->token);
}

// Tries "type name" followed by one of the given kinds, without messages.
// Returns the declaration with the state after the name, or null with the
// state unchanged (check the error flag: a tokenizer error is still fatal).
static ASTNode* TryDeclaration(ScriptTokenizer* state, const uint8_t* follows, int followCount) {
    // Saves the whole state, because a name followed by '[' may begin either a type or an
    // expression. In a[i] = 3; the type parser takes a and '[', fails on i, and the text is read
    // again as an expression.
    ScriptTokenizer saved = *state;
    ASTNode* type = ParseType(state, true, false, false);
    // Separates the two kinds of failure: with the flag set the parse is over, while a null type
    // without it only means that this is no declaration.
    if (state->error) return nullptr;
    if (type) {
        ScriptToken name = TokenNext(state);
        if (state->error) return nullptr;
        if (name.kind == ASTKindIdentifier) {
            // The following token is only peeked at, so the caller can still read it to choose the
            // form of the declaration.
            ScriptToken follow = TokenPeek(state);
            if (state->error) return nullptr;
            for (int i = 0; i < followCount; i++) {
                if (follow.kind == follows[i]) {
                    ASTNode* declaration = Make(state, ASTKindVariable, name);
                    if (!declaration) return nullptr;
                    // The type is the first child. An initial value, if there is one, is appended
                    // later by the caller as the second.
                    ASTAppendChild(declaration, type);
                    return declaration;
                }
            }
        }
    }
    uint32_t depth = state->depth;
    *state = saved;
    // The depth count belongs to the live ParseDepth objects, so it is taken from the current
    // state and not from the saved one.
    state->depth = depth;
    return nullptr;
}

// The 'if' has already been read. The children are an optional declaration, the condition, the
// block to run and an optional else block. The kind tells whether the declaration is there, and
// with it every later child moves up by one.
ASTNode* ParseIf(ScriptTokenizer* state, const ScriptToken& ifToken) {
    ParseDepth depth(state);
    if (!depth.ok) return nullptr;
    static const uint8_t kIn[] = {ASTKindIn};
    ASTNode* node = Make(state, ASTKindIf, ifToken);
    if (!node) return nullptr;
    ASTNode* declaration = TryDeclaration(state, kIn, 1);
    if (state->error) return nullptr;
    if (declaration) {
        // No check is needed, because TryDeclaration succeeds here only when 'in' is the next
        // token.
        TokenNext(state); // in
        node->kind = ASTKindIfDeclaration;
        ASTAppendChild(node, declaration);
    }
    // Nothing marks the end of the condition when an expression body follows it; the condition
    // stops at the first token that cannot continue it.
    ASTNode* condition = ParseExpression(state, 0, 0);
    if (!condition) return nullptr;
    ASTAppendChild(node, condition);
    ASTNode* then = ParseBodyOrExpressionStatement(state);
    if (!then) return nullptr;
    ASTAppendChild(node, then);
    ScriptToken elseToken = TokenPeek(state);
    if (state->error) return nullptr;
    if (elseToken.kind == ASTKindElse) {
        TokenNext(state);
        ScriptToken next = TokenPeek(state);
        if (state->error) return nullptr;
        ASTNode* otherwise;
        // An else-if is parsed by recursion and nested inside the else part, so a long chain uses
        // up the nesting limit: each link adds two tree levels, the if node and its block.
        if (next.kind == ASTKindIf) {
            TokenNext(state);
            otherwise = ParseIf(state, next);
        } else {
            otherwise = ParseBodyOrExpressionStatement(state);
        }
        if (!otherwise) return nullptr;
        ASTAppendChild(node, otherwise);
    }
    // The wrapping places a declaration from the condition, together with both branches, in a
    // block that belongs to this if alone.
    return WrapInBlock(state, node, ifToken);
}

// Returns one of four shapes: an expression, a single variable with an optional value, a group of
// variables, or a group with one shared value. Except for a for header that stops at 'in', the
// closing semicolon has been read when it returns.
ASTNode* ParseVariableDeclarationOrExpression(ScriptTokenizer* state, bool forHeader) {
    static const uint8_t kFollows[] = {ASTKindComma, ASTKindEquals, ASTKindSemicolon, ASTKindIn};
    // 'in' is listed even outside a for header. It then leads to the message about a missing
    // semicolon, and the text is not read again as an expression.
    ASTNode* declaration = TryDeclaration(state, kFollows, 4);
    if (state->error) return nullptr;
    // Plain assignments such as a, b = f(); come through here, since no name follows the first
    // word as it would in a declaration.
    if (!declaration) {
        ASTNode* expression = ParseExpression(state, 1, 0);
        if (!expression) return nullptr;
        if (!Expect(state, ASTKindSemicolon, "Expected a semicolon at the end of the expression.\n")) return nullptr;
        return expression;
    }
    ScriptToken token = TokenPeek(state);
    if (state->error) return nullptr;
    // Returns with 'in' still unread, which is how the for statement recognises the collection
    // form.
    if (token.kind == ASTKindIn && forHeader) return declaration;
    TokenNext(state);
    if (token.kind == ASTKindSemicolon) return declaration;
    if (token.kind == ASTKindEquals) {
        ASTNode* value = ParseExpression(state, 0, 0);
        if (!value) return nullptr;
        ASTAppendChild(declaration, value);
        if (!Expect(state, ASTKindSemicolon, "Expected a semicolon at the end of the variable declaration.\n"))
            return nullptr;
        return declaration;
    }
    if (token.kind != ASTKindComma)
        return ErrorAt(state, token, "Expected a semicolon at the end of the variable declaration.\n");
    // The group takes the token of its first variable, so messages about the group point there.
    ASTNode* group = Make(state, ASTKindDeclarationGroup, declaration->token);
    if (!group) return nullptr;
    ASTAppendChild(group, declaration);
    while (true) {
        // Each variable in a group names its own type, as in int a, str b = f();.
        ASTNode* type = ParseType(state, false, false, false);
        if (!type) return nullptr;
        ScriptToken name = TokenNext(state);
        if (name.kind == ASTKindError) return nullptr;
        if (name.kind != ASTKindIdentifier)
            return ErrorAt(state, name, "Expected an identifier for the variable name.\n");
        ASTNode* item = Make(state, ASTKindVariable, name);
        if (!item) return nullptr;
        ASTAppendChild(item, type);
        ASTAppendChild(group, item);
        if (!HeightOk(state, group)) return nullptr;
        ScriptToken separator = TokenNext(state);
        if (separator.kind == ASTKindError) return nullptr;
        if (separator.kind == ASTKindComma) continue;
        if (separator.kind == ASTKindSemicolon) return group;
        if (separator.kind == ASTKindEquals) {
            ASTNode* value = ParseExpression(state, 0, 0);
            if (!value) return nullptr;
            // The shared value is appended after the variables, and the changed kind marks that
            // the last child is a value. For int a, str b = f(); the children are a, b and the
            // call.
            ASTAppendChild(group, value);
            group->kind = ASTKindDeclarationGroupValue;
            if (!Expect(state, ASTKindSemicolon,
                        "Expected a semicolon at the end of the variable declaration group.\n"))
                return nullptr;
            return group;
        }
        return ErrorAt(state, separator, "Expected one of ',', '=' or ';' in the variable declaration group.\n");
    }
}

// A '{' block or ';' for an empty body.
static ASTNode* ParseLoopBody(ScriptTokenizer* state, const char* message) {
    ScriptToken next = TokenNext(state);
    if (next.kind == ASTKindError) return nullptr;
    if (next.kind == ASTKindLeftBrace) return ParseBlock(state, next);
    if (next.kind == ASTKindSemicolon) return MakeEmptyBlock(state, next);
    // Unlike an if, a loop does not accept a bare expression as its body.
    return ErrorAt(state, next, "%s", message);
}

// Only peeks at the first token, so the default case can hand an untouched state to the routine
// for declarations and expressions. The other cases read their keyword or brace themselves.
static ASTNode* ParseStatement(ScriptTokenizer* state) {
    ParseDepth depth(state);
    if (!depth.ok) return nullptr;
    ScriptToken token = TokenPeek(state);
    if (state->error) return nullptr;
    switch (token.kind) {
        case ASTKindLeftBrace: TokenNext(state); return ParseBlock(state, token);
        case ASTKindIf: TokenNext(state); return ParseIf(state, token);
        case ASTKindWhile: {
            TokenNext(state);
            ASTNode* condition = ParseExpression(state, 0, 0);
            if (!condition) return nullptr;
            ASTNode* body = ParseLoopBody(state, "Expected a block or semicolon after the while condition.\n");
            if (!body) return nullptr;
            return MakeBinary(state, ASTKindWhile, token, condition, body);
        }
        case ASTKindFor: {
            TokenNext(state);
            // In the counting form this call has also read the first semicolon, so the condition
            // can follow directly.
            ASTNode* initial = ParseVariableDeclarationOrExpression(state, true);
            if (!initial) return nullptr;
            ASTNode* node = Make(state, ASTKindFor, token);
            if (!node) return nullptr;
            ASTAppendChild(node, initial);
            ScriptToken in = TokenPeek(state);
            if (state->error) return nullptr;
            if (in.kind == ASTKindIn) {
                TokenNext(state);
                // The collection form has the children declaration, collection and body; the
                // counting form has start, condition, step and body. The kind must be changed here
                // to tell them apart.
                node->kind = ASTKindForIn;
                ASTNode* collection = ParseExpression(state, 0, 0);
                if (!collection) return nullptr;
                ASTAppendChild(node, collection);
            } else {
                // Condition and step are both required, since an empty expression is an error.
                ASTNode* condition = ParseExpression(state, 0, 0);
                if (!condition) return nullptr;
                if (!Expect(state, ASTKindSemicolon, "Expected a semicolon.\n")) return nullptr;
                // The flag is 1 so that the step can assign. No semicolon follows the step; the
                // loop body comes next, and a ';' there stands for an empty body.
                ASTNode* step = ParseExpression(state, 1, 0);
                if (!step) return nullptr;
                ASTAppendChild(node, condition);
                ASTAppendChild(node, step);
            }
            ASTNode* body = ParseLoopBody(state, "Expected a block or semicolon to complete the for statement.\n");
            if (!body) return nullptr;
            ASTAppendChild(node, body);
            // As with an if, the extra block holds the variable declared in the header together
            // with the loop.
            return WrapInBlock(state, node, token);
        }
        case ASTKindReturn:
        case ASTKindAssert:
        case ASTKindReterr: {
            TokenNext(state);
            ASTNode* node = Make(state, token.kind, token);
            if (!node) return nullptr;
            ScriptToken next = TokenPeek(state);
            if (state->error) return nullptr;
            // Only return may stand alone; assert and reterr go on to require a value.
            if (token.kind == ASTKindReturn && next.kind == ASTKindSemicolon) {
                TokenNext(state);
                return node;
            }
            ASTNode* value = ParseExpression(state, 0, 0);
            if (!value) return nullptr;
            ASTAppendChild(node, value);
            // Runs for return only. The values are parsed without comma lists, so return a, b
            // arrives here as two expressions, which become direct children of one tuple return
            // and not a nested comma list.
            while (token.kind == ASTKindReturn) {
                ScriptToken comma = TokenPeek(state);
                if (state->error) return nullptr;
                if (comma.kind != ASTKindComma) break;
                TokenNext(state);
                node->kind = ASTKindReturnTuple;
                ASTNode* more = ParseExpression(state, 0, 0);
                if (!more) return nullptr;
                ASTAppendChild(node, more);
            }
            if (!Expect(state, ASTKindSemicolon, "Expected a semicolon at the end of the statement.\n")) return nullptr;
            return node;
        }
        case ASTKindBreak:
        case ASTKindContinue:
            TokenNext(state);
            if (!Expect(state, ASTKindSemicolon, "Expected a semicolon at the end of the statement.\n")) return nullptr;
            return Make(state, token.kind, token);
        default: return ParseVariableDeclarationOrExpression(state, false);
    }
}

// ---- Top-level declarations ----------------------------------------------------------------

static bool ExpectName(ScriptTokenizer* state, const char* message, ScriptToken* name) {
    *name = TokenNext(state);
    // The token has already been stored through name at this point, so the caller's variable is
    // overwritten even when the test fails.
    if (name->kind == ASTKindError) return false;
    if (name->kind != ASTKindIdentifier) {
        ErrorAt(state, *name, "%s", message);
        return false;
    }
    return true;
}

// The struct keyword has already been read. The node carries the struct's name as its token and
// has one variable child per field, each with its type as child, the same shape as a declaration
// without a value.
ASTNode* ParseStruct(ScriptTokenizer* state, const ScriptToken& keyword) {
    ScriptToken name;
    if (!ExpectName(state, "Expected the name of the struct.\n", &name)) return nullptr;
    if (!Expect(state, ASTKindLeftBrace, "Expected a '{' for the struct contents after the name.\n")) return nullptr;
    ASTNode* node = Make(state, ASTKindStruct, name);
    if (!node) return nullptr;
    while (true) {
        ScriptToken next = TokenPeek(state);
        if (state->error) return nullptr;
        // Tested before each field, so a struct without fields is accepted.
        if (next.kind == ASTKindRightBrace) {
            TokenNext(state);
            break;
        }
        ASTNode* type = ParseType(state, false, false, false);
        if (!type) return nullptr;
        ScriptToken field;
        if (!ExpectName(state, "Expected an identifier for the field name.\n", &field)) return nullptr;
        if (!Expect(state, ASTKindSemicolon, "Expected a semicolon after the field name.\n")) return nullptr;
        ASTNode* variable = Make(state, ASTKindVariable, field);
        if (!variable) return nullptr;
        ASTAppendChild(variable, type);
        ASTAppendChild(node, variable);
    }
    if (!Expect(state, ASTKindSemicolon, "Expected a semicolon after the struct body.\n")) return nullptr;
    return node;
}

// Optional ": Parent" of an inttype or handletype.
static bool ParseParentType(ScriptTokenizer* state, ASTNode* node) {
    // Peeks so that a type without a parent leaves the next token for the caller. True means the
    // parse can go on, whether or not there was a parent.
    ScriptToken colon = TokenPeek(state);
    if (state->error) return false;
    if (colon.kind != ASTKindColon) return true;
    TokenNext(state);
    ASTNode* parent = ParseType(state, false, false, false);
    if (!parent) return false;
    ASTAppendChild(node, parent);
    // In an inttype the parent becomes the first child, ahead of the constants, so this flag is
    // needed to know where the constants start.
    node->hasParent = 1;
    return true;
}

ASTNode* ParseIntType(ScriptTokenizer* state, const ScriptToken& keyword) {
    ScriptToken name;
    if (!ExpectName(state, "Expected the name of the inttype.\n", &name)) return nullptr;
    ASTNode* node = Make(state, ASTKindIntType, name);
    // The parent has to be parsed before the constants are appended, because the flag promises
    // that it is the first child.
    if (!node || !ParseParentType(state, node)) return nullptr;
    if (!Expect(state, ASTKindLeftBrace, "Expected a '{' for the inttype contents after the name.\n")) return nullptr;
    while (true) {
        ScriptToken next = TokenPeek(state);
        if (state->error) return nullptr;
        if (next.kind == ASTKindRightBrace) {
            TokenNext(state);
            break;
        }
        ScriptToken constantName;
        if (!ExpectName(state, "Expected an identifier for the constant.\n", &constantName)) return nullptr;
        if (!Expect(state, ASTKindEquals, "Expected '=' between the constant name and the value.\n")) return nullptr;
        // The value may be a full expression here; whether it suits a constant is not tested while
        // parsing.
        ASTNode* value = ParseExpression(state, 0, 0);
        if (!value) return nullptr;
        if (!Expect(state, ASTKindSemicolon, "Expected a semicolon after the constant value.\n")) return nullptr;
        ASTNode* constant = Make(state, ASTKindIntTypeConstant, constantName);
        if (!constant) return nullptr;
        ASTAppendChild(constant, value);
        ASTAppendChild(node, constant);
    }
    if (!Expect(state, ASTKindSemicolon, "Expected a semicolon after the inttype body.\n")) return nullptr;
    return node;
}

// Has the same optional parent as an inttype but no body, so the parent type is the only child it
// can have.
ASTNode* ParseHandleType(ScriptTokenizer* state, const ScriptToken& keyword) {
    ScriptToken name;
    if (!ExpectName(state, "Expected the name of the handletype.\n", &name)) return nullptr;
    ASTNode* node = Make(state, ASTKindHandleType, name);
    if (!node || !ParseParentType(state, node)) return nullptr;
    if (!Expect(state, ASTKindSemicolon, "Expected a semicolon after the handletype identifier.\n")) return nullptr;
    return node;
}

// Functions, globals and function pointer types all begin with a type and a name, so they share
// this routine and the next token decides. With topLevel false only a function pointer type is
// accepted; with bodyAllowed false a function must end in extcall.
ASTNode* ParseFunctionOrGlobal(ScriptTokenizer* state, bool topLevel, bool bodyAllowed) {
    // Void and tuple are permitted because the type may turn out to be a return type, which is not
    // known until the token after the name has been seen.
    ASTNode* returnType = ParseType(state, false, true, true);
    if (!returnType) return nullptr;
    ScriptToken name;
    if (!ExpectName(state,
                    topLevel ? "Expected an identifier for the name of the function or global variable.\n"
                             : "Expected an identifier for the name of the function pointer type.\n",
                    &name))
        return nullptr;
    ScriptToken open = TokenPeek(state);
    if (state->error) return nullptr;
    if (open.kind != ASTKindLeftParenthesis) {
        // The token was only peeked at; it is read now because the messages below are placed by
        // the state's position.
        TokenNext(state);
        if (!topLevel) {
            PrintErrorAtTokenizer(state, "Expected a '(' to start the argument list.\n");
            return nullptr;
        }
        ASTNode* global = Make(state, ASTKindVariable, name);
        if (!global) return nullptr;
        ASTAppendChild(global, returnType);
        if (open.kind == ASTKindOption) {
            // The option word is kept as a flag on the variable, not as a child, so the children
            // are the same as for an ordinary global.
            global->option = 1;
            if (!ExpectAtTokenizer(state, ASTKindSemicolon,
                                   "Expected a semicolon after the global variable definition.\n"))
                return nullptr;
            return global;
        }
        if (open.kind == ASTKindError) return nullptr;
        if (open.kind != ASTKindSemicolon) {
            PrintErrorAtTokenizer(state, "Expected a semicolon after the global variable definition.\n");
            return nullptr;
        }
        return global;
    }
    TokenNext(state);
    ASTNode* arguments = Make(state, ASTKindArgumentList, open);
    if (!arguments) return nullptr;
    ScriptToken close = TokenPeek(state);
    if (state->error) return nullptr;
    if (close.kind == ASTKindRightParenthesis) {
        TokenNext(state);
    } else {
        int count = 0;
        while (true) {
            // Tested before an argument is read, so the maximum itself is accepted and the message
            // points at the first argument too many.
            if (count == kScriptMaxFunctionArguments) {
                ScriptToken start = TokenPeek(state);
                if (state->error) return nullptr;
                return ErrorAt(state, start, "Functions cannot have more than %d arguments.\n",
                               kScriptMaxFunctionArguments);
            }
            // A type must follow each comma, so a trailing comma in the parameter list is refused.
            ASTNode* type = ParseType(state, false, false, false);
            if (!type) return nullptr;
            ScriptToken argumentName;
            if (!ExpectName(state, "Expected an identifier for the name of the function argument.\n", &argumentName))
                return nullptr;
            ASTNode* argument = Make(state, ASTKindArgument, argumentName);
            if (!argument) return nullptr;
            ASTAppendChild(argument, type);
            ASTAppendChild(arguments, argument);
            count++;
            ScriptToken separator = TokenNext(state);
            if (separator.kind == ASTKindError) return nullptr;
            if (separator.kind == ASTKindRightParenthesis) break;
            if (separator.kind != ASTKindComma)
                return ErrorAt(state, separator, "Expected a comma to separate function arguments.\n");
        }
    }
    // Arguments come first and the return type second. Function pointer types use the same
    // signature node as functions, so the two have the same shape.
    ASTNode* signature = Make(state, ASTKindSignature, open);
    if (!signature) return nullptr;
    ASTAppendChild(signature, arguments);
    ASTAppendChild(signature, returnType);
    if (!topLevel) {
        if (!Expect(state, ASTKindSemicolon, "Expected a semicolon after the argument list.\n")) return nullptr;
        ASTNode* functype = Make(state, ASTKindFunctype, name);
        if (!functype) return nullptr;
        ASTAppendChild(functype, signature);
        return functype;
    }
    ASTNode* function = Make(state, ASTKindFunction, name);
    if (!function) return nullptr;
    ASTAppendChild(function, signature);
    ScriptToken next = TokenNext(state);
    if (next.kind == ASTKindError) return nullptr;
    if (next.kind == ASTKindExtcall) {
        if (!ExpectAtTokenizer(state, ASTKindSemicolon, "Expected a semicolon after 'extcall'.\n")) return nullptr;
        // An external function is marked by this flag and has the signature as its only child, so
        // code that reads the body must look at the flag first.
        function->external = 1;
        return function;
    }
    if (next.kind != ASTKindLeftBrace || !bodyAllowed)
        return ErrorAt(state, next, "Expected a '{' to start the function body.\n");
    ASTNode* block = ParseBlock(state, next);
    if (!block) return nullptr;
    // The body node stands between the function and its block, so the second child of a function
    // with code is a function body holding one block.
    ASTNode* body = Make(state, ASTKindFunctionBody, next);
    if (!body) return nullptr;
    ASTAppendChild(body, block);
    ASTAppendChild(function, body);
    return function;
}
