// Type checker. Sections: helpers; literals and names; operators; calls and
// operations; initializers; statements; return paths.
#include "script/ScriptChecker.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/ScriptBytecode.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptModule.h"
#include "script/ScriptNode.h"
#include "script/ScriptTypes.h"

// ---- Helpers ------------------------------------------------------------------------

static bool Check(ScriptModule* module, ASTNode* node);

// A missing type gives 0, so callers can compare kinds without testing for null first. A zero
// literal's type reads as int here, which is why the kind tests below have no separate case for
// it.
static uint8_t KindOf(const ASTNode* type) {
    if (!type) return 0;
    return type->kind == ASTKindZeroLiteral ? (uint8_t)ASTKindInt : type->kind;
}

// The zero literal stands for int where a concrete type is needed.
static ASTNode* Concrete(ASTNode* type) { return type && type->kind == ASTKindZeroLiteral ? ScriptTypeInt() : type; }

// Types hang in the tree through their sibling links, so a type that goes under a new list, map,
// tuple or error node is copied instead of being relinked from its old place. Concrete runs first,
// so a zero literal is stored as int.
static ASTNode* TypeCopy(ASTNode* type) { return ASTNodeCopy(Concrete(type)); }

// Returns the address of the pointer that leads to child, be it the parent's firstChild or the
// next of the sibling before it, so a caller can swap the child by writing through it. When child
// is not under parent, the result is the address of the last, null link.
static ASTNode** LinkTo(ASTNode* parent, ASTNode* child) {
    ASTNode** link = &parent->firstChild;
    while (*link && *link != child) link = &(*link)->next;
    return link;
}

// Uses value as it is when its type equals expected, converts it when an
// implicit conversion exists, else reports the message with both types.
static bool AssignLike(ScriptModule* module, ASTNode* parent, ASTNode* expected, ASTNode* value, const char* format,
                       int number = 0) {
    // Equality is tried first, so a value that already fits is left in the tree without a
    // conversion node.
    if (ASTTypesEqual(expected, value->type)) return true;
    if (ASTImplicitCastIsPossible(expected, value->type)) {
        // The link is looked up before the conversion node exists, because creating that node may
        // move value under it, and value could then no longer be found among the parent's
        // children.
        ASTNode** link = LinkTo(parent, value);
        ASTNode* converted = ASTImplicitCastCreate(module, parent, expected, value);
        if (!converted) return false;
        // The slot is rewritten just when it still holds value. If the creation call has already
        // put the converted node there, this leaves it alone.
        if (*link == value) *link = converted;
        return true;
    }
    // The error is placed on the value and not on its parent. The number is passed on for formats
    // with a place for it, such as the argument position in a call.
    PrintErrorTypesPair(module, value, expected, value->type, format, number);
    return false;
}

// Kinds that == and != accept. Null is absent: BinaryType hands over the other operand's type when
// one side is null, so a list compared with null arrives here as a list, while null against null
// arrives as null and is refused.
static bool IsComparable(uint8_t kind) {
    switch (kind) {
        case ASTKindInt:
        case ASTKindFloat:
        case ASTKindStr:
        case ASTKindBool:
        case ASTKindSignature:
        case ASTKindListType:
        case ASTKindIntMapType:
        case ASTKindStringMapType:
        case ASTKindStruct:
        case ASTKindIntType:
        case ASTKindHandleType: return true;
        default: return false;
    }
}

// An inttype counts as a number and a bool does not. Strings are left out as well, so BinaryType
// lets them through separately for the add operator.
static bool IsNumeric(uint8_t kind) { return kind == ASTKindInt || kind == ASTKindIntType || kind == ASTKindFloat; }

// The search begins at node itself, so a function node returns itself. The result is null when no
// function is found on the way up to the root.
static ASTNode* EnclosingFunction(ASTNode* node) {
    while (node && node->kind != ASTKindFunction) node = node->parent;
    return node;
}

// Stops at the first child that fails, so one error ends the whole walk. The next sibling is read
// before the check, which keeps the loop independent of what checking does to the child's own
// links.
static bool CheckChildren(ScriptModule* module, ASTNode* node) {
    for (ASTNode* child = node->firstChild; child;) {
        ASTNode* next = child->next;
        if (!Check(module, child)) return false;
        child = next;
    }
    return true;
}

// ---- Literals and names ---------------------------------------------------------------

static bool CheckNumber(ScriptModule* module, ASTNode* node) {
    // The token text is used with an explicit length and is not treated as ending in a null
    // character, so each access below stays under length.
    const char* text = node->token.text;
    uint64_t length = node->token.length;
    // A prefix counts only with at least one character after it. For a bare "0x" or "0b" prefixed
    // is false, the scan starts at 0, and the x or the b is then rejected as a stray character.
    bool prefixed = length >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'b');
    bool hexadecimal = prefixed && text[1] == 'x';
    bool binary = prefixed && text[1] == 'b';
    int dots = 0;
    // The scan skips a recognised prefix, so the x of "0x1F" is not seen while the second x of
    // "0x1x" is. Since e counts as a letter from A to F, "1e5" fails at the e: there is no
    // exponent form.
    for (uint64_t i = prefixed ? 2 : 0; i < length; i++) {
        char c = text[i];
        bool letter = (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (c == 'x') {
            PrintErrorAtNode(module, node, "Invalid number. \"x\" was unexpected.\n");
            return false;
        }
        if (letter && !hexadecimal) {
            PrintErrorAtNode(module, node, "The digits ABCDEF cannot be used with the hexadecimal prefix, \"0x\".\n");
            return false;
        }
        // Dots and underscores pass in a binary literal at this point. A dot is dealt with further
        // down, where a prefixed float is refused: "0b1.1" gets past this test and fails there.
        if (binary && c != '0' && c != '1' && c != '.' && c != '_') {
            PrintErrorAtNode(module, node, "In binary literals, only the digits 0 and 1 can be used.\n");
            return false;
        }
    }
    // Counts over the whole text. "1.5" gives 1 and becomes a float, "15" gives 0 and becomes an
    // int unless the option below applies, and "1.2.3" gives 2 and is an error.
    for (uint64_t i = 0; i < length; i++) dots += text[i] == '.';
    if (dots > 1) {
        PrintErrorAtNode(module, node,
                         "Invalid number. There should either be one decimal place (for a float), or none (for an "
                         "integer).\n");
        return false;
    }
    // With the lowest option bit set, a number literal outside the base module is a float even
    // without a dot: "7" is typed float. As a result "0x10" is refused in such a module, because a
    // float may not have a prefix.
    bool formula = (gScriptCompiler.options & 1) && !module->isBaseModule;
    bool isFloat = dots == 1 || formula;
    if (isFloat && prefixed) {
        PrintErrorAtNode(module, node, "Floats literals cannot have the \"0x\" or \"0b\" prefix.\n");
        return false;
    }
    node->type = isFloat ? ScriptTypeFloat() : ScriptTypeInt();
    return true;
}

// A name takes the type of its declaration, so that declaration must have its type by the time the
// name is checked. When the lookup finds nothing, the check fails here without adding a message.
static bool CheckIdentifier(ScriptModule* module, ASTNode* node) {
    ASTNode* declaration = ScopeLookup(module, node);
    if (!declaration) return false;
    switch (declaration->kind) {
        case ASTKindArgument:
        case ASTKindFunction:
        case ASTKindVariable:
        // CheckStatement fills in types for scope entries of a for-in loop before it checks the
        // loop's body.
        case ASTKindHiddenSlot:
        case ASTKindImport:
        case ASTKindInline: node->type = declaration->type; return true;
        case ASTKindIntTypeConstant:
            // A constant's type is its inttype, also where the use stands before
            // the inttype's declaration.
            node->type = declaration->parent && declaration->parent->kind == ASTKindIntType ? declaration->parent
                                                                                            : declaration->type;
            return true;
        // A name can also lead to a declaration that has no value, such as a struct, and is then
        // refused as an expression.
        default:
            PrintErrorAtNode(module, node,
                             "The identifier \"%.*s\" did not resolve to a variable, function or constant.\n",
                             (int)node->token.length, node->token.text);
            return false;
    }
}

// ---- Operators -------------------------------------------------------------------------

