// Module driver. Sections: module records and the driver; scopes; imports;
// type-name resolution.
#include "script/ScriptModule.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/ScriptBaseModule.h"
#include "script/ScriptChecker.h"
#include "script/ScriptDiagnostics.h"
#include "script/ScriptNode.h"
#include "script/ScriptParser.h"
#include "script/ScriptTokenizer.h"
#include "script/ScriptTypes.h"

// Takes a module from source text to registered code: it parses the declarations into a tree,
// builds scopes, replaces type names by copies of their declarations, runs the checks and hands
// functions to the code hooks. Scope building sets the parent and scope links that later name
// lookups climb, so it must come first. It also loads the base library, through an import node
// placed ahead of the program's own declarations. The passes share gScriptCompiler, which holds
// the arena, the scope list, the hooks, the compiled modules and the cached base library. Failures
// travel back as false or null.
static const char kBaseModuleName[] = "__base_module__";

// ---- Module records and the driver ---------------------------------------------------

ScriptModule* ScriptModuleCreate(const char* name, const char* source, uint64_t length, bool isBaseModule) {
    // The name and source are kept as pointers, so both must outlive the module. Links such as
    // next and importedBy are not set here, so the arena has to hand out zeroed memory.
    ScriptModule* module = (ScriptModule*)ScriptArenaAllocate(sizeof(ScriptModule));
    if (!module) return nullptr;
    module->name = name;
    module->source = source;
    module->length = length;
    module->isBaseModule = isBaseModule;
    return module;
}

// Indices 0 and 1 belong to the two built-ins, which therefore win over a host function of the
// same name. Host functions follow: externalNames[3] gives 5.
int ScriptExternalFunctionFind(const ScriptToken& name) {
    if (ASTTokenIs(name, "Log")) return 0;
    if (ASTTokenIs(name, "RandomInt")) return 1;
    for (uint64_t i = 0; i < gScriptCompiler.externalCount; i++) {
        const char* host = gScriptCompiler.externalNames[i];
        // A null name is skipped but still takes up its index, so the numbers of later host
        // functions do not shift.
        if (host && ASTTokenIs(name, host)) return (int)(i + 2);
    }
    return -1;
}

static ScriptToken MakeToken(ScriptModule* module, const char* text, uint8_t kind) {
    ScriptToken token{};
    token.module = module;
    token.text = text;
    token.length = strlen(text);
    token.line = 1;
    token.kind = kind;
    return token;
}

// Peeking leaves the token in place. The four keyword cases consume their keyword before calling a
// parser, while the default case leaves the first token for ParseFunctionOrGlobal to read.
static bool ParseModule(ScriptTokenizer* state, ScriptModule* module, ASTNode* root) {
    while (true) {
        ScriptToken token = TokenPeek(state);
        // The error flag is tested before the kind, so a token from a failed read is not acted on.
        if (state->error) return false;
        if (token.kind == ASTKindEndOfInput) return true;
        ASTNode* declaration;
        switch (token.kind) {
            case ASTKindFunctype:
                TokenNext(state);
                declaration = ParseFunctionOrGlobal(state, false, false);
                break;
            case ASTKindStruct:
                TokenNext(state);
                declaration = ParseStruct(state, token);
                break;
            case ASTKindIntType:
                TokenNext(state);
                declaration = ParseIntType(state, token);
                break;
            case ASTKindHandleType:
                TokenNext(state);
                declaration = ParseHandleType(state, token);
                break;
            default: declaration = ParseFunctionOrGlobal(state, true, true); break;
        }
        if (!declaration) return false;
        ASTAppendChild(root, declaration);
    }
}

// After the checks: the run's global slots and code, the external bindings,
// and the module's place in the compiled list.
static bool ModuleGenerate(ScriptModule* module) {
    // A hook that is not set is skipped, which lets the base library be compiled into the cache
    // without writing to a run. Globals are handled before functions.
    ScriptCompilerState* compiler = &gScriptCompiler;
    if (compiler->hooks.moduleGlobals && !compiler->hooks.moduleGlobals(compiler->hooks.user, module)) return false;
    for (ASTNode* declaration = module->root->firstChild; declaration; declaration = declaration->next) {
        if (declaration->kind != ASTKindFunction) continue;
        if (declaration->external) {
            // The binding is by name and is redone on each call, because a kept base library may
            // meet another list of host functions. It is stored before the function hook gets the
            // declaration.
            int index = ScriptExternalFunctionFind(declaration->token);
            if (index < 0) {
                PrintErrorAtNode(module, declaration, "No such external function '%.*s'.\n",
                                 (int)declaration->token.length, declaration->token.text);
                return false;
            }
            declaration->externalIndex = index;
        }
        if (compiler->hooks.function && !compiler->hooks.function(compiler->hooks.user, module, declaration))
            return false;
    }
    // Appending at the tail puts an imported module before its importer, since the import is
    // finished during the importer's scope building. The module's own next must be null here, or
    // stale links would join the list.
    ScriptModule** tail = &compiler->modules;
    while (*tail) tail = &(*tail)->next;
    *tail = module;
    return true;
}

