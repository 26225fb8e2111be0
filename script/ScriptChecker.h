// Type checker: gives every expression node its type, checks statements and
// declarations, inserts conversion nodes (81 wrap into success, 84 box into
// anytype) and stores the instruction number of each ':' operation. Then the
// return-path check makes sure every function returning a value cannot fall
// through.
#pragma once

#include "script/ScriptAST.h"

bool ASTSetTypes(ScriptModule* module, ASTNode* node);
bool ASTCheckForReturnStatements(ScriptModule* module, ASTNode* root);
// True when no break occurs in the loop body outside nested loops.
bool ASTBlockHasNoBreak(const ASTNode* body);