static bool CheckUnary(ScriptModule* module, ASTNode* node) {
    // The operand is typed first, since the result type and both error messages depend on it.
    if (!CheckChildren(module, node)) return false;
    ASTNode* type = node->firstChild->type;
    if (node->kind == ASTKindLogicalNot) {
        if (KindOf(type) != ASTKindBool) {
            PrintErrorTypes(module, node, type, "Expected a bool for the logical not '!' operator.\n");
            return false;
        }
        node->type = ScriptTypeBool();
        return true;
    }
    uint8_t kind = KindOf(type);
    if (kind != ASTKindInt && kind != ASTKindFloat) {
        PrintErrorTypes(module, node, type, "Expected a int or float for the %s operator.\n",
                        node->kind == ASTKindNegate ? "unary negate '-'" : "bitwise not '~'");
        return false;
    }
    // The operand's own type node is passed up without going through Concrete, so negating a zero
    // literal still gives the zero literal's type.
    node->type = type;
    return true;
}

// The type of an operator whose operands are checked.
static bool BinaryType(ScriptModule* module, ASTNode* node) {
    ASTNode* left = node->firstChild->type;
    ASTNode* right = node->firstChild->next->type;
    ASTNode* type;
    // Types can count as equal while one of them is missing, a zero literal or null. The other
    // side then names the type, so when null is compared with a list the test further down sees
    // the list, whichever side the null is on.
    if (ASTTypesEqual(left, right)) {
        bool leftLoose = !left || left->kind == ASTKindZeroLiteral || left->kind == ASTKindNull;
        type = leftLoose ? right : left;
    } else if (left && right && left->kind == ASTKindIntType && right->kind == ASTKindIntType &&
               (ASTTypeHasAncestor(left, right) || ASTTypeHasAncestor(right, left))) {
        // Of two related inttypes the descendant is the result. If B descends from A, then A + B
        // and B + A both have type B; inttypes without such a relation fall through to the error.
        type = ASTTypeHasAncestor(left, right) ? left : right;
    } else {
        PrintErrorTypesPair(
            module, node, left, right,
            "The expression on the left and right side of a binary operator must have the same type.\n");
        return false;
    }
    // If both sides are zero literals, the type picked above is still a zero literal. This turns
    // it into int, so 0 + 0 is typed int.
    type = Concrete(type);
    uint8_t kind = KindOf(type);
    switch (node->kind) {
        // Comparisons and logical operators give bool whatever their operands are; add and the
        // operators under default give the operand type. The kind tested is that of the common
        // type picked above, so one test covers both sides.
        case ASTKindEqual:
        case ASTKindNotEqual:
            if (!IsComparable(kind)) {
                PrintErrorTypes(module, node, type, "These types cannot be compared.\n");
                return false;
            }
            node->type = ScriptTypeBool();
            return true;
        case ASTKindLogicalAnd:
        case ASTKindLogicalOr:
            if (kind != ASTKindBool) {
                PrintErrorTypes(module, node, type, "This operator expects boolean expressions.\n");
                return false;
            }
            node->type = ScriptTypeBool();
            return true;
        case ASTKindAdd:
            if (!IsNumeric(kind) && kind != ASTKindStr) {
                PrintErrorTypes(module, node, type, "The add operator expects integers, floats or strings.\n");
                return false;
            }
            node->type = type;
            return true;
        case ASTKindLess:
        case ASTKindGreater:
        case ASTKindLessEqual:
        case ASTKindGreaterEqual:
            if (!IsNumeric(kind)) {
                PrintErrorTypes(module, node, type, "This operator expects either integers or floats.\n");
                return false;
            }
            node->type = ScriptTypeBool();
            return true;
        // Operator kinds without a case of their own land here: numeric operands, and a result of
        // the same type. A new operator that follows another rule, for example one that gives a
        // bool, needs its own case above.
        default:
            if (!IsNumeric(kind)) {
                PrintErrorTypes(module, node, type, "This operator expects either integers or floats.\n");
                return false;
            }
            node->type = type;
            return true;
    }
}

// The condition is the middle child, between the two values. All three are checked before the
// condition's kind is looked at, so an error inside either value is reported ahead of a condition
// that is not a bool.
static bool CheckConditional(ScriptModule* module, ASTNode* node) {
    if (!CheckChildren(module, node)) return false;
    ASTNode* whenTrue = node->firstChild;
    ASTNode* condition = whenTrue->next;
    ASTNode* whenFalse = condition->next;
    if (KindOf(condition->type) != ASTKindBool) {
        PrintErrorTypes(module, condition, condition->type, "Expected a bool for the ternary operator condition.\n");
        return false;
    }
    if (!ASTTypesEqual(whenTrue->type, whenFalse->type)) {
        PrintErrorTypesPair(module, node, whenTrue->type, whenFalse->type,
                            "The types of the values of the ternary operator must match.\n");
        return false;
    }
    node->type = whenTrue->type;
    return true;
}

// The second child is the expression being inserted and the one tested here. The first child is
// the part of the chain before it, which CheckLink has already checked.
static bool InterpolationType(ScriptModule* module, ASTNode* node) {
    ASTNode* expression = node->firstChild->next;
    uint8_t kind = KindOf(expression->type);
    // A list can be inserted only when it equals the int list type, so a list of strings is
    // refused. Maps, structs, errors and values without a type are refused too.
    bool ok = kind == ASTKindInt || kind == ASTKindStr || kind == ASTKindFloat || kind == ASTKindBool ||
              kind == ASTKindIntType ||
              (kind == ASTKindListType && ASTTypesEqual(expression->type, ScriptTypeIntList()));
    if (!ok) {
        PrintErrorAtNode(module, expression, "The expression cannot be converted to a string.\n");
        return false;
    }
    node->type = ScriptTypeStr();
    return true;
}

// Expects the node's children to be typed already. It gives the node its own type and does not
// descend.
static bool LinkType(ScriptModule* module, ASTNode* node) {
    return node->kind == ASTKindInterpolation ? InterpolationType(module, node) : BinaryType(module, node);
}

// An operator or interpolation; a chain of them bottom-up, without recursing
// down the chain.
static bool CheckLink(ScriptModule* module, ASTNode* node) {
    if (!ASTStartsChain(node)) return CheckChildren(module, node) && LinkType(module, node);
    // For a + b + c + d the tree is ((a + b) + c) + d, and links holds the outermost operator
    // first and the innermost last. The code checks a, then b and the type of a + b, then c, then
    // d. Stack use therefore does not grow with the length of the chain.
    std::vector<ASTNode*> links;
    ASTChainLinks(node, &links);
    if (!Check(module, links.back()->firstChild)) return false;
    // The index is tested and then lowered, which lets an unsigned counter run down to 0. With
    // three links the body sees 2, 1 and 0.
    for (size_t i = links.size(); i-- > 0;) {
        // The first child is skipped. For the innermost link it was checked just before the loop,
        // and for the others it is the link typed in the previous round.
        for (ASTNode* child = links[i]->firstChild->next; child;) {
            ASTNode* next = child->next;
            if (!Check(module, child)) return false;
            child = next;
        }
        if (!LinkType(module, links[i])) return false;
    }
    return true;
}

// Object and index are both checked before either is judged, because the key type that is wanted
// depends on the object's kind.
static bool CheckIndex(ScriptModule* module, ASTNode* node) {
    if (!CheckChildren(module, node)) return false;
    ASTNode* object = node->firstChild;
    ASTNode* index = object->next;
    uint8_t kind = KindOf(object->type);
    if (kind != ASTKindStr && kind != ASTKindListType && kind != ASTKindIntMapType && kind != ASTKindStringMapType) {
        PrintErrorAtNode(module, node, "The expression being indexed must be a string, list or map.\n");
        return false;
    }
    // Only a string map takes a string index. Strings, lists and int maps share the int rule.
    bool stringKey = kind == ASTKindStringMapType;
    if (!ASTTypesEqual(index->type, stringKey ? ScriptTypeStr() : ScriptTypeInt())) {
        PrintErrorAtNode(module, node, "The index must be a %s.\n", stringKey ? "string" : "integer");
        return false;
    }
    // Indexing a string gives a string again. A list or map type keeps its item or value type as
    // its first child, and that node is used directly without a copy.
    node->type = kind == ASTKindStr ? ScriptTypeStr() : object->type->firstChild;
    return true;
}