bool ScriptModuleCompile(ScriptTokenizer* state, ScriptModule* module) {
    ScriptCompilerState* compiler = &gScriptCompiler;
    ASTNode* root = ASTNodeCreate(ASTKindModuleRoot, MakeToken(module, "", ASTKindModuleRoot));
    if (!root) return false;
    // The base library does not import itself. For other modules the import becomes the root's
    // first child, so library names are in scope before the program's declarations and a clash is
    // reported at the program's declaration.
    if (!module->isBaseModule) {
        ASTNode* import = ASTNodeCreate(ASTKindImport, MakeToken(module, "#inline", ASTKindInline));
        ASTNode* path = ASTNodeCreate(ASTKindImportPath, MakeToken(module, kBaseModuleName, ASTKindStringLiteral));
        if (!import || !path) return false;
        ASTAppendChild(import, path);
        ASTAppendChild(root, import);
    }
    bool parsed = ParseModule(state, module, root);
    // The prologue hook runs before the parse result is tested, so it is called for a module that
    // failed to parse as well.
    if (compiler->hooks.modulePrologue && !compiler->hooks.modulePrologue(compiler->hooks.user, module)) return false;
    if (!parsed) return false;
    // The order matters: type names are found through the scopes, and the type pass works on the
    // resolved tree.
    if (!ASTSetScopes(module, root, nullptr)) return false;
    if (!ASTLookupTypeIdentifiers(module, root)) return false;
    if (!ASTSetTypes(module, root)) return false;
    if (!ASTCheckForReturnStatements(module, root)) return false;
    // The root is published once the checks have passed; ModuleGenerate and ImportAliases both
    // start from it.
    module->root = root;
    return ModuleGenerate(module);
}

// ---- Scopes ----------------------------------------------------------------------------

static ASTScope* ScopeCreate(bool moduleLevel, ASTScope* parent) {
    ASTScope* scope = (ASTScope*)ScriptArenaAllocate(sizeof(ASTScope));
    if (!scope) return nullptr;
    scope->moduleLevel = moduleLevel;
    scope->parent = parent;
    // The list of allocated scopes lets ASTFreeScopes reach the entry arrays and indexes, which
    // come from malloc and not from the arena. The unset fields, such as count and entries, must
    // start as zero.
    scope->nextAllocated = gScriptCompiler.scopes;
    gScriptCompiler.scopes = scope;
    return scope;
}

// Scopes with more entries than this keep a hash index, so that modules with
// very many declarations compile in linear time.
constexpr uint64_t kScopeIndexThreshold = 16;

// Names with equal bytes must hash alike, as ScopeSearch relies on it. The cast to uint8_t keeps
// bytes of 0x80 and up from being sign-extended where char is signed.
static uint64_t NameHash(const ScriptToken& name) {
    uint64_t hash = 1469598103934665603ull;
    for (uint64_t i = 0; i < name.length; i++) hash = (hash ^ (uint8_t)name.text[i]) * 1099511628211ull;
    return hash;
}

static ASTNode* ScopeSearch(const ASTScope* scope, const ScriptToken& name) {
    // A slot holds the entry's position plus 1, so 0 can mean empty. The low load guarantees an
    // empty slot, which ends the probe for an absent name.
    if (scope->index) {
        uint64_t mask = scope->indexCapacity - 1;
        for (uint64_t at = NameHash(name) & mask;; at = (at + 1) & mask) {
            uint32_t slot = scope->index[at];
            if (!slot) return nullptr;
            ASTNode* entry = scope->entries[slot - 1];
            if (ASTTokensSameName(entry->token, name)) return entry;
        }
    }
    for (uint64_t i = 0; i < scope->count; i++) {
        ASTNode* entry = scope->entries[i];
        // Hidden slots have an empty name and must not match a lookup; the index leaves them out
        // for the same reason.
        if (entry->kind != ASTKindHiddenSlot && ASTTokensSameName(entry->token, name)) return entry;
    }
    return nullptr;
}

