// The script compiler's shared records: tokens, syntax-tree nodes, scopes and
// modules. Every pass (tokenizer, parser, scope building, type checking, code
// generation) works on these plain structures; nodes and scopes live in the
// compiler arena for the whole run (ScriptDiagnostics.h).
//
// The numbering of ASTNodeKind is shared by token kinds, node kinds and many
// instruction numbers of the bytecode, so the values below are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptModule;
struct ASTScope;
struct ASTNode;

enum ASTNodeKind : uint8_t {
    // Tokens that also name nodes.
    ASTKindError = 0,
    ASTKindEndOfInput = 1,
    ASTKindIdentifier = 2, // token; as a node: a name used as a type
    ASTKindStringLiteral = 3,
    ASTKindNumberLiteral = 4,
    ASTKindAdd = 20,
    ASTKindSubtract = 21,
    ASTKindMultiply = 22,
    ASTKindDivide = 23,
    ASTKindNegate = 24, // unary minus node
    ASTKindLeftParenthesis = 25,
    ASTKindRightParenthesis = 26,
    ASTKindLeftBracket = 27,
    ASTKindRightBracket = 28,
    ASTKindLeftBrace = 29,
    ASTKindRightBrace = 30,
    ASTKindComma = 31,
    ASTKindEquals = 32, // token '='; node: assignment
    ASTKindSemicolon = 33,
    ASTKindGreater = 34,
    ASTKindLess = 35,
    ASTKindGreaterEqual = 36,
    ASTKindLessEqual = 37,
    ASTKindEqual = 38,
    ASTKindNotEqual = 39,
    ASTKindLogicalAnd = 40,
    ASTKindLogicalOr = 41,
    ASTKindAddAssign = 42,
    ASTKindSubtractAssign = 43,
    ASTKindMultiplyAssign = 44,
    ASTKindDivideAssign = 45,
    ASTKindDot = 46,   // node: field access
    ASTKindColon = 47, // node: ':' operation
    ASTKindLogicalNot = 48,
    ASTKindShiftLeft = 49,
    ASTKindShiftRight = 50,
    ASTKindBitOr = 51,
    ASTKindBitAnd = 52,
    ASTKindBitNot = 53,
    ASTKindBitXor = 54,
    // Nodes made by the parser, the scope builder and the type checker.
    ASTKindModuleRoot = 60,
    ASTKindFunctionBody = 61,
    ASTKindArgumentList = 62,
    ASTKindArgument = 63, // declared argument
    ASTKindFunction = 64,
    ASTKindBlock = 65,
    ASTKindExpressionIdentifier = 66,
    ASTKindCall = 67,
    ASTKindVariable = 68,      // local, global or struct field
    ASTKindSignature = 69,     // also the type of a function value
    ASTKindInterpolation = 70, // token '%'
    ASTKindIndex = 71,
    ASTKindListType = 72,
    ASTKindImportPath = 73,
    ASTKindListInitializer = 74,
    ASTKindReturnTuple = 76,
    ASTKindDeclarationGroup = 77,
    ASTKindDeclarationGroupValue = 78,
    ASTKindCommaList = 79,
    ASTKindForIn = 80,
    ASTKindWrapSuccess = 81,
    ASTKindIfDeclaration = 82,
    ASTKindIntTypeConstant = 83,
    ASTKindBoxAny = 84,
    ASTKindCastTarget = 85,
    ASTKindZeroLiteral = 86,
    ASTKindHiddenSlot = 87,
    ASTKindConditional = 88,
    ASTKindPair = 89,
    ASTKindPairInitializer = 90,
    ASTKindImportedType = 91,
    ASTKindIntMapType = 92,
    ASTKindStringMapType = 93,
    // Keywords.
    ASTKindIf = 190,
    ASTKindWhile = 191,
    ASTKindFor = 192,
    ASTKindInt = 193,
    ASTKindFloat = 194,
    ASTKindBool = 195,
    ASTKindVoid = 196,
    ASTKindReturn = 197,
    ASTKindElse = 198,
    ASTKindExtcall = 199,
    ASTKindStr = 200,
    ASTKindFunctype = 201,
    ASTKindNull = 202,
    ASTKindFalse = 203,
    ASTKindTrue = 204,
    ASTKindAssert = 205,
    ASTKindStruct = 207,
    ASTKindNew = 208,
    ASTKindOption = 209,
    ASTKindImport = 210, // node: import declaration (token #inline)
    ASTKindInline = 211, // token #inline; node: inline alias
    ASTKindAwait = 212,
    ASTKindTuple = 213,
    ASTKindIn = 214,
    ASTKindErr = 215,
    ASTKindSuccess = 216,
    ASTKindReterr = 217,
    ASTKindIntType = 218,
    ASTKindHandleType = 219,
    ASTKindAnyType = 220,
    ASTKindBreak = 222,
    ASTKindContinue = 223,
};

// One token; for string literal nodes text/length hold the decoded bytes.
struct ScriptToken {
    ScriptModule* module;
    const char* text;
    uint64_t length;
    uint32_t line;
    uint8_t kind;
};