// Field lookup. Large structs get a name index, built on first use and kept
// for the module being checked, so field accesses stay linear in total.
constexpr uint32_t kFieldIndexThreshold = 32;

// Returns the first field with this name, or null. Children of the struct that are not variables
// are passed over in both the indexed and the plain search, so the two give the same answer.
static ASTNode* StructField(const ASTNode* structure, const ScriptToken& name) {
    // The index is filed under the first field node and not under the struct node, so type nodes
    // that share one field list also share one index.
    const ASTNode* fields = structure->firstChild;
    uint32_t count = 0;
    // Counting stops at 33, one above the threshold, so finding out whether a struct is large
    // costs the same for 40 fields as for 40,000. A struct with exactly 32 fields still uses the
    // plain search.
    for (ASTNode* field = structure->firstChild; field && count <= kFieldIndexThreshold; field = field->next) count++;
    if (count > kFieldIndexThreshold) {
        auto found = gScriptCompiler.fieldIndexes.find(fields);
        if (found == gScriptCompiler.fieldIndexes.end()) {
            auto& index = gScriptCompiler.fieldIndexes[fields];
            // Emplace leaves an existing entry alone, so with two fields of the same name the
            // first one wins, as it does in the plain search. The keys are views into the token
            // text, which has to stay alive for as long as the index does.
            for (ASTNode* field = structure->firstChild; field; field = field->next)
                if (field->kind == ASTKindVariable)
                    index.emplace(std::string_view(field->token.text, field->token.length), field);
            // The iterator from the first lookup still says "not found", so the new entry is
            // looked up again before it is used.
            found = gScriptCompiler.fieldIndexes.find(fields);
        }
        auto field = found->second.find(std::string_view(name.text, name.length));
        return field == found->second.end() ? nullptr : field->second;
    }
    for (ASTNode* field = structure->firstChild; field; field = field->next)
        if (field->kind == ASTKindVariable && ASTTokensSameName(field->token, name)) return field;
    return nullptr;
}

// The part before the dot is checked like any other expression, but the field name is the node's
// own token and is searched in the struct. It is therefore not looked up in the scopes.
static bool CheckField(ScriptModule* module, ASTNode* node) {
    if (!CheckChildren(module, node)) return false;
    ASTNode* structure = node->firstChild->type;
    if (KindOf(structure) != ASTKindStruct) {
        PrintErrorAtNode(module, node,
                         "This expression is not a struct or an imported module. You cannot use the '.' operator on "
                         "it.\n");
        return false;
    }
    ASTNode* field = StructField(structure, node->token);
    if (!field) {
        PrintErrorAtNode(module, node, "The field '%.*s' is not in the struct '%.*s'.\n", (int)node->token.length,
                         node->token.text, (int)structure->token.length, structure->token.text);
        return false;
    }
    // A field is a variable node whose first child is its declared type.
    node->type = field->firstChild;
    return true;
}

// The first child is a type node and not an expression, so its kind is read directly and it is not
// passed to Check.
static bool CheckNew(ScriptModule* module, ASTNode* node) {
    ASTNode* type = node->firstChild;
    uint8_t kind = type->kind;
    if (kind != ASTKindListType && kind != ASTKindIntMapType && kind != ASTKindStringMapType && kind != ASTKindStruct &&
        kind != ASTKindErr) {
        PrintErrorAtNode(module, node,
                         "This type is not a struct, map, list or error. 'new' is used to create new instances of "
                         "structs, maps, lists and errors.\n");
        return false;
    }
    // An error needs its message as the second child, and that expression is the one part of new
    // that is checked here. The other kinds use the type alone.
    if (kind == ASTKindErr) {
        ASTNode* message = type->next;
        if (!Check(module, message)) return false;
        if (KindOf(message->type) != ASTKindStr) {
            PrintErrorAtNode(module, message, "The error message should be a string.\n");
            return false;
        }
    }
    // The type node written in the source becomes the expression's type without a copy. It is
    // still a child of this node, so code that reads the type must not follow its next link: for
    // an error that leads to the message.
    node->type = type;
    return true;
}

// ---- Calls and operations --------------------------------------------------------------

static bool CheckCall(ScriptModule* module, ASTNode* node) {
    // The callee comes first in the tree and is checked first, because the expected argument types
    // come from its signature.
    ASTNode* callee = node->firstChild;
    ASTNode* arguments = callee->next;
    if (!Check(module, callee)) return false;
    ASTNode* signature = callee->type;
    if (KindOf(signature) != ASTKindSignature) {
        PrintErrorTypes(module, node, signature, "The expression being called is not a function.\n");
        return false;
    }
    int expected = 0, given = 0;
    // A signature's first child is its parameter list, and the return type follows that list as
    // its sibling. Each parameter in turn has its type as first child.
    for (ASTNode* parameter = signature->firstChild->firstChild; parameter; parameter = parameter->next) expected++;
    for (ASTNode* argument = arguments->firstChild; argument; argument = argument->next) given++;
    // The count is settled before any argument is checked, so a call with the wrong number reports
    // that and not a type error. With two expected and one given the text reads "takes 2
    // arguments, but only 1 was passed".
    if (expected != given) {
        const char* plural = expected == 1 ? "" : "s";
        const char* only = given < expected ? "only " : "";
        const char* verb = given == 1 ? "was" : "were";
        if (callee->kind == ASTKindExpressionIdentifier && callee->unresolved)
            PrintErrorAtNode(module, node, "The function '%.*s' takes %d argument%s, but %s%d %s passed.\n",
                             (int)callee->token.length, callee->token.text, expected, plural, only, given, verb);
        else
            PrintErrorAtNode(module, node, "The function pointer takes %d argument%s, but %s%d %s passed.\n", expected,
                             plural, only, given, verb);
        return false;
    }
    // Both lists are known to have the same length here, so parameter can be followed step by step
    // with argument without a null test.
    ASTNode* parameter = signature->firstChild->firstChild;
    int number = 1;
    for (ASTNode* argument = arguments->firstChild; argument; number++, parameter = parameter->next) {
        // Saved before the check because AssignLike may put a conversion node in this argument's
        // place, after which the argument's own next link can no longer be relied on to lead to
        // the following argument.
        ASTNode* next = argument->next;
        // Must be set before the check: an empty initializer has no items to take a type from and
        // gets it from here.
        argument->expectedType = parameter->firstChild;
        if (!Check(module, argument)) return false;
        if (!AssignLike(module, arguments, parameter->firstChild, argument, "The types for argument %d do not match.\n",
                        number))
            return false;
        argument = next;
    }
    node->type = ASTSignatureReturnType(signature);
    return true;
}

// A function type with another argument list or return type.
static ASTNode* SignatureVariant(ASTNode* signature, ASTNode* firstArgument, ASTNode* returnType) {
    // Only the signature node and its list node are copied, and only those copies are written to,
    // so the original function type keeps its arguments and return type. The parameter nodes and
    // the return type are shared with it.
    ASTNode* copy = ASTNodeCopy(signature);
    ASTNode* list = ASTNodeCopy(signature->firstChild);
    // Callers store the result as the node's type and fail when it is null, so a failed copy ends
    // the check.
    if (!copy || !list) return nullptr;
    list->firstChild = firstArgument;
    list->next = returnType;
    copy->firstChild = list;
    return copy;
}