// The index must already have room: ScopeAddEntry rebuilds it first when the entry array has
// outgrown it.
static void ScopeIndexInsert(ASTScope* scope, uint64_t entryIndex) {
    ASTNode* entry = scope->entries[entryIndex];
    if (entry->kind == ASTKindHiddenSlot) return;
    uint64_t mask = scope->indexCapacity - 1;
    uint64_t at = NameHash(entry->token) & mask;
    while (scope->index[at]) {
        // Keep the first declaration of a name.
        if (ASTTokensSameName(scope->entries[scope->index[at] - 1]->token, entry->token)) return;
        at = (at + 1) & mask;
    }
    scope->index[at] = (uint32_t)(entryIndex + 1);
}

// Rebuilds the index at four times the entry capacity (load at most 1/4).
static bool ScopeIndexRebuild(ASTScope* scope) {
    // Starting at 64 and doubling keeps the size a power of two, as the masks need. An entry
    // capacity of 32 gives 128 slots.
    uint64_t capacity = 64;
    while (capacity < scope->capacity * 4) capacity *= 2;
    uint32_t* index = (uint32_t*)calloc(capacity, sizeof(uint32_t));
    if (!index) {
        PrintOutOfMemory();
        return false;
    }
    // Counted when the first index is made; a rebuild replaces one allocation by another, so the
    // count stays put.
    if (!scope->index) gScriptCompiler.liveAllocations++;
    free(scope->index);
    scope->index = index;
    scope->indexCapacity = capacity;
    // Re-adding in declaration order includes the entry that triggered the rebuild, so the caller
    // must not insert it again.
    for (uint64_t i = 0; i < scope->count; i++) ScopeIndexInsert(scope, i);
    return true;
}

// Returns the nearest match, or null. It sees what has been declared so far, so the same lookup
// can give another answer during scope building than after it.
ASTNode* ScopeFind(const ASTNode* from, const ScriptToken& name) {
    // Through the scopes, not the nodes: a name deep inside a long chain is
    // found without walking up the chain.
    while (from && !from->scope) from = from->parent;
    for (const ASTScope* scope = from ? from->scope : nullptr; scope; scope = scope->parent)
        if (ASTNode* entry = ScopeSearch(scope, name)) return entry;
    return nullptr;
}

bool ScopeAddEntry(ScriptModule* module, ASTScope* scope, ASTNode* node) {
    // An inline import takes no name of its own; ImportAliases adds the names it brings in.
    if (node->kind == ASTKindImport && node->token.kind == ASTKindInline) return true;
    node->scope = scope;
    if (node->kind != ASTKindHiddenSlot) {
        const ASTScope* last = nullptr;
        // Climbs through the enclosing scopes, so a variable in an inner block cannot reuse the
        // name of one in the block around it. The module scope is skipped unless the node is being
        // added to it, so a local may share a global's name.
        for (const ASTNode* at = node; at; at = at->parent) {
            // Neighbouring nodes on the way up often share a scope; remembering the last one
            // avoids searching it again.
            if (!at->scope || at->scope == last) continue;
            last = at->scope;
            if (at->scope->moduleLevel && at->scope != scope) continue;
            ASTNode* existing = ScopeSearch(at->scope, node->token);
            if (!existing) continue;
            const char* second = "";
            // Declared outside the branch because second may point into it until the message is
            // printed.
            std::string imported;
            if (existing->kind == ASTKindInline) {
                if (existing->module && existing->module->isBaseModule) {
                    second = "It was declared in base library module.\n";
                } else {
                    imported = "It was imported inline from the module '";
                    imported += existing->module ? existing->module->name : "";
                    imported += "'.\n";
                    second = imported.c_str();
                }
            }
            PrintErrorAtNode(module, node, "The identifier '%.*s' was already used in this scope.\n%s",
                             (int)node->token.length, node->token.text, second);
            return false;
        }
    }
    if (scope->count == scope->capacity) {
        uint64_t capacity = scope->capacity ? scope->capacity * 2 : 4;
        // The result goes into a separate pointer, so on failure the scope still owns the old
        // array and ASTFreeScopes can free it.
        ASTNode** entries = (ASTNode**)realloc(scope->entries, capacity * sizeof(ASTNode*));
        if (!entries) {
            PrintOutOfMemory();
            return false;
        }
        if (!scope->entries) gScriptCompiler.liveAllocations++;
        scope->entries = entries;
        scope->capacity = capacity;
    }
    scope->entries[scope->count++] = node;
    if (scope->count > kScopeIndexThreshold) {
        // The 17th entry finds a capacity of 32 and builds an index of 128. The 33rd raises the
        // capacity to 64, which needs 256, so the index is rebuilt; entries in between are added
        // singly.
        if (!scope->index || scope->indexCapacity < scope->capacity * 4) {
            if (!ScopeIndexRebuild(scope)) return false;
        } else {
            ScopeIndexInsert(scope, scope->count - 1);
        }
    }
    // Slots are numbered per scope in the order of declaration. Kinds without a slot use up no
    // number, a rule that ImportAliases counts by too.
    if (ASTKindHasSlot(node->kind)) node->slotIndex = (uint32_t)scope->slotCount++;
    // The first child of a declaration is taken as its type. An alias has no such child and keeps
    // the type ImportAliases gave it.
    if (node->kind != ASTKindInline) node->type = node->firstChild;
    return true;
}

