// Parser: recursive descent with precedence climbing. Builds ASTNode trees in
// the compiler arena. Every routine returns the node, or null after one
// message was printed (the caller then returns null too: no recovery).
//
// Nesting is bounded: parser recursion and the height of every node stay
// within kScriptMaxNestingDepth, so the later recursive passes cannot run
// out of C stack on hostile input.
#pragma once

#include "script/ScriptAST.h"

ASTNode* ParseExpression(ScriptTokenizer* state, int assignmentAllowed, int minimumPrecedence);
ASTNode* ParseType(ScriptTokenizer* state, bool quiet, bool voidAllowed, bool tupleAllowed);
// After the opening brace: the statements up to and including '}'.
ASTNode* ParseBlock(ScriptTokenizer* state, const ScriptToken& openingBrace);
ASTNode* ParseIf(ScriptTokenizer* state, const ScriptToken& ifToken);
ASTNode* ParseVariableDeclarationOrExpression(ScriptTokenizer* state, bool forHeader);
ASTNode* ParseCall(ScriptTokenizer* state, ASTNode* callee);
// topLevel false: a functype declaration (after the keyword).
ASTNode* ParseFunctionOrGlobal(ScriptTokenizer* state, bool topLevel, bool bodyAllowed);
// struct, inttype and handletype declarations, after their keyword.
ASTNode* ParseStruct(ScriptTokenizer* state, const ScriptToken& keyword);
ASTNode* ParseIntType(ScriptTokenizer* state, const ScriptToken& keyword);
ASTNode* ParseHandleType(ScriptTokenizer* state, const ScriptToken& keyword);
int BinaryOperatorPrecedence(uint8_t kind);

extern const char kScriptNestingMessage[];