// The receiver's kind selects a set of names, and the matching name fills in an operation code,
// the parameter types and a result type. The shared code at the end checks the arguments against
// them. Casts and the operations on function pointers have rules that do not fit this scheme and
// return before reaching it.
static bool CheckOperation(ScriptModule* module, ASTNode* node) {
    ASTNode* object = node->firstChild;
    ASTNode* arguments = object->next;
    if (!Check(module, object)) return false;
    ASTNode* receiver = object->type;
    // An operation with no result, such as add on a list, leaves its type null. Chaining another
    // operation onto it is caught here.
    if (!receiver) {
        PrintErrorAtNode(module, object, "This is not an expression.\n");
        return false;
    }
    // A zero literal counts as int from here on, so it has the same operations as any other int.
    uint8_t kind = KindOf(receiver);
    const ScriptToken& name = node->token;
    auto is = [&](const char* text) { return ASTTokenIs(name, text); };
    // Kinds that have no operations at all are turned away here with a message of their own. A
    // kind that gains its first operation must be added to this list as well as to the branches
    // below.
    switch (kind) {
        case ASTKindInt:
        case ASTKindFloat:
        case ASTKindStr:
        case ASTKindErr:
        case ASTKindAnyType:
        case ASTKindSignature:
        case ASTKindListType:
        case ASTKindIntMapType:
        case ASTKindStringMapType: break;
        default: PrintErrorTypes(module, node, receiver, "This type does not have any ':' operations.\n"); return false;
    }
    // For a list this is the item type, for a map the value type, and for an error the type of the
    // value it carries. The other kinds have no such part and leave it null.
    ASTNode* item =
        (kind == ASTKindListType || kind == ASTKindIntMapType || kind == ASTKindStringMapType || kind == ASTKindErr)
            ? receiver->firstChild
            : nullptr;
    ASTNode* intType = ScriptTypeInt();
    std::vector<ASTNode*> parameters;
    ASTNode* result = nullptr;
    // Zero means that no name matched, so an operation code used in the branches below must not be
    // 0 or it would be reported as unknown. An empty parameter list means no arguments, and a null
    // result means the operation gives no value.
    int operation = 0;
    const char* keyMessage = nullptr;
    // The order in parameters is the order in which the script writes the arguments: insert takes
    // the item first and the position second, while insert_many takes two ints.
    if (kind == ASTKindListType) {
        bool stringItems = KindOf(item) == ASTKindStr;
        if (is("resize"))
            operation = OpListResize, parameters = {intType};
        else if (is("add"))
            operation = OpListAdd, parameters = {item};
        else if (is("insert"))
            operation = OpListInsert, parameters = {item, intType};
        else if (is("insert_many"))
            operation = OpListInsertMany, parameters = {intType, intType};
        else if (is("delete"))
            operation = OpListDelete, parameters = {intType};
        else if (is("delete_many"))
            operation = OpListDeleteMany, parameters = {intType, intType};
        else if (is("delete_last"))
            operation = OpListDeleteLast;
        else if (is("delete_all"))
            operation = OpDeleteAll;
        else if (is("first"))
            operation = OpListFirst, result = item;
        else if (is("last"))
            operation = OpListLast, result = item;
        else if (is("len"))
            operation = OpLength, result = intType;
        else if (is("find_and_delete") || is("find")) {
            bool find = is("find");
            // Both searches refuse float items, each with its own message, before an operation
            // code is chosen.
            if (KindOf(item) == ASTKindFloat) {
                PrintErrorAtNode(module, node,
                                 find ? "The 'find' operation cannot be used with floats.\n"
                                      : "The 'find_and_delete' operation cannot be used with floats.\n");
                return false;
            }
            // String items have operation codes of their own. For a list of strings, find selects
            // OpListFindString and gives an int, while find_and_delete selects
            // OpListFindAndDeleteString and gives a bool.
            operation = find ? (stringItems ? OpListFindString : OpListFind)
                             : (stringItems ? OpListFindAndDeleteString : OpListFindAndDelete);
            parameters = {item};
            result = find ? intType : ScriptTypeBool();
        }
    } else if (kind == ASTKindIntMapType || kind == ASTKindStringMapType) {
        // Int maps and string maps share names and rules and differ in the key type and the
        // operation codes. Deleting everything and taking the length do not depend on the key, so
        // they use the same codes as lists.
        bool stringKeys = kind == ASTKindStringMapType;
        ASTNode* key = stringKeys ? ScriptTypeStr() : intType;
        if (is("delete_all"))
            operation = OpDeleteAll;
        else if (is("len"))
            operation = OpLength, result = intType;
        else if (is("delete"))
            operation = stringKeys ? OpStringMapDelete : OpIntMapDelete, parameters = {key}, result = ScriptTypeBool();
        else if (is("has"))
            operation = stringKeys ? OpStringMapHas : OpIntMapHas, parameters = {key}, result = ScriptTypeBool();
        else if (is("get")) {
            operation = stringKeys ? OpStringMapGet : OpIntMapGet;
            parameters = {key};
            // A wrong key gets this text in place of the general one about the first argument.
            keyMessage = "Invalid key type for the map.\n";
            int count = 0;
            for (ASTNode* argument = arguments->firstChild; argument; argument = argument->next) count++;
            // The count is tested here so that get can use its own message; the general test
            // further down would also refuse it, with less detail.
            if (count != 1) {
                PrintErrorAtNode(module, node, ":get() takes exactly one argument, the key.\n");
                return false;
            }
            // The value comes wrapped in an error type. For a map of ints the result is an error
            // carrying an int, which :default(...) or :assert() turns back into an int. The value
            // type is copied so that the map's own type node stays where it is.
            result = ASTNodeCreate(ASTKindErr, node->token);
            ASTNode* value = TypeCopy(item);
            if (!result || !value) return false;
            result->firstChild = value;
        }
    } else if (kind == ASTKindStr) {
        if (is("len"))
            operation = OpLength, result = intType;
        else if (is("byte"))
            operation = OpStringByte, parameters = {intType}, result = intType;
        else if (is("slice"))
            operation = OpStringSlice, parameters = {intType, intType}, result = ScriptTypeStr();
    } else if (kind == ASTKindErr) {
        if (is("assert"))
            operation = OpAssertSuccess, result = item;
        else if (is("success"))
            operation = OpIsSuccess, result = ScriptTypeBool();
        else if (is("error"))
            operation = OpErrorCode, result = ScriptTypeStr();
        else if (is("default")) {
            // A void error carries no value that a default could stand in for, so the operation is
            // refused.
            if (KindOf(item) == ASTKindVoid) {
                PrintErrorAtNode(module, node,
                                 "The 'default' operation cannot be used with error values of type void.\n");
                return false;
            }
            operation = OpDefault, parameters = {item}, result = item;
        }
    } else if (kind == ASTKindInt) {
        if (is("float"))
            operation = OpIntToFloat, result = ScriptTypeFloat();
        else if (is("str"))
            operation = OpByteToString, result = ScriptTypeStr();
    } else if (kind == ASTKindFloat) {
        if (is("truncate")) operation = OpFloatTruncate, result = intType;
    } else if (kind == ASTKindAnyType) {
        if (is("cast")) {
            // The target of a cast is a type and not an expression. It comes in a node of its own
            // kind, which the shared argument test below would refuse, so this branch completes
            // the node and returns.
            if (arguments->kind != ASTKindCastTarget || !arguments->firstChild) {
                PrintErrorAtNode(module, node, ":cast() needs exactly one argument, the type to cast to.\n");
                return false;
            }
            node->operation = OpCast;
            node->type = arguments->firstChild;
            return true;
        }
    } else if (kind == ASTKindSignature) {
        // Null when the function takes no parameters; curry and async both depend on that.
        ASTNode* firstParameter = receiver->firstChild->firstChild;
        ASTNode* returnType = ASTSignatureReturnType(receiver);
        int count = 0;
        for (ASTNode* argument = arguments->firstChild; argument; argument = argument->next) count++;
        // Both operations wrap a function so that it keeps its parameters but returns void. They
        // differ in which return types they accept: assert needs a bool, while discard refuses
        // void and tuples.
        if (is("discard") || is("assert")) {
            bool discard = is("discard");
            if (count != 0) {
                PrintErrorAtNode(module, node, "This operation does not take any arguments.\n");
                return false;
            }
            if (!discard && KindOf(returnType) != ASTKindBool) {
                PrintErrorAtNode(module, node, "The return value of the function must be a bool to assert it.\n");
                return false;
            }
            if (discard && KindOf(returnType) == ASTKindVoid) {
                PrintErrorAtNode(module, node,
                                 "The return value cannot be discarded from a function that already returns void.\n");
                return false;
            }
            if (discard && KindOf(returnType) == ASTKindTuple) {
                PrintErrorAtNode(module, node,
                                 "The discard operation cannot be used on a function returning a tuple.\n");
                return false;
            }
            node->operation = discard ? OpDiscardWrapper : OpAssertWrapper;
            node->type = SignatureVariant(receiver, firstParameter, ScriptTypeVoid());
            return node->type != nullptr;
        }
        if (is("curry")) {
            if (count == 0) {
                PrintErrorAtNode(module, node, ":curry() needs an argument.\n");
                return false;
            }
            if (count > 1) {
                PrintErrorAtNode(module, node, "You can only curry one argument at a time.\n");
                return false;
            }
            if (!firstParameter) {
                PrintErrorAtNode(module, node, "The function pointer doesn't take any arguments.\n");
                return false;
            }
            ASTNode* argument = arguments->firstChild;
            // Gives an empty initializer its type, as in a normal call.
            argument->expectedType = firstParameter->firstChild;
            if (!Check(module, argument)) return false;
            // The types must be equal. Unlike an argument in a normal call, a curried one is not
            // converted implicitly.
            if (!ASTTypesEqual(firstParameter->firstChild, argument->type)) {
                PrintErrorAtNode(module, argument,
                                 "The curried argument does not match the type of the first argument.\n");
                return false;
            }
            node->operation = OpCurry;
            // Dropping a parameter means starting the list at the second one. A function taking
            // (int, str) and returning bool, curried with 5, becomes one that takes (str) and
            // returns bool; curried again, it has an empty list.
            node->type = SignatureVariant(receiver, firstParameter->next, returnType);
            return node->type != nullptr;
        }
        if (is("async")) {
            if (count != 0) {
                PrintErrorAtNode(module, node, "Incorrect number of arguments for the operation '%.*s'.\n",
                                 (int)name.length, name.text);
                return false;
            }
            // An async call has nowhere to take arguments from or put a result, so both must be
            // gone beforehand. A function with one parameter and an int result gets there through
            // :curry(1):discard():async().
            if (firstParameter) {
                PrintErrorAtNode(module, node,
                                 "The function pointer should take no arguments. Use ':curry(...)' to set them before "
                                 "':async()'.\n");
                return false;
            }
            if (KindOf(returnType) != ASTKindVoid) {
                PrintErrorAtNode(module, node,
                                 "The function pointer should not return anything. Use ':discard()' or ':assert()' "
                                 "before ':async()'.\n");
                return false;
            }
            node->operation = OpAsync;
            // The int that results can be collected in a list and handed to await, which expects a
            // list of ints.
            node->type = intType;
            return true;
        }
    }
    // Reached with 0 for a misspelled name or for one that belongs to another kind, such as slice
    // on a list.
    if (!operation) {
        PrintErrorTypes(module, node, receiver, "This type does not have an operation called '%.*s'.\n",
                        (int)name.length, name.text);
        return false;
    }
    // Refuses a cast target after any operation other than cast, before its children are read as
    // arguments.
    if (arguments->kind != ASTKindArgumentList) {
        PrintErrorAtNode(module, node, "Incorrect number of arguments for the operation '%.*s'.\n", (int)name.length,
                         name.text);
        return false;
    }
    size_t count = 0;
    for (ASTNode* argument = arguments->firstChild; argument; argument = argument->next) count++;
    // This also makes the indexing below valid, since from here on there is exactly one parameter
    // type for each argument.
    if (count != parameters.size()) {
        PrintErrorAtNode(module, node, "Incorrect number of arguments for the operation '%.*s'.\n", (int)name.length,
                         name.text);
        return false;
    }
    size_t index = 0;
    for (ASTNode* argument = arguments->firstChild; argument; argument = argument->next, index++) {
        argument->expectedType = parameters[index];
        if (!Check(module, argument)) return false;
        // Arguments of operations need equal types and are not converted implicitly, so no
        // argument node is replaced and the loop can follow next directly.
        if (!ASTTypesEqual(parameters[index], argument->type)) {
            if (keyMessage)
                PrintErrorTypesPair(module, argument, parameters[index], argument->type, "%s", keyMessage);
            else
                PrintErrorTypesPair(module, argument, parameters[index], argument->type,
                                    index == 0 ? "Incorrect first argument type for the operation '%.*s'.\n"
                                               : "Incorrect second argument type for the operation '%.*s'.\n",
                                    (int)name.length, name.text);
            return false;
        }
    }
    // The code is narrowed to eight bits, so the operation values used above have to fit in 0 to
    // 255.
    node->operation = (uint8_t)operation;
    // Null for operations without a value. Such a node may stand as a statement, and the places
    // that need a value report it.
    node->type = result;
    return true;
}