ASTNode* ScopeLookup(ScriptModule* module, ASTNode* name) {
    ASTNode* entry = ScopeFind(name, name->token);
    if (!entry) {
        PrintErrorAtNode(module, name, "Could not find identifier '%.*s' inside its scope.\n", (int)name->token.length,
                         name->token.text);
        return nullptr;
    }
    // The mark means that no local of this name existed when scope building reached the use. If a
    // local is found now, it was declared later, even if a global of that name was visible then.
    // Globals may be used ahead of their declaration.
    if (name->unresolved && !entry->scope->moduleLevel) {
        PrintErrorAtNode(module, name, "The identifier '%.*s' is used before it is declared in this scope.\n",
                         (int)name->token.length, name->token.text);
        return nullptr;
    }
    return entry;
}

// ---- Imports -----------------------------------------------------------------------------

// The base library's tree, scopes and checked types depend only on the compile
// options, so they are built once and kept between compiles in their own arena.
// Each compile still replays the parts that write into the run (code, global
// slots, external bindings), so a run sees exactly what a fresh compile gives.
// A compile with an arena limit bypasses the cache: its exhaustion point must
// stay where the whole program's allocations put it.
void ScriptBaseCacheRelease() {
    // Works on an empty cache too: with null scopes and null blocks both loops do nothing.
    ScriptCompilerState* compiler = &gScriptCompiler;
    ScriptBaseModuleCache* cache = &compiler->baseCache;
    ASTScope* scopes = compiler->scopes;
    uint64_t live = compiler->liveAllocations;
    // ASTFreeScopes works on the compiler's list, so the cache's list is swapped in for the call.
    // It must run before the blocks are freed, because the scope records lie in them.
    compiler->scopes = cache->scopes;
    ASTFreeScopes();
    compiler->scopes = scopes;
    // The cached allocations were not part of the run's count, so the decrements made while
    // freeing them are undone.
    compiler->liveAllocations = live;
    // The first word of a block links to the previous one and must be read before the block is
    // freed.
    for (void** block = (void**)cache->blocks; block;) {
        void** previous = (void**)block[0];
        free(block);
        block = previous;
    }
    *cache = ScriptBaseModuleCache{};
}

