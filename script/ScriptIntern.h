// Intern table of short flat strings: one copy of each text, shared by every
// interned string holding it, so that interned strings compare by their text
// pointers without reading the texts.
//
// A string is interned on its first comparison as a list item (what a loop
// compares once it compares again), never when it is made: strings that are
// never compared pay nothing. Interning is an optimisation only: a string
// that cannot be interned (a host pins it, the table cannot grow inside the
// budget) stays as it is and compares by its text, and no report is made.
//
// Memory: the table's storage counts against the run's budget; a shared text
// is counted once, as the first string's text it was; an interned string's
// own copy is freed when it joins an existing text. A collected string
// leaves the table, and the text with its last string.
#pragma once

#include <cstdint>

#include "script/ScriptValue.h"

// Texts longer than this are never interned (hashing them costs more than
// their comparisons would).
constexpr uint64_t kScriptInternMaxLength = 40;

struct ScriptInternSlot {
    const char* bytes; // null: an empty slot
    uint32_t length;
    uint32_t hash;
    uint64_t strings; // interned strings sharing the text
};

// Interns the string entry at index when it is a flat string of at most
// kScriptInternMaxLength bytes nobody outside the run holds; true when it is
// interned afterwards. Allocates no heap entry (never collects).
bool ScriptInternString(ScriptContext* context, uint64_t index);
// The plain comparison's flattening: a string the fused comparison marked
// (kScriptStringInternWanted) is unmarked and interned; anything else is
// flattened as by ScriptStringFlatten.
bool ScriptStringFlattenInterned(ScriptContext* context, uint64_t index, const char** text, uint64_t* length);
// An interned string leaving: the text goes with its last string.
void ScriptInternRelease(ScriptContext* context, ScriptHeapEntry* string);
// Frees the table (every interned string already released).
void ScriptInternDestroy(ScriptContext* context);