// The code generator's limit on the fields of a struct it creates.
static const uint32_t kStructFieldLimit = 1000;

// ---- Initializers ----------------------------------------------------------------------

static bool CheckList(ScriptModule* module, ASTNode* node) {
    // The expected type comes from the parent and may be null. It decides the type of an empty
    // initializer and is passed down to the items; otherwise the type is built from the items, and
    // the parent compares the two.
    ASTNode* expected = node->expectedType;
    if (!node->firstChild) {
        if (KindOf(expected) == ASTKindListType) {
            node->type = expected;
            return true;
        }
        if (KindOf(expected) == ASTKindStruct) {
            // An empty initializer looks the same for a list and for a struct. Where a struct is
            // expected, the node is changed in place into a pair initializer with no pairs, so
            // later steps see a struct and not a list.
            node->kind = ASTKindPairInitializer;
            node->type = expected;
            return true;
        }
        PrintErrorAtNode(module, node,
                         "Empty initializers are not allowed in this context. Instead, put 'new T[]' where 'T' is "
                         "the item type.\n");
        return false;
    }
    // Passing the item type down is what lets an inner empty initializer work: where a list of int
    // lists is expected, each inner one is told to be a list of ints.
    ASTNode* itemExpected = KindOf(expected) == ASTKindListType ? expected->firstChild : nullptr;
    ASTNode* itemType = nullptr;
    for (ASTNode* item = node->firstChild; item;) {
        ASTNode* next = item->next;
        item->expectedType = itemExpected;
        if (!Check(module, item)) return false;
        if (!item->type) {
            PrintErrorAtNode(module, item, "This is not an expression.\n");
            return false;
        }
        // The first item sets the type and the later ones are compared with it, so the error falls
        // on the first item that differs.
        if (!itemType) {
            itemType = item->type;
        } else if (!ASTTypesEqual(itemType, item->type)) {
            PrintErrorTypesPair(module, item, itemType, item->type,
                                "The type of this item is different to the ones before it in the list.\n");
            return false;
        }
        item = next;
    }
    ASTNode* listType = ASTNodeCreate(ASTKindListType, node->token);
    // The copy turns a zero literal into int, so an initializer whose first item is a plain 0 is
    // typed as a list of ints.
    ASTNode* copy = TypeCopy(itemType);
    if (!listType || !copy) return false;
    listType->firstChild = copy;
    node->type = listType;
    return true;
}