// Compiles the base library into a fresh arena and scope list of its own, with
// the code hooks and the module list set aside; null after a message.
static ScriptModule* BaseCacheBuild() {
    ScriptCompilerState* compiler = &gScriptCompiler;
    ScriptBaseModuleCache* cache = &compiler->baseCache;
    // Frees a library built with other options before its place in the cache is overwritten.
    ScriptBaseCacheRelease();
    // Set the run's arena, scopes, modules and hooks aside.
    void* blocks = compiler->blocks;
    char* current = compiler->current;
    uint64_t used = compiler->used;
    uint64_t capacity = compiler->capacity;
    ASTScope* scopes = compiler->scopes;
    uint64_t liveAllocations = compiler->liveAllocations;
    uint64_t arenaAllocatedInBytes = compiler->arenaAllocatedInBytes;
    ScriptModule* modules = compiler->modules;
    ScriptCodeHooks hooks = compiler->hooks;
    // With null blocks and zero capacity the arena starts afresh, so what is allocated from here
    // on belongs to the cache and outlasts the current compile.
    compiler->blocks = nullptr;
    compiler->current = nullptr;
    compiler->used = 0;
    compiler->capacity = 0;
    compiler->scopes = nullptr;
    compiler->liveAllocations = 0;
    compiler->arenaAllocatedInBytes = 0;
    compiler->modules = nullptr;
    compiler->hooks = ScriptCodeHooks{};
    ScriptModule* imported = nullptr;
    char* name = (char*)ScriptArenaAllocate(sizeof kBaseModuleName);
    if (name) {
        memcpy(name, kBaseModuleName, sizeof kBaseModuleName);
        imported = ScriptModuleCreate(name, kScriptBaseModuleSource, kScriptBaseModuleSourceLength, true);
    }
    if (imported) {
        ScriptTokenizer state;
        TokenizerInitialise(&state, imported);
        if (!ScriptModuleCompile(&state, imported)) imported = nullptr;
    }
    // The cache takes over the blocks and scopes even when compiling failed, so that the release
    // below can free them.
    cache->blocks = compiler->blocks;
    cache->scopes = compiler->scopes;
    cache->liveAllocations = compiler->liveAllocations;
    cache->options = compiler->options;
    // The run's state comes back on success and failure alike; leaving it out on one path would
    // lose the run's arena.
    compiler->blocks = blocks;
    compiler->current = current;
    compiler->used = used;
    compiler->capacity = capacity;
    compiler->scopes = scopes;
    compiler->liveAllocations = liveAllocations;
    compiler->modules = modules;
    compiler->hooks = hooks;
    compiler->arenaAllocatedInBytes = arenaAllocatedInBytes;
    if (!imported) {
        ScriptBaseCacheRelease();
        return nullptr;
    }
    imported->next = nullptr;
    cache->module = imported;
    return imported;
}

// What the module driver does after parsing and after the checks, for the
// cached base library: everything that writes into this compile's run.
static bool BaseCacheReplay(ScriptModule* imported) {
    ScriptCompilerState* compiler = &gScriptCompiler;
    // An earlier compile may have linked its own module behind this one. Without the reset,
    // ModuleGenerate would bring that old module into the new list.
    imported->next = nullptr;
    imported->globalBase = 0;
    // Keeps the order of ScriptModuleCompile: the prologue first, then globals and functions.
    if (compiler->hooks.modulePrologue && !compiler->hooks.modulePrologue(compiler->hooks.user, imported)) return false;
    return ModuleGenerate(imported);
}

// Gives the importing scope one alias node per name declared in the imported module. That module
// must be compiled already, since its root scope and the types of its entries are read here.
static bool ImportAliases(ScriptModule* module, ASTNode* import, ASTScope* scope, ScriptModule* imported) {
    import->module = imported;
    ASTScope* importedScope = imported->root->scope;
    uint32_t slot = 0;
    for (uint64_t i = 0; i < importedScope->count; i++) {
        ASTNode* entry = importedScope->entries[i];
        bool hasSlot = ASTKindHasSlot(entry->kind);
        // Aliases in the imported scope are not passed on, so an inline import reaches one level
        // deep.
        if (entry->kind == ASTKindInline) continue;
        ASTNode* alias = ASTNodeCreate(ASTKindInline, entry->token);
        if (!alias) return false;
        alias->type = entry->type;
        alias->module = imported;
        // Counts the imported module's slots in declaration order: entries with, without and with
        // a slot get 0, UINT32_MAX and 1.
        alias->slot = hasSlot ? slot : UINT32_MAX;
        // ScopeAddEntry climbs by parent to look for clashes, so the link must be set before the
        // call.
        alias->parent = import;
        if (!ScopeAddEntry(module, scope, alias)) return false;
        if (hasSlot) slot++;
    }
    return true;
}