// The whole tokenizer: a small value copied for lookahead and backtracking.
struct ScriptTokenizer {
    ScriptModule* module;
    const char* source;
    uint64_t length;
    uint64_t position;
    uint64_t line;
    uint8_t error;
    // Parser recursion depth, carried here so that a restored copy restores it.
    uint32_t depth;
};

// Syntax-tree node. Children form a singly linked list through next.
//
// Children in order, by kind (what the code generator walks):
//   3 string literal (token holds the decoded bytes), 4 number, 86 zero,
//   202/203/204/216 null/false/true/#success, 66 identifier: none
//   24, 48, 53 unary: operand            20-23, 34-41, 49-52, 54 binary: left, right
//   32 assignment: target, value (a op= b is stored as a = a op b)
//   79 comma list (tuple assignment target, flattened by the checker): items
//   67 call: callee, argument list 62      47 ':' operation: object, 62 (or 85 cast target)
//   46 field: object (token = field name)  71 index: object, index
//   74 list initializer: items             90 pair initializer: 89 pairs (key, value)
//   70 interpolation: before (3 or 70), expression, after (3)
//   88 conditional: value if true, condition, value if false
//   208 new: type [, error message]        212 await: operand
//   81 wrap into success / 84 box into anytype (made by the checker): value
//   65 block: statements                   68 variable: type [, initializer]
//   77 group: 68s                          78 group with value: 68s, value
//   190 if: condition, then, [else]        82 if-in: 68, value, then, [else]
//   191 while: condition, body             192 for: initial, condition, step, body
//   80 for-in: 68, collection, body (two hidden slots 87 follow the 68 in its scope)
//   197 return: [value]                    76 return of several: values
//   205 assert, 217 reterr: expression     222/223 break/continue: none
//   64 function: signature 69, [body 61 -> block 65]
//   69 signature: argument list 62 (of 63 arguments, each with its type), return type
//   201 functype: 69    207 struct: field 68s    218 inttype: [parent], 83 constants (value)
//   219 handletype: [parent]    210 import: path 73    60 module root: declarations
// Type subtrees can be cyclic after name resolution (ScriptModule.h).
struct ASTNode {
    uint8_t kind;
    uint8_t unresolved;    // scope building: name met before its declaration or module-level
    uint8_t external;      // function declared with #extcall
    uint8_t option;        // global declared with #option (recorded only)
    uint8_t resolving;     // inttype/handletype whose parent chain is being resolved
    uint8_t hasParent;     // inttype/handletype declared with ':' parent
    uint8_t operation;     // ':' operation: instruction number chosen by the checker
    uint32_t slot;         // inline alias: slot index in the imported module, or UINT32_MAX
    uint32_t slotIndex;    // declaration with a variable slot: its index among its scope's slots
    uint32_t height;       // longest path to a leaf at parse time; bounded by kScriptMaxNestingDepth
    int32_t externalIndex; // #extcall function: index in the external-function table, or -1
    uint64_t codePosition; // spare word for the code generator (break/continue placeholders)
    ScriptToken token;
    ASTNode* firstChild;
    ASTNode* lastChild; // append hint for ASTAppendChild; not kept by other edits
    ASTNode* next;
    ASTNode* parent;
    ASTScope* scope;
    ASTNode* type;
    ASTNode* expectedType;
    ScriptModule* module; // import nodes and inline aliases
};

// Declarations of one module root, function body or block.
struct ASTScope {
    ASTNode** entries; // separate allocation, freed by ASTFreeScopes
    uint64_t count;
    uint64_t slotCount; // entries that occupy a variable slot
    uint64_t capacity;
    uint8_t moduleLevel;
    ASTScope* parent; // the enclosing scope, null for a module's
    // Name index for large scopes: open addressing, entry index + 1, 0 = empty.
    uint32_t* index;
    uint64_t indexCapacity;
    ASTScope* nextAllocated; // chain of every scope of the run, for freeing
};

struct ScriptModule {
    const char* name;
    const char* source;
    uint64_t length;
    uint64_t globalBase;
    ScriptModule* next; // run's module list, in order of completion
    ScriptModule* importedBy;
    ASTNode* root;
    uint8_t isBaseModule;
};

// Deep nesting is refused with a compile error before any recursive pass could
// exhaust the C stack: parser recursion, node heights and type resolution
// chains all stay within this many levels.
constexpr uint32_t kScriptMaxNestingDepth = 1000;
constexpr int kScriptMaxTupleItems = 20;
constexpr int kScriptMaxFunctionArguments = 20;

inline bool ASTTokenIs(const ScriptToken& token, const char* text) {
    uint64_t i = 0;
    for (; i < token.length; i++)
        if (text[i] != token.text[i] || text[i] == 0) return false;
    return text[i] == 0;
}

inline bool ASTTokensSameName(const ScriptToken& a, const ScriptToken& b) {
    if (a.length != b.length) return false;
    for (uint64_t i = 0; i < a.length; i++)
        if (a.text[i] != b.text[i]) return false;
    return true;
}

// The i-th child (0-based) or null.
inline ASTNode* ASTChild(const ASTNode* node, int index) {
    ASTNode* child = node->firstChild;
    while (child && index-- > 0) child = child->next;
    return child;
}