// The node is a struct initializer when the context expects a struct, and a map initializer
// otherwise. In the first case the keys are field names, in the second they are expressions with
// types of their own.
static bool CheckPairs(ScriptModule* module, ASTNode* node) {
    ASTNode* expected = node->expectedType;
    if (KindOf(expected) == ASTKindStruct) {
        // Such a struct can never be created; refusing it here also keeps the
        // field checks below from growing with the square of a hostile size.
        uint32_t fields = 0;
        for (ASTNode* field = expected->firstChild; field; field = field->next) fields++;
        // A struct with exactly 1000 fields passes and one with 1001 is refused.
        if (fields > kStructFieldLimit) {
            PrintErrorAtNode(module, node, "The struct exceeds the maximum number of fields (%d).\n",
                             (int)kStructFieldLimit);
            return false;
        }
        for (ASTNode* pair = node->firstChild; pair; pair = pair->next) {
            ASTNode* key = pair->firstChild;
            ASTNode* value = key->next;
            // The key is matched by its token and is not passed to Check, since it names a field
            // and would otherwise be looked up as a variable.
            if (key->kind != ASTKindExpressionIdentifier) {
                PrintErrorAtNode(module, key, "Keys in a struct initializer must be identifiers.\n");
                return false;
            }
            ASTNode* field = StructField(expected, key->token);
            if (!field) {
                PrintErrorAtNode(module, key, "The field \"%.*s\" was not found in the structure \"%.*s\".\n",
                                 (int)key->token.length, key->token.text, (int)expected->token.length,
                                 expected->token.text);
                return false;
            }
            // The pairs before this one are known to name different fields of the struct, so there
            // are at most as many of them as there are fields. At the limit of 1000 fields, a full
            // initializer costs 1000 * 999 / 2 = 499,500 comparisons.
            for (ASTNode* earlier = node->firstChild; earlier != pair; earlier = earlier->next) {
                if (ASTTokensSameName(earlier->firstChild->token, key->token)) {
                    PrintErrorAtNode(module, key, "Structure initializer contain the field \"%.*s\" more than once.\n",
                                     (int)key->token.length, key->token.text);
                    return false;
                }
            }
            value->expectedType = field->firstChild;
            if (!Check(module, value)) return false;
            // A field value must have the field's type as it stands; no implicit conversion is
            // tried here.
            if (!ASTTypesEqual(field->firstChild, value->type)) {
                PrintErrorTypesPair(module, value, field->firstChild, value->type,
                                    "The structure initializer value for \"%.*s\" does not match the field's type.\n",
                                    (int)key->token.length, key->token.text);
                return false;
            }
        }
        // Fields that the initializer leaves out are not reported. The struct type is used as it
        // is, without a copy.
        node->type = expected;
        return true;
    }
    ASTNode* valueExpected = KindOf(expected) == ASTKindIntMapType || KindOf(expected) == ASTKindStringMapType
                                 ? expected->firstChild
                                 : nullptr;
    ASTNode* keyType = nullptr;
    ASTNode* valueType = nullptr;
    for (ASTNode* pair = node->firstChild; pair; pair = pair->next) {
        ASTNode* key = pair->firstChild;
        ASTNode* value = key->next;
        if (!Check(module, key)) return false;
        value->expectedType = valueExpected;
        if (!Check(module, value)) return false;
        // An unset keyType marks the first pair, which fixes both types. Its key has to be an int
        // or a string, and later keys are held to the same rule by being compared with it.
        if (!keyType) {
            uint8_t kind = KindOf(key->type);
            if (kind != ASTKindInt && kind != ASTKindStr) {
                PrintErrorAtNode(module, key, "The keys in the map initializer must be either integers or strings.\n");
                return false;
            }
            if (!value->type) {
                PrintErrorAtNode(module, value, "This is not an expression.\n");
                return false;
            }
            // The key type is made concrete at once because its kind selects the kind of map
            // below, and a zero literal would match neither int nor string there.
            keyType = Concrete(key->type);
            valueType = value->type;
            continue;
        }
        if (!ASTTypesEqual(keyType, key->type)) {
            PrintErrorTypesPair(module, key, keyType, key->type,
                                "The type of this key is different to the ones before it in the initializer.\n");
            return false;
        }
        if (!ASTTypesEqual(valueType, value->type)) {
            PrintErrorTypesPair(module, value, valueType, value->type,
                                "The type of this value is different to the ones before it in the initializer.\n");
            return false;
        }
    }
    // This relies on at least one pair having been seen, as keyType is null otherwise. It is
    // either int or string by now, so anything that is not a string makes an int map.
    ASTNode* mapType =
        ASTNodeCreate(keyType->kind == ASTKindStr ? ASTKindStringMapType : ASTKindIntMapType, node->token);
    ASTNode* copy = TypeCopy(valueType);
    if (!mapType || !copy) return false;
    mapType->firstChild = copy;
    node->type = mapType;
    return true;
}

// Flattens a comma list (the target of a tuple assignment) and types it.
static bool CheckCommaList(ScriptModule* module, ASTNode* node) {
    std::vector<ASTNode*> items;
    // A comma list holds one item and the rest: a, b, c is stored as (a, (b, c)). The loop
    // collects a and b and stops at c, the first node that is not a comma list, which is added
    // afterwards.
    ASTNode* at = node;
    while (at->kind == ASTKindCommaList) {
        items.push_back(at->firstChild);
        at = at->firstChild->next;
    }
    items.push_back(at);
    // The node's children are dropped and then added again as one flat row. The items were
    // collected first because this cuts the links used to reach them.
    node->firstChild = nullptr;
    node->lastChild = nullptr;
    ASTNode* tuple = ASTNodeCreate(ASTKindTuple, node->token);
    if (!tuple) return false;
    for (ASTNode* item : items) {
        // In the nested form an item's next link led to the inner comma list. It is cleared so
        // that the old structure does not trail behind the item when it is added.
        item->next = nullptr;
        item->parent = node;
        ASTAppendChild(node, item);
    }
    for (ASTNode* item : items) {
        if (!Check(module, item)) return false;
        ASTNode* copy = TypeCopy(item->type);
        if (!item->type) {
            PrintErrorAtNode(module, item, "This is not an expression.\n");
            return false;
        }
        if (!copy) return false;
        ASTAppendChild(tuple, copy);
    }
    // The tuple of the target types becomes the expected type of the assigned value, so the
    // assignment is checked as one comparison between tuples.
    node->type = tuple;
    return true;
}

// ---- Statements ----------------------------------------------------------------------------

static const char kAssignMessage[] = "The type of the variable being assigned does not match the expression.\n";
// Shared by the three forms of return that carry a value: return, return with several values, and
// reterr.
static const char kVoidReturnMessage[] =
    "The function does not return a value ('void'), but the return statement has a return value.\n";

// The function's first child is its signature. Outside a function the result is null, which KindOf
// accepts.
static ASTNode* FunctionReturnType(ASTNode* node) {
    ASTNode* function = EnclosingFunction(node);
    return function ? ASTSignatureReturnType(function->firstChild) : nullptr;
}

// An if and an assert also take an error value as their condition. The loops pass false and take
// nothing but a bool.
static bool CheckCondition(ScriptModule* module, ASTNode* condition, bool errorAllowed, const char* message) {
    if (!Check(module, condition)) return false;
    uint8_t kind = KindOf(condition->type);
    if (kind == ASTKindBool || (errorAllowed && kind == ASTKindErr)) return true;
    PrintErrorTypes(module, condition, condition->type, "%s", message);
    return false;
}