static bool ImportLoad(ScriptModule* module, ASTNode* import, ASTScope* scope) {
    ASTNode* path = import->firstChild;
    // The extra byte is the terminator strcmp needs. The memcpy does not write it, so it has to
    // come zeroed from the arena.
    char* name = (char*)ScriptArenaAllocate(path->token.length + 1);
    if (!name) return false;
    memcpy(name, path->token.text, path->token.length);
    if (strcmp(name, kBaseModuleName) != 0) {
        PrintErrorAtNode(module, path, "The script at path '%.*s' could not be loaded.\n", (int)path->token.length,
                         path->token.text);
        return false;
    }
    // Only the main module imports, and never itself: no import chain can
    // close a cycle here.
    ScriptCompilerState* compiler = &gScriptCompiler;
    if (!compiler->arenaLimitInBytes) {
        const ScriptBaseModuleCache* cache = &compiler->baseCache;
        // A library built under other compile options is not reused, since its tree may differ.
        ScriptModule* imported =
            cache->module && cache->options == compiler->options ? cache->module : BaseCacheBuild();
        if (!imported) return false;
        // Set again for each compile, because the cached module outlives the module that imported
        // it before.
        imported->importedBy = module;
        // The replay puts the library's code and globals into the run before the importer
        // generates its own.
        return BaseCacheReplay(imported) && ImportAliases(module, import, scope, imported);
    }
    ScriptModule* imported = ScriptModuleCreate(name, kScriptBaseModuleSource, kScriptBaseModuleSourceLength, true);
    if (!imported) return false;
    imported->importedBy = module;
    // Follows importedBy up from the importing module and runs before the import is compiled,
    // since a cycle would otherwise recurse.
    for (const ScriptModule* link = module; link; link = link->importedBy) {
        if (strcmp(link->name, name) != 0) continue;
        std::string chain;
        for (const ScriptModule* at = imported; at && at->importedBy; at = at->importedBy)
            chain += std::string("- '") + at->name + "' is imported by '" + at->importedBy->name + "'\n";
        PrintErrorGeneral("There is a cyclic import dependency.\n%s", chain.c_str());
        return false;
    }
    ScriptTokenizer state;
    TokenizerInitialise(&state, imported);
    if (!ScriptModuleCompile(&state, imported)) return false;
    return ImportAliases(module, import, scope, imported);
}

// ---- Scope building -------------------------------------------------------------------------

static bool DeclaresItself(const ASTNode* node) {
    switch (node->kind) {
        case ASTKindFunctype:
        case ASTKindStruct:
        case ASTKindIntType:
        case ASTKindHandleType:
        case ASTKindImport:
        case ASTKindFunction:
        case ASTKindIntTypeConstant: return true;
        // A variable directly under a struct is a member and takes no name in the surrounding
        // scope.
        case ASTKindVariable: return !(node->parent && node->parent->kind == ASTKindStruct);
        default: return false;
    }
}

// A chain's links declare nothing: each gets its parents set and its scope,
// then the children in the order the recursion would visit them.
static bool SetScopesChain(ScriptModule* module, ASTNode* node, ASTScope* scope) {
    // Works through the chain with a loop, so a very long expression does not use a stack frame
    // per link.
    std::vector<ASTNode*> links;
    ASTChainLinks(node, &links);
    for (ASTNode* link : links) {
        // Parents are set on the whole chain before any operand is visited, because lookups below
        // may climb through it.
        for (ASTNode* child = link->firstChild; child; child = child->next) child->parent = link;
        link->scope = scope;
    }
    // The innermost first operand comes first, then the remaining operands from the inside out.
    // For a chain over a, b and c with a and b innermost, the order is a, b, c, so declarations
    // are seen in the same order as uses.
    if (!ASTSetScopes(module, links.back()->firstChild, scope)) return false;
    for (size_t i = links.size(); i-- > 0;)
        for (ASTNode* child = links[i]->firstChild->next; child; child = child->next)
            if (!ASTSetScopes(module, child, scope)) return false;
    return true;
}

// Sets up a node before its children and declares it after them. Lookups made on the way therefore
// see just what precedes them in the source.
bool ASTSetScopes(ScriptModule* module, ASTNode* node, ASTScope* scope) {
    if (ASTStartsChain(node)) return SetScopesChain(module, node, scope);
    for (ASTNode* child = node->firstChild; child; child = child->next) child->parent = node;
    if (node->kind == ASTKindModuleRoot || node->kind == ASTKindFunctionBody || node->kind == ASTKindBlock) {
        ASTScope* own = ScopeCreate(node->kind == ASTKindModuleRoot, scope);
        if (!own) return false;
        node->scope = own;
        if (node->kind == ASTKindFunctionBody && node->parent) {
            ASTNode* signature = node->parent->firstChild;
            // Arguments enter the body's scope before the body is walked, so the body can see them
            // and a local cannot reuse their names. Their parent links are set here because the
            // clash test climbs them.
            for (ASTNode* argument = signature->firstChild->firstChild; argument; argument = argument->next) {
                argument->parent = signature->firstChild;
                signature->firstChild->parent = signature;
                signature->parent = node->parent;
                if (!ScopeAddEntry(module, own, argument)) return false;
            }
        }
    } else {
        node->scope = scope;
    }
    if (node->kind == ASTKindExpressionIdentifier) {
        ASTNode* entry = ScopeFind(node, node->token);
        // Not finding a local yet is no error at this point; ScopeLookup decides later, when the
        // scopes are complete.
        if (!entry || entry->scope->moduleLevel) node->unresolved = 1;
    }
    for (ASTNode* child = node->firstChild; child; child = child->next)
        if (!ASTSetScopes(module, child, node->scope)) return false;
    // Declaring after the children means a local's initialiser cannot see the variable itself. A
    // function that calls itself still resolves, as module-level names are looked up again later.
    if (DeclaresItself(node) && !ScopeAddEntry(module, node->scope, node)) return false;
    if (node->kind == ASTKindForIn) {
        // The loop needs two slots of its own in the surrounding scope. They carry the loop's
        // token with length 0, so they have a source position but no name.
        for (int i = 0; i < 2; i++) {
            ScriptToken token = node->token;
            token.length = 0;
            ASTNode* hidden = ASTNodeCreate(ASTKindHiddenSlot, token);
            if (!hidden) return false;
            hidden->parent = node;
            if (!ScopeAddEntry(module, node->scope, hidden)) return false;
        }
    }
    // The imported names go into the scope the import stands in, before the siblings that follow
    // it are walked.
    if (node->kind == ASTKindImport && !ImportLoad(module, node, node->scope)) return false;
    return true;
}

// Frees the heap arrays but not the scope records, which belong to the arena, so it must run
// before the arena goes. Clearing the list makes a second call do nothing.
void ASTFreeScopes() {
    for (ASTScope* scope = gScriptCompiler.scopes; scope; scope = scope->nextAllocated) {
        if (scope->entries) {
            free(scope->entries);
            scope->entries = nullptr;
            gScriptCompiler.liveAllocations--;
        }
        if (scope->index) {
            free(scope->index);
            scope->index = nullptr;
            gScriptCompiler.liveAllocations--;
        }
    }
    gScriptCompiler.scopes = nullptr;
}

// ---- Type-name resolution --------------------------------------------------------------------

static bool IsTypeDeclaration(const ASTNode* node) {
    // Accepts null so that the result of ScopeFind can be passed straight in.
    return node && (node->kind == ASTKindFunctype || node->kind == ASTKindStruct || node->kind == ASTKindIntType ||
                    node->kind == ASTKindHandleType);
}

// Overwrites a name node with a shallow copy of the declaration it names (a
// function type's signature for a functype), keeping its place in the tree.
static void CopyOver(ASTNode* name, const ASTNode* declaration) {
    // The copy is shallow: its children are the declaration's own nodes, and their parent links
    // still lead to the declaration. A change to such a child shows through both.
    const ASTNode* source = declaration->kind == ASTKindFunctype ? declaration->firstChild : declaration;
    // These fields describe the place of the name, not the type. Losing next, for instance, would
    // drop the siblings behind it.
    ASTNode* next = name->next;
    ASTNode* parent = name->parent;
    ASTScope* scope = name->scope;
    uint32_t height = name->height;
    *name = *source;
    name->next = next;
    name->parent = parent;
    name->scope = scope;
    name->height = height;
    // An inheritance mark on the source must not be carried into the copy, where nothing would
    // clear it.
    name->resolving = 0;
}

// Resolves a type used by a declaration, a list/map/err type, a cast or new.
static bool ResolveTypeName(ScriptModule* module, ASTNode* name, bool namedMessage) {
    // A null node or a type that is not a plain name needs no lookup and counts as success.
    if (!name || name->kind != ASTKindIdentifier) return true;
    ASTNode* declaration = ScopeFind(name, name->token);
    if (!IsTypeDeclaration(declaration)) {
        if (namedMessage)
            PrintErrorAtNode(module, name, "The identifier '%.*s' did not resolve to a type.\n",
                             (int)name->token.length, name->token.text);
        else
            PrintErrorAtNode(module, name, "The identifier did not resolve to a type.\n");
        return false;
    }
    CopyOver(name, declaration);
    return true;
}