static bool CheckStatement(ScriptModule* module, ASTNode* node) {
    switch (node->kind) {
        case ASTKindVariable: {
            // Struct fields are variable nodes too, but they only declare a type.
            if (node->parent && node->parent->kind == ASTKindStruct) return true;
            ASTNode* type = node->firstChild;
            ASTNode* value = type->next;
            if (!value) return true;
            // The declared type has to reach the value before it is checked, because an empty
            // initializer depends on it. AssignLike may then put a conversion node in the value's
            // place.
            value->expectedType = type;
            if (!Check(module, value)) return false;
            return AssignLike(module, node, type, value, kAssignMessage);
        }
        case ASTKindDeclarationGroupValue: {
            ASTNode* value = node->firstChild;
            int declarations = 0;
            // The value is the last child and the declarations come before it. With two
            // declarations and a call there are three children, and the loop ends on the call with
            // a count of 2.
            while (value->next) {
                value = value->next;
                declarations++;
            }
            if (!Check(module, value)) return false;
            if (KindOf(value->type) != ASTKindTuple) {
                PrintErrorAtNode(
                    module, node,
                    "You can only use '=' in the declaration group with a function that returns a tuple.\n");
                return false;
            }
            int items = 0;
            for (ASTNode* item = value->type->firstChild; item; item = item->next) items++;
            if (items != declarations) {
                PrintErrorAtNode(module, node,
                                 "The number of declarations in the group does not match the number of values in the "
                                 "tuple.\n");
                return false;
            }
            ASTNode* item = value->type->firstChild;
            int number = 1;
            // The counts are equal, so item has a node for each declaration. The types must be
            // equal, with no conversion of single tuple items.
            for (ASTNode* declaration = node->firstChild; declaration != value;
                 declaration = declaration->next, item = item->next, number++) {
                if (!ASTTypesEqual(declaration->firstChild, item)) {
                    PrintErrorTypesPair(module, declaration, declaration->firstChild, item,
                                        "The type of value %d in the tuple does not match the declaration type.\n",
                                        number);
                    return false;
                }
            }
            return true;
        }
        case ASTKindEquals: {
            // The target is checked before the value, so its type can serve as the value's
            // expected type.
            ASTNode* target = node->firstChild;
            ASTNode* value = target->next;
            // Handled here and not through Check, which refuses a comma list wherever else it
            // turns up.
            if (target->kind == ASTKindCommaList) {
                if (!CheckCommaList(module, target)) return false;
            } else if (!Check(module, target)) {
                return false;
            }
            value->expectedType = target->type;
            if (!Check(module, value)) return false;
            return AssignLike(module, node, target->type, value, kAssignMessage);
        }
        case ASTKindIf: {
            ASTNode* condition = node->firstChild;
            if (!CheckCondition(module, condition, true,
                                "The expression used for the condition must evaluate to a boolean or error value.\n"))
                return false;
            // The rest is the block for the true case and, if there is one, the else part.
            for (ASTNode* part = condition->next; part; part = part->next)
                if (!Check(module, part)) return false;
            return true;
        }
        case ASTKindIfDeclaration: {
            ASTNode* declaration = node->firstChild;
            ASTNode* value = declaration->next;
            // The children are the declaration, the error value, the block and an optional else
            // part. The declared variable stands for what the error carries, so its type is
            // compared with the error's inner type and not with the error type itself.
            if (!Check(module, value)) return false;
            if (KindOf(value->type) != ASTKindErr) {
                PrintErrorTypes(module, value, value->type,
                                "The expression used for the condition must evaluate to a error type.\n");
                return false;
            }
            if (!ASTTypesEqual(declaration->firstChild, value->type->firstChild)) {
                PrintErrorTypesPair(module, declaration, declaration->firstChild, value->type->firstChild,
                                    "The variable declaration type must match the error value.\n");
                return false;
            }
            for (ASTNode* part = value->next; part; part = part->next)
                if (!Check(module, part)) return false;
            return true;
        }
        case ASTKindWhile: {
            ASTNode* condition = node->firstChild;
            if (!CheckCondition(module, condition, false,
                                "The expression used for the condition must evaluate to a boolean.\n"))
                return false;
            return Check(module, condition->next);
        }
        case ASTKindFor: {
            ASTNode* initial = node->firstChild;
            ASTNode* condition = initial->next;
            if (!Check(module, initial)) return false;
            if (!CheckCondition(module, condition, false,
                                "The expression used for the condition must evaluate to a boolean.\n"))
                return false;
            // Both parts after the condition are checked only once the start and the condition
            // have passed.
            return Check(module, condition->next) && Check(module, condition->next->next);
        }
        case ASTKindForIn: {
            ASTNode* declaration = node->firstChild;
            ASTNode* collection = declaration->next;
            if (!Check(module, collection)) return false;
            uint8_t kind = KindOf(collection->type);
            if (kind == ASTKindListType) {
                if (!ASTTypesEqual(declaration->firstChild, collection->type->firstChild)) {
                    PrintErrorTypesPair(
                        module, declaration, declaration->firstChild, collection->type->firstChild,
                        "The variable on the left of 'in' must match the type of the items in the list on "
                        "the right.\n");
                    return false;
                }
            } else if (kind == ASTKindStr) {
                // Going over a string yields strings, so the loop variable has to be a str.
                if (KindOf(declaration->firstChild) != ASTKindStr) {
                    PrintErrorTypes(module, declaration, declaration->firstChild,
                                    "The variable on the left of 'in' must be a 'str' when iterating over a string.\n");
                    return false;
                }
            } else {
                PrintErrorTypes(module, collection, collection->type,
                                "The expression on the right of 'in' must be a list or string.\n");
                return false;
            }
            ASTScope* scope = node->scope;
            // The two scope entries right after the loop variable belong to the loop: the first
            // gets the collection's type and the second an int. Writing the bound as i + 2 < count
            // ensures that both exist and avoids the unsigned wrap that count - 2 would have for a
            // scope with fewer than two entries.
            for (uint64_t i = 0; scope && i + 2 < scope->count; i++) {
                if (scope->entries[i] == declaration) {
                    scope->entries[i + 1]->type = collection->type;
                    scope->entries[i + 2]->type = ScriptTypeInt();
                    break;
                }
            }
            return Check(module, collection->next);
        }
        case ASTKindReturn: {
            ASTNode* returnType = FunctionReturnType(node);
            ASTNode* value = node->firstChild;
            // A return without a value is accepted just when the function returns void; the test
            // after this one covers the opposite mismatch.
            if (!value) {
                if (KindOf(returnType) != ASTKindVoid) {
                    PrintErrorAtNode(module, node,
                                     "The function returns a value, but the return statement does not specify a return "
                                     "value.\n");
                    return false;
                }
                return true;
            }
            if (KindOf(returnType) == ASTKindVoid) {
                PrintErrorAtNode(module, node, kVoidReturnMessage);
                return false;
            }
            value->expectedType = returnType;
            if (!Check(module, value)) return false;
            return AssignLike(module, node, returnType, value,
                              "The type of the expression does not match the return type of the function.\n");
        }
        case ASTKindReturnTuple: {
            ASTNode* returnType = FunctionReturnType(node);
            if (KindOf(returnType) == ASTKindVoid) {
                PrintErrorAtNode(module, node, kVoidReturnMessage);
                return false;
            }
            ASTNode* tuple = ASTNodeCreate(ASTKindTuple, node->token);
            if (!tuple) return false;
            // Each value gets the expected type at its own position. When the declared type is no
            // tuple, or has fewer items than there are values, item is null and the remaining
            // values are checked without a hint; the comparison at the end then reports the
            // mismatch.
            ASTNode* item = KindOf(returnType) == ASTKindTuple ? returnType->firstChild : nullptr;
            for (ASTNode* value = node->firstChild; value; value = value->next) {
                value->expectedType = item;
                if (!Check(module, value)) return false;
                // A value without a type goes in as void, so the tuple keeps one entry per value
                // and the error can show it in its position.
                ASTNode* copy = value->type ? TypeCopy(value->type) : ASTNodeCopy(ScriptTypeVoid());
                if (!copy) return false;
                ASTAppendChild(tuple, copy);
                if (item) item = item->next;
            }
            // One comparison covers both the number of values and their types. Single values are
            // not converted implicitly here.
            if (!ASTTypesEqual(returnType, tuple)) {
                PrintErrorTypesPair(
                    module, node, returnType, tuple,
                    "The type of the expression does not match the declared return type of the function.\n");
                return false;
            }
            return true;
        }
        case ASTKindReterr: {
            ASTNode* returnType = FunctionReturnType(node);
            if (KindOf(returnType) == ASTKindVoid) {
                PrintErrorAtNode(module, node, kVoidReturnMessage);
                return false;
            }
            if (KindOf(returnType) != ASTKindErr) {
                PrintErrorAtNode(module, node, "'reterr' can only be used in functions that return an error value.\n");
                return false;
            }
            ASTNode* value = node->firstChild;
            if (!Check(module, value)) return false;
            // Only the kinds are compared. The error passed on may carry a different type from the
            // one the function returns, for example a str where the function's error carries an
            // int.
            if (KindOf(value->type) != ASTKindErr) {
                PrintErrorTypes(module, value, value->type, "The expression must be an error value.\n");
                return false;
            }
            return true;
        }
        case ASTKindAssert:
            return CheckCondition(module, node->firstChild, true,
                                  "The asserted expression must evaluate to a boolean or error value.\n");
        case ASTKindIntTypeConstant: {
            ASTNode* value = node->firstChild;
            if (!Check(module, value)) return false;
            // Tested after the check, so a faulty expression reports its own error before the
            // question of being constant comes up.
            if (!ASTIsConstantInteger(value)) {
                PrintErrorAtNode(module, node, "The expression is not a constant integer.\n");
                return false;
            }
            // The constant takes the inttype that contains it as its type, in agreement with what
            // CheckIdentifier gives for its uses.
            node->type = node->parent && node->parent->kind == ASTKindIntType ? node->parent : node->type;
            return true;
        }
        default: return true;
    }
}

// Types one node and what lies below it. A false result means an error has stopped the check, and
// each caller passes it straight up, so nodes after that point may still be without a type.
static bool Check(ScriptModule* module, ASTNode* node) {
    // Comes before the switch, as chains must be walked by CheckLink. That is why the switch has
    // no cases for the binary operators.
    if (ASTIsChainLink(node)) return CheckLink(module, node);
    switch (node->kind) {
        case ASTKindModuleRoot:
        case ASTKindFunctionBody:
        case ASTKindBlock:
        case ASTKindDeclarationGroup:
            if (node->kind == ASTKindDeclarationGroup) return true;
            return CheckChildren(module, node);
        case ASTKindFunction: {
            // The first child is the signature, which needs no check. A function without a body,
            // having only a declaration, passes.
            ASTNode* body = node->firstChild->next;
            return !body || Check(module, body);
        }
        case ASTKindIntType:
            // Children that are not constants are skipped.
            for (ASTNode* child = node->firstChild; child; child = child->next)
                if (child->kind == ASTKindIntTypeConstant && !Check(module, child)) return false;
            return true;
        case ASTKindImport:
        case ASTKindFunctype:
        case ASTKindStruct:
        case ASTKindHandleType:
        case ASTKindInline:
        case ASTKindImportPath:
        case ASTKindBreak:
        case ASTKindContinue:
        case ASTKindWrapSuccess:
        case ASTKindBoxAny: return true;
        case ASTKindStringLiteral: node->type = ScriptTypeStr(); return true;
        // These two nodes act as their own type. KindOf and Concrete read the zero literal as int
        // where that matters, and BinaryType lets the other operand decide.
        case ASTKindZeroLiteral:
        case ASTKindNull: node->type = node; return true;
        case ASTKindTrue:
        case ASTKindFalse: node->type = ScriptTypeBool(); return true;
        case ASTKindSuccess: node->type = ScriptTypeErrVoid(); return true;
        case ASTKindNumberLiteral: return CheckNumber(module, node);
        case ASTKindExpressionIdentifier: return CheckIdentifier(module, node);
        case ASTKindNegate:
        case ASTKindBitNot:
        case ASTKindLogicalNot: return CheckUnary(module, node);
        case ASTKindConditional: return CheckConditional(module, node);
        case ASTKindIndex: return CheckIndex(module, node);
        case ASTKindDot: return CheckField(module, node);
        case ASTKindCall: return CheckCall(module, node);
        case ASTKindColon: return CheckOperation(module, node);
        case ASTKindNew: return CheckNew(module, node);
        case ASTKindAwait:
            if (!CheckChildren(module, node)) return false;
            // Equality alone could also hold for a type that merely counts as equal, such as null,
            // so the kind must be a list as well.
            if (!ASTTypesEqual(node->firstChild->type, ScriptTypeIntList()) ||
                KindOf(node->firstChild->type) != ASTKindListType) {
                PrintErrorAtNode(module, node, "Expected a list of task IDs to wait on.\n");
                return false;
            }
            node->type = ScriptTypeInt();
            return true;
        case ASTKindListInitializer: return CheckList(module, node);
        case ASTKindPairInitializer: return CheckPairs(module, node);
        case ASTKindCommaList:
            PrintErrorAtNode(module, node,
                             "A comma separated list of expressions can only be used to assign a tuple return value to "
                             "variables.\n");
            return false;
        case ASTKindVariable:
        case ASTKindDeclarationGroupValue:
        case ASTKindEquals:
        case ASTKindIf:
        case ASTKindIfDeclaration:
        case ASTKindWhile:
        case ASTKindFor:
        case ASTKindForIn:
        case ASTKindReturn:
        case ASTKindReturnTuple:
        case ASTKindReterr:
        case ASTKindAssert:
        case ASTKindIntTypeConstant: return CheckStatement(module, node);
        // A kind without a case is written to the diagnostics by number and does not fail the
        // check. The buffer is large enough: 12 characters of text, at most 11 for the int, a
        // newline and the closing null make 25 of 32.
        default: {
            char text[32];
            int length = snprintf(text, sizeof text, "ASTSetTypes %d\n", node->kind);
            ScriptDiagnosticsWrite(text, (size_t)length);
            return true;
        }
    }
}

// The field indexes hold node addresses and views into token text, which are meaningful only for
// the tree being checked. Clearing them before the check drops leftovers, and clearing them
// afterwards keeps them from outliving that tree and matching a new node at the same address.
bool ASTSetTypes(ScriptModule* module, ASTNode* node) {
    gScriptCompiler.fieldIndexes.clear();
    bool ok = Check(module, node);
    gScriptCompiler.fieldIndexes.clear();
    return ok;
}

// ---- Return paths ------------------------------------------------------------------------

bool ASTBlockHasNoBreak(const ASTNode* body) {
    for (const ASTNode* child = body->firstChild; child; child = child->next) {
        if (child->kind == ASTKindBreak) return false;
        if (ASTIsChainLink(child)) continue; // expressions hold no statements
        // A break inside an inner loop leaves that loop and not the one being asked about, so
        // inner loops are not searched. A break inside an if is found, because other nodes are
        // searched to their full depth.
        if (child->kind == ASTKindWhile || child->kind == ASTKindFor || child->kind == ASTKindForIn) continue;
        if (!ASTBlockHasNoBreak(child)) return false;
    }
    return true;
}

// Only the last statement of a block decides. The function calls itself for the first branch of an
// if, while inner blocks and else parts continue in the loop, so deep nesting in else parts does
// not deepen the call stack.
static bool BlockEndsInReturn(ScriptModule* module, const ASTNode* block) {
    while (true) {
        const ASTNode* last = block->firstChild;
        while (last && last->next) last = last->next;
        // An empty block has no last statement and cannot return.
        if (!last) {
            PrintErrorAtNode(module, block, "This block needs to end with a return statement.\n");
            return false;
        }
        switch (last->kind) {
            case ASTKindReturn:
            case ASTKindReturnTuple: return true;
            // An assert on the literal false cannot be passed, so the end of the block is not
            // reached. Any other condition does not count, even one that would turn out false.
            case ASTKindAssert:
                if (last->firstChild->kind == ASTKindFalse) return true;
                break;
            // Only the literal true counts as an endless loop, and only if no break leaves it. For
            // while (true) with a break inside an if, the block still needs a return after the
            // loop.
            case ASTKindWhile:
                if (last->firstChild->kind == ASTKindTrue && ASTBlockHasNoBreak(last->firstChild->next)) return true;
                break;
            case ASTKindBlock: block = last; continue;
            case ASTKindIf:
            case ASTKindIfDeclaration: {
                // An if has its condition at 0 and the block at 1. An if with a declaration has
                // the declaration at 0, the value at 1 and the block at 2. The else part, if
                // present, comes next.
                const ASTNode* then = ASTChild(last, last->kind == ASTKindIf ? 1 : 2);
                const ASTNode* otherwise = then->next;
                // Without an else part the code can run past the if, so this fails even if the
                // first branch returns.
                if (!otherwise) {
                    PrintErrorAtNode(
                        module, last,
                        "This function returns a value, so this if statement needs an else block which ends "
                        "with a return statement.\n");
                    return false;
                }
                if (!BlockEndsInReturn(module, then)) return false;
                // Both branches have to end in a return; the else part takes over as the block to
                // examine in the next round.
                block = otherwise;
                continue;
            }
            default: break;
        }
        PrintErrorAtNode(module, block, "This block needs to end with a return statement.\n");
        return false;
    }
}

// Looks at the functions directly under the root and stops at the first that fails. Functions
// without a body and those returning void have nothing to prove. The test goes by node kinds and
// the declared return type, not by the types of expressions.
bool ASTCheckForReturnStatements(ScriptModule* module, ASTNode* root) {
    for (ASTNode* declaration = root->firstChild; declaration; declaration = declaration->next) {
        if (declaration->kind != ASTKindFunction) continue;
        ASTNode* body = declaration->firstChild->next;
        if (!body) continue;
        if (KindOf(ASTSignatureReturnType(declaration->firstChild)) == ASTKindVoid) continue;
        // The function body node holds the block of statements as its first child.
        if (!BlockEndsInReturn(module, body->firstChild)) return false;
    }
    return true;
}