static bool ResolveParent(ScriptModule* module, ASTNode* declaration, uint32_t depth) {
    if (!declaration->hasParent) return true;
    ASTNode* parent = declaration->firstChild;
    // CopyOver has replaced the name by a copy of the parent type, so the kinds match. This also
    // stops the work from being repeated when a type is reached through several descendants.
    if (parent->kind == declaration->kind) return true; // resolved already
    if (parent->kind != ASTKindIdentifier) {
        PrintErrorAtNode(module, parent, "Types can only inherit from similar types.\n");
        return false;
    }
    ASTNode* target = ScopeFind(parent, parent->token);
    if (!target || target->kind != declaration->kind) {
        PrintErrorAtNode(module, parent, "Types can only inherit from similar types.\n");
        return false;
    }
    // Marked before the target is tested, so a type that names itself as parent is caught as well.
    // If A inherits from B and B from A, then A is marked, B is marked, and B finds A marked.
    declaration->resolving = 1;
    bool ok = true;
    if (target->resolving) {
        PrintErrorAtNode(module, parent, "Cyclic type inheritance.\n");
        ok = false;
    } else if (depth >= kScriptMaxNestingDepth) {
        PrintErrorAtNode(module, parent, kScriptNestingMessage, (int)kScriptMaxNestingDepth);
        ok = false;
    } else {
        // The target's own parent is resolved first, so the copy made below carries a finished
        // chain of ancestors.
        ok = ResolveParent(module, target, depth + 1);
    }
    // Cleared on failure too; the mark stands for types on the current path, not for types already
    // seen.
    declaration->resolving = 0;
    if (!ok) return false;
    CopyOver(parent, target);
    return true;
}

// Children are handled before their node, so inner types are resolved first. The names are
// replaced in the parent's step, so the walk does not go on into declaration children that
// CopyOver has just attached.
bool ASTLookupTypeIdentifiers(ScriptModule* module, ASTNode* node) {
    if (ASTStartsChain(node)) {
        // Links name no types: only their other children need the walk.
        std::vector<ASTNode*> links;
        ASTChainLinks(node, &links);
        if (!ASTLookupTypeIdentifiers(module, links.back()->firstChild)) return false;
        // Takes the other operands from the inside out, as SetScopesChain does, so the first error
        // reported follows the source order.
        for (size_t i = links.size(); i-- > 0;)
            for (ASTNode* child = links[i]->firstChild->next; child; child = child->next)
                if (!ASTLookupTypeIdentifiers(module, child)) return false;
        return true;
    }
    for (ASTNode* child = node->firstChild; child; child = child->next)
        if (!ASTLookupTypeIdentifiers(module, child)) return false;
    switch (node->kind) {
        // Checks that the qualifier names an import and leaves the node as it is.
        case ASTKindImportedType: {
            ASTNode* moduleName = node->firstChild;
            ASTNode* import = ScopeFind(node, moduleName->token);
            if (!import || import->kind != ASTKindImport) {
                PrintErrorAtNode(module, moduleName, "The identifier '%.*s' did not resolve to an imported module.\n",
                                 (int)moduleName->token.length, moduleName->token.text);
                return false;
            }
            return true;
        }
        // A failing return type is reported with its name; the cases below use the message without
        // it.
        case ASTKindSignature: return ResolveTypeName(module, ASTSignatureReturnType(node), true);
        case ASTKindArgument:
        case ASTKindVariable:
        case ASTKindListType:
        case ASTKindIntMapType:
        case ASTKindStringMapType:
        case ASTKindCastTarget:
        case ASTKindNew:
        // In these kinds the type is the first child, and a failure there ends the pass.
        case ASTKindErr: return ResolveTypeName(module, node->firstChild, false);
        case ASTKindTuple:
            // CopyOver keeps next, so the loop can go on from an item that was just overwritten.
            for (ASTNode* item = node->firstChild; item; item = item->next)
                if (!ResolveTypeName(module, item, false)) return false;
            return true;
        case ASTKindIntType:
        // Starts at depth 0; the recursion over the ancestors is bounded by
        // kScriptMaxNestingDepth.
        case ASTKindHandleType: return ResolveParent(module, node, 0);
        default: return true;
    }
}
