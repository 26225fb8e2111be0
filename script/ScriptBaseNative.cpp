// Native twins of the base library's functions (see ScriptBaseNative.h). Each
// twin mirrors its body in ScriptBaseModule.cpp step for step where the result
// depends on it (search order, float arithmetic order, what a null string
// gives); strings it builds are flat, where the body would leave trees.
#include "script/ScriptBaseNative.h"

#include <cstring>

#include "script/ScriptHeap.h"

namespace {

// Read by ScriptBaseNativeFind alone, so it decides whether new lookups succeed; an index handed
// out earlier still works in ScriptBaseNativeCall.
bool gEnabled = true;

// The arguments of a call, loaded by a signature of one letter per argument:
// s a string, l a list of strings, i an int or bool, f a float.
struct Call {
    ScriptContext* context;
    ScriptTask* task;
    uint64_t count;
    // text and length are filled for 's' arguments only and stay unset for other letters, while
    // word holds the raw stack word of every argument. Five places are enough for the longest
    // signature, "fffff"; a longer one needs larger arrays.
    const char* text[5];
    uint64_t length[5];
    uint64_t word[5];
};

// The first argument lies on top of the stack and later ones below it: with depth 10, argument 0
// is at index 9 and argument 2 at index 7. Arguments stay in place until a result is pushed, which
// lets a declined call leave the stack as the body expects it.
uint64_t& Slot(Call* call, uint64_t i) { return call->task->stack[call->task->depth - 1 - i]; }
uint8_t& SlotFlag(Call* call, uint64_t i) { return call->task->stackFlags[call->task->depth - 1 - i]; }

bool IsTextValue(const ScriptContext* context, uint64_t word, uint8_t flag) {
    if (word == 0) return true; // null, plain 0 standing for it included
    // The range test must come before the entry is read, since the word is used as an index into
    // the heap's entries.
    if (!flag || word >= context->capacity) return false;
    uint8_t kind = context->entries[word].kind;
    return kind == kScriptHeapString || kind == kScriptHeapConcatenation;
}

// Declined when an argument is not what the signature says (the body's own
// checks then decide); failed when flattening a string runs out of memory.
ScriptNativeResult Load(Call* call, ScriptContext* context, ScriptTask* task, const char* signature) {
    call->context = context;
    call->task = task;
    call->count = strlen(signature);
    // With fewer values on the stack than letters in the signature, Slot would index below the
    // start of the stack.
    if (task->depth < call->count) return kScriptNativeDeclined;
    // This pass only checks. Flattening waits for the second loop, so a call declined for its last
    // argument has not spent memory on its first.
    for (uint64_t i = 0; i < call->count; i++) {
        uint64_t word = Slot(call, i);
        uint8_t flag = SlotFlag(call, i);
        call->word[i] = word;
        if (signature[i] == 's') {
            if (!IsTextValue(context, word, flag)) return kScriptNativeDeclined;
        } else if (signature[i] == 'l') {
            // A null list passes, and callers must handle word 0 themselves. Otherwise the payload
            // has to be managed, because the items are later read as heap indexes.
            if (word && (!flag || word >= context->capacity || context->entries[word].kind != kScriptHeapList ||
                         !context->entries[word].payloadManaged))
                return kScriptNativeDeclined;
        } else if (flag) {
            // Covers both 'i' and 'f': the flag tells a heap value from a plain word, but not an
            // integer from a float, so the letter is taken on faith here.
            return kScriptNativeDeclined;
        }
    }
    for (uint64_t i = 0; i < call->count; i++)
        if (signature[i] == 's' && !ScriptStringFlatten(context, call->word[i], &call->text[i], &call->length[i]))
            return kScriptNativeFailed;
    // Done means here that the arguments are loaded; LOAD then goes on into the twin rather than
    // returning.
    return kScriptNativeDone;
}

// Declares call in the twin's own scope and returns from the twin when loading does not succeed.
// It relies on parameters named context and task, and the inner braces keep loaded_ from leaking
// out.
#define LOAD(signature)                                                 \
    Call call;                                                          \
    {                                                                   \
        ScriptNativeResult loaded_ = Load(&call, context, task, signature); \
        if (loaded_ != kScriptNativeDone) return loaded_;               \
    }

// Charges the steps the body would spend; false, with nothing charged, when
// that would reach the end of the budget or the host has asked to stop: the
// body then runs and stops where it always did.
bool Spend(ScriptContext* context, uint64_t steps) {
    // Strictly less, so at least one tick is left in the current chunk. The fast path skips the
    // interrupt flag, which is looked at when a charge would use up the chunk.
    if (steps < context->stepTicks) {
        context->stepTicks -= (uint32_t)steps;
        return true;
    }
    if (context->interrupt && context->interrupt->load(std::memory_order_relaxed)) return false;
    uint64_t available = context->stepsLeft + context->stepTicks;
    // An unsigned sum that wraps comes out smaller than its operand; it is then held at the
    // maximum instead of looking like a tiny budget.
    if (available < context->stepsLeft) available = UINT64_MAX;
    if (steps >= available) return false;
    // The next step takes a fresh chunk, and looks at the interrupt flag.
    context->stepsLeft = available - steps - 1;
    // The one tick left here was taken off stepsLeft above, so the total stays exact. With
    // stepsLeft 100, stepTicks 10 and 30 steps, available is 110, stepsLeft becomes 79 and
    // stepTicks 1, together 80.
    context->stepTicks = 1;
    return true;
}

// Pops the arguments and pushes one result in their place: with three arguments and depth 10, the
// depth goes to 7 and then 8. From here on the arguments are no longer held by the stack, so this
// must be a twin's last act.
ScriptNativeResult Return(Call* call, uint64_t value, uint8_t managed) {
    ScriptTask* task = call->task;
    task->depth -= call->count;
    task->stack[task->depth] = value;
    task->stackFlags[task->depth] = managed;
    task->depth++;
    return kScriptNativeDone;
}

ScriptNativeResult ReturnInt(Call* call, int64_t value) { return Return(call, (uint64_t)value, 0); }

ScriptNativeResult ReturnFloat(Call* call, double value) {
    uint64_t word;
    // Copies the bits, as a stack word holds a float by its representation; a cast would convert
    // 1.5 to the integer 1.
    memcpy(&word, &value, 8);
    return Return(call, word, 0);
}

// An argument handed back as it is (the body returns the same value).
ScriptNativeResult ReturnArgument(Call* call, uint64_t i) { return Return(call, call->word[i], 1); }

// A new string with a copy of the bytes (which may be an argument's: the
// arguments stay on the stack, so a collection keeps them).
ScriptNativeResult ReturnText(Call* call, const char* bytes, uint64_t length) {
    uint64_t index = ScriptStringCreate(call->context, bytes, length);
    // Index 0 stands for null, so a create that gives 0 has failed.
    if (!index) return kScriptNativeFailed;
    return Return(call, index, 1);
}

// A text built in a buffer of the given length.
struct Builder {
    // Until the buffer is adopted no heap entry refers to it, so a path that gives up in between
    // has to free it, as StringJoin does.
    char* bytes;
    uint64_t length;
    // The append position. It is not checked against length: whoever starts a builder must work
    // out the exact size beforehand.
    uint64_t used;
};

bool BuilderStart(Call* call, Builder* builder, uint64_t length) {
    builder->bytes = ScriptStringBytesAllocate(call->context, length);
    builder->length = length;
    builder->used = 0;
    return builder->bytes != nullptr;
}

void BuilderAppend(Builder* builder, const char* bytes, uint64_t length) {
    // The test skips memcpy for an empty piece, whose pointer may not be usable; memcpy wants
    // valid pointers even for zero bytes.
    if (length) memcpy(builder->bytes + builder->used, bytes, length);
    builder->used += length;
}

ScriptNativeResult ReturnBuilt(Call* call, Builder* builder) {
    // Passes the length given at the start, not the used count. A builder that was filled short
    // would therefore expose unwritten bytes, while one written directly, as in StringToCase, may
    // leave used at 0.
    uint64_t index = ScriptStringAdopt(call->context, builder->bytes, builder->length);
    if (!index) return kScriptNativeFailed;
    return Return(call, index, 1);
}

int64_t ByteAt(const Call* call, uint64_t i, int64_t at) {
    // A negative position turns into a huge unsigned one, so a single comparison covers both ends
    // and gives -1. The cast through uint8_t keeps bytes from 128 up positive, so they can't be
    // confused with that -1.
    return (uint64_t)at < call->length[i] ? (int64_t)(uint8_t)call->text[i][at] : -1;
}

bool Matches(const char* haystack, uint64_t haystackLength, const char* needle, uint64_t needleLength, uint64_t at) {
    // The fit is tested first, so memcmp never reads past the haystack; a needle that runs over
    // the end simply does not match.
    return at + needleLength <= haystackLength && memcmp(haystack + at, needle, needleLength) == 0;
}

// StringFind's walk: positions from startAt stepping by 1 (or -1) while
// inside the haystack; the first where the needle fits and matches, else -1.
// The positions tried are added to steps.
int64_t Find(const char* haystack, uint64_t haystackLength, const char* needle, uint64_t needleLength, int64_t startAt,
             bool reverse, uint64_t* steps) {
    // A start outside the haystack adds no steps, just as the body's loop would not be entered.
    // Searching backwards in an empty text arrives here with startAt -1.
    if (startAt < 0 || (uint64_t)startAt >= haystackLength) return -1;
    if (!reverse) {
        // memmem would match an empty needle at once, so callers turn that case away first, where
        // the body asserts.
        const char* found = (const char*)memmem(haystack + startAt, haystackLength - (uint64_t)startAt, needle,
                                                needleLength);
        // The position counts from the start of the haystack, not from startAt. In "abcabc",
        // looking for "ca" from 0 gives 2 and adds 2 steps; a needle that is absent adds 6, one
        // for each position passed.
        int64_t at = found ? found - haystack : -1;
        *steps += (uint64_t)((found ? at : (int64_t)haystackLength) - startAt);
        return at;
    }
    // Starts at startAt itself even if the needle can't fit there, because the body tries those
    // positions too and they count as steps.
    for (int64_t at = startAt; at >= 0; at--) {
        if (Matches(haystack, haystackLength, needle, needleLength, (uint64_t)at)) {
            *steps += (uint64_t)(startAt - at);
            return at;
        }
    }
    *steps += (uint64_t)startAt + 1;
    // All positions from startAt down to 0 were tried, which makes startAt + 1 of them.
    return -1;
}

bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Changes ASCII letters only, where the two cases lie 32 apart; bytes of multi-byte UTF-8
// characters pass through unchanged, so the text stays valid.
char UpperRaw(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }
char LowerRaw(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

// ---- Strings ----

ScriptNativeResult StringSlice(ScriptContext* context, ScriptTask* task) {
    LOAD("sii");
    // Taken as unsigned, so a negative bound becomes huge and fails the test below without a check
    // of its own.
    uint64_t from = call.word[1], to = call.word[2];
    if (from > to || to > call.length[0]) return kScriptNativeDeclined; // the slice's own error
    return ReturnText(&call, call.text[0] + from, to - from);
}

ScriptNativeResult CharacterToByte(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    // An empty text gives -1, through ByteAt.
    return ReturnInt(&call, ByteAt(&call, 0, 0));
}

ScriptNativeResult StringFromByte(ScriptContext* context, ScriptTask* task) {
    LOAD("i");
    // Negative numbers are huge as unsigned words, so this one test admits exactly 0 to 255.
    if (call.word[0] > 255) return kScriptNativeDeclined;
    char byte = (char)call.word[0];
    return ReturnText(&call, &byte, 1);
}

ScriptNativeResult StringContains(ScriptContext* context, ScriptTask* task) {
    LOAD("ss");
    uint64_t steps = 0;
    bool found = false;
    // A needle longer than the haystack costs no steps: the body's loop has a negative upper bound
    // and does not run. The test also keeps the subtraction below from wrapping.
    if (call.length[1] <= call.length[0]) {
        const char* at = (const char*)memmem(call.text[0], call.length[0], call.text[1], call.length[1]);
        found = at != nullptr;
        // Counts the body's loop rounds, including the one that matches. For "lo" in "hello" the
        // match is at 3, so 4 steps; an absent two-byte needle costs 5 - 2 + 1 = 4 as well. An
        // empty needle matches at 0 for 1 step.
        steps = found ? (uint64_t)(at - call.text[0]) + 1 : call.length[0] - call.length[1] + 1;
    }
    // The search has changed nothing a script can see, so declining this late is fine: the body
    // repeats the work from the untouched arguments.
    if (!Spend(context, steps)) return kScriptNativeDeclined;
    return ReturnInt(&call, found);
}

ScriptNativeResult StringTrim(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    uint64_t start = 0, end = call.length[0];
    while (start < end && IsSpaceByte(call.text[0][start])) start++;
    while (end > start && IsSpaceByte(call.text[0][end - 1])) end--;
    // Each trimmed byte costs two steps, one for the loop round and one for the call of
    // CharacterIsSpace. "  ab " has start 2, end 4 and length 5, so 2 * (2 + 5 - 4) = 6.
    if (!Spend(context, 2 * (start + call.length[0] - end))) return kScriptNativeDeclined;
    return ReturnText(&call, call.text[0] + start, end - start);
}

ScriptNativeResult StringSplitByCharacter(ScriptContext* context, ScriptTask* task) {
    LOAD("ssi");
    if (call.length[1] != 1) return kScriptNativeDeclined; // the separator's assertion
    const char* text = call.text[0];
    uint64_t length = call.length[0];
    char separator = call.text[1][0];
    bool includeEmpty = call.word[2] != 0;
    // The first walk only counts, so the item array can be allocated at its exact size. "a,,b,"
    // split at the comma gives 2 pieces without empty ones and 4 with them, the last being the
    // empty text after the final comma.
    uint64_t pieces = 0, start = 0;
    for (uint64_t i = 0; i < length; i++) {
        if (text[i] != separator) continue;
        if (includeEmpty || i > start) pieces++;
        start = i + 1;
    }
    if (includeEmpty || length > start) pieces++;
    // The length limit is tested before Spend, so a list that is too long is declined without
    // charging steps.
    if (pieces > kScriptMaxListLength || !Spend(context, length + pieces)) return kScriptNativeDeclined;
    uint64_t* items = pieces ? (uint64_t*)ScriptMemoryAllocate(context, 8 * pieces) : nullptr;
    // No pieces means no array, so a null pointer is a failure only when pieces were wanted.
    if (pieces && !items) return kScriptNativeFailed;
    uint64_t list = ScriptHeapAllocate(context);
    if (!list) {
        // The array does not belong to an entry yet, so it has to be freed by hand here; once the
        // list holds it, later failures just return.
        ScriptMemoryFree(context, items, 8 * pieces);
        return kScriptNativeFailed;
    }
    ScriptHeapEntry* entry = &context->entries[list];
    entry->kind = kScriptHeapList;
    entry->payloadManaged = 1;
    // The length starts at 0 and grows with each stored piece, so a collection that meets the
    // half-built list sees no unset items.
    entry->first.list.length = 0;
    entry->first.list.capacity = (uint32_t)pieces;
    entry->second.items = items;
    // The list takes the flag's slot, which is read: a root while the pieces
    // are made.
    Slot(&call, 2) = list;
    // The plain argument in this slot had flag 0; without the change the list's index would pass
    // for an ordinary number.
    SlotFlag(&call, 2) = 1;
    auto add = [&](uint64_t from, uint64_t to) {
        uint64_t piece = ScriptStringCreate(context, text + from, to - from);
        if (!piece) return false;
        // The entry is looked up again after the create instead of using the pointer from above,
        // since making a string may grow the entries and move them.
        ScriptHeapEntry* grown = &context->entries[list];
        // The piece is stored right after it is made, with no allocation in between, so it needs
        // no stack slot of its own.
        grown->second.items[grown->first.list.length++] = piece;
        return true;
    };
    // The second walk has to use the same conditions as the counting one; if they drift apart, add
    // writes beyond the array or leaves it partly filled.
    start = 0;
    for (uint64_t i = 0; i < length; i++) {
        if (text[i] != separator) continue;
        if ((includeEmpty || i > start) && !add(start, i)) return kScriptNativeFailed;
        start = i + 1;
    }
    if ((includeEmpty || length > start) && !add(start, length)) return kScriptNativeFailed;
    // The list is already in the third argument's slot; Return pops all three arguments and pushes
    // it as the result.
    return Return(&call, list, 1);
}

// The two strings of a split around a match (or the text and "").
ScriptNativeResult ReturnSplit(Call* call, int64_t at, uint64_t separatorLength) {
    ScriptContext* context = call->context;
    const char* text = call->text[0];
    uint64_t length = call->length[0];
    uint64_t before = at < 0 ? call->word[0] : ScriptStringCreate(context, text, (uint64_t)at);
    if (!before) return kScriptNativeFailed;
    // The first result takes the separator's slot, so a collection keeps it.
    Slot(call, 1) = before;
    SlotFlag(call, 1) = 1;
    // Without a match the second part starts at the end of the text and comes out empty. "a=b=c"
    // split at "=" gives "a" and "b=c" for a match at 1, or "a=b" and "c" for one at 3.
    uint64_t afterStart = at < 0 ? length : (uint64_t)at + separatorLength;
    uint64_t after = ScriptStringCreate(context, text + afterStart, length - afterStart);
    if (!after) return kScriptNativeFailed;
    ScriptTask* task = call->task;
    // Two arguments leave and two results arrive, so the depth ends where it began. The first part
    // lies below and the second on top, the order in which the script's tuple is pushed.
    task->depth -= 2;
    task->stack[task->depth] = before;
    task->stackFlags[task->depth++] = 1;
    task->stack[task->depth] = after;
    task->stackFlags[task->depth++] = 1;
    return kScriptNativeDone;
}

ScriptNativeResult StringSplitFirst(ScriptContext* context, ScriptTask* task) {
    LOAD("ss");
    // An empty separator fails the body's assertion, and Find must not be given one either.
    if (call.length[1] == 0) return kScriptNativeDeclined;
    // Starts at 1 for the body's call of StringFind; Find adds the positions walked.
    uint64_t steps = 1;
    int64_t at = Find(call.text[0], call.length[0], call.text[1], call.length[1], 0, false, &steps);
    if (!Spend(context, steps)) return kScriptNativeDeclined;
    return ReturnSplit(&call, at, call.length[1]);
}

ScriptNativeResult StringSplitLast(ScriptContext* context, ScriptTask* task) {
    LOAD("ss");
    if (call.length[1] == 0) return kScriptNativeDeclined;
    uint64_t steps = 1;
    int64_t at =
        Find(call.text[0], call.length[0], call.text[1], call.length[1], (int64_t)call.length[0] - 1, true, &steps);
    if (!Spend(context, steps)) return kScriptNativeDeclined;
    return ReturnSplit(&call, at, call.length[1]);
}

ScriptNativeResult StringJoin(ScriptContext* context, ScriptTask* task) {
    LOAD("lsi");
    // A null list counts as empty and gives an empty text; entry 0 is not read as a list.
    uint64_t count = call.word[0] ? context->entries[call.word[0]].first.list.length : 0;
    bool trailing = call.word[2] != 0;
    // Every item's bytes first (flattening allocates no entries).
    uint64_t total = 0;
    // Measures everything before the buffer exists, so an item that is not a string can still be
    // declined with nothing to undo.
    for (uint64_t i = 0; i < count; i++) {
        uint64_t item = context->entries[call.word[0]].second.items[i];
        // The list's payload is managed, as Load made sure, so its items are heap words and the
        // flag is given as 1.
        if (!IsTextValue(context, item, 1)) return kScriptNativeDeclined;
        total += ScriptStringLength(context, item);
    }
    // Three items take 3 separators with a trailing one and 2 without. The inner test keeps 0 - 1
    // from wrapping when the list is empty.
    uint64_t separators = trailing ? count : (count ? count - 1 : 0);
    total += separators * call.length[1];
    if (!Spend(context, count)) return kScriptNativeDeclined;
    Builder builder;
    if (!BuilderStart(&call, &builder, total)) return kScriptNativeFailed;
    for (uint64_t i = 0; i < count; i++) {
        const char* text;
        uint64_t length;
        // Flattening may need memory and fail halfway through the list; the buffer is not adopted
        // by then, so it is freed before returning.
        if (!ScriptStringFlatten(context, context->entries[call.word[0]].second.items[i], &text, &length)) {
            ScriptMemoryFree(context, builder.bytes, total);
            return kScriptNativeFailed;
        }
        BuilderAppend(&builder, text, length);
        if (trailing || i + 1 < count) BuilderAppend(&builder, call.text[1], call.length[1]);
    }
    return ReturnBuilt(&call, &builder);
}

// s and x are argument numbers, not texts. Comparing the lengths first keeps the pointer offset
// from going below the start, and an empty suffix matches every text.
bool EndsWith(const Call* call, uint64_t s, uint64_t x) {
    return call->length[s] >= call->length[x] &&
           memcmp(call->text[s] + call->length[s] - call->length[x], call->text[x], call->length[x]) == 0;
}

bool StartsWith(const Call* call, uint64_t s, uint64_t x) {
    return call->length[s] >= call->length[x] && memcmp(call->text[s], call->text[x], call->length[x]) == 0;
}

ScriptNativeResult StringEndsWith(ScriptContext* context, ScriptTask* task) {
    LOAD("ss");
    return ReturnInt(&call, EndsWith(&call, 0, 1));
}

ScriptNativeResult StringStartsWith(ScriptContext* context, ScriptTask* task) {
    LOAD("ss");
    return ReturnInt(&call, StartsWith(&call, 0, 1));
}

ScriptNativeResult CharacterIsAlnum(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    int64_t b = ByteAt(&call, 0, 0);
    // An empty text gives b = -1, which lies in none of the ranges. As in the body, just the first
    // byte is looked at, so a longer text is judged by how it begins.
    return ReturnInt(&call, (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'));
}

ScriptNativeResult CharacterIsSpace(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    // Needs a length of exactly 1, unlike the two tests beside it, because the body compares the
    // whole text with one-character strings.
    return ReturnInt(&call, call.length[0] == 1 && IsSpaceByte(call.text[0][0]));
}

ScriptNativeResult CharacterIsDigit(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    int64_t b = ByteAt(&call, 0, 0);
    return ReturnInt(&call, b >= '0' && b <= '9');
}

ScriptNativeResult CharacterToCase(ScriptContext* context, ScriptTask* task, char (*convert)(char)) {
    LOAD("s");
    // If the first byte does not change, the whole argument comes back, however long it is. If it
    // does, the result is that single byte: for upper case, "1ab" stays "1ab" but "ab" becomes
    // "A".
    if (!call.length[0] || convert(call.text[0][0]) == call.text[0][0]) return ReturnArgument(&call, 0);
    char converted = convert(call.text[0][0]);
    return ReturnText(&call, &converted, 1);
}

ScriptNativeResult CharacterToUpperRaw(ScriptContext* context, ScriptTask* task) {
    return CharacterToCase(context, task, UpperRaw);
}

ScriptNativeResult CharacterToLowerRaw(ScriptContext* context, ScriptTask* task) {
    return CharacterToCase(context, task, LowerRaw);
}

ScriptNativeResult StringToCase(ScriptContext* context, ScriptTask* task, char (*convert)(char)) {
    LOAD("s");
    // Two steps per byte: the body's loop round and its call of the character function.
    if (!Spend(context, 2 * call.length[0])) return kScriptNativeDeclined;
    Builder builder;
    if (!BuilderStart(&call, &builder, call.length[0])) return kScriptNativeFailed;
    // Fills the buffer directly, which is allowed because a case change keeps the byte count the
    // same.
    for (uint64_t i = 0; i < call.length[0]; i++) builder.bytes[i] = convert(call.text[0][i]);
    return ReturnBuilt(&call, &builder);
}

ScriptNativeResult StringToUpperRaw(ScriptContext* context, ScriptTask* task) {
    return StringToCase(context, task, UpperRaw);
}

ScriptNativeResult StringToLowerRaw(ScriptContext* context, ScriptTask* task) {
    return StringToCase(context, task, LowerRaw);
}

ScriptNativeResult StringRemoveOptionalPrefix(ScriptContext* context, ScriptTask* task) {
    LOAD("ss");
    // Without the prefix the argument itself is the result and no new string is made. An empty
    // prefix does match, and the text is then copied whole.
    if (!StartsWith(&call, 0, 1)) return ReturnArgument(&call, 0);
    return ReturnText(&call, call.text[0] + call.length[1], call.length[0] - call.length[1]);
}

ScriptNativeResult StringRemoveOptionalSuffix(ScriptContext* context, ScriptTask* task) {
    LOAD("ss");
    if (!EndsWith(&call, 0, 1)) return ReturnArgument(&call, 0);
    return ReturnText(&call, call.text[0], call.length[0] - call.length[1]);
}

// Shared by the three find twins, which differ in where they start and in the direction.
ScriptNativeResult FindCall(Call* call, int64_t startAt, bool reverse) {
    if (call->length[1] == 0) return kScriptNativeDeclined; // the needle's assertion
    uint64_t steps = 1;
    int64_t at = Find(call->text[0], call->length[0], call->text[1], call->length[1], startAt, reverse, &steps);
    if (!Spend(call->context, steps)) return kScriptNativeDeclined;
    return ReturnInt(call, at);
}

ScriptNativeResult StringFind(ScriptContext* context, ScriptTask* task) {
    // The start is read as signed, so a negative one reaches Find as negative and gives -1, like
    // the body's loop that ends at once.
    LOAD("ssii");
    return FindCall(&call, (int64_t)call.word[2], call.word[3] != 0);
}

ScriptNativeResult StringFindFirst(ScriptContext* context, ScriptTask* task) {
    LOAD("ss");
    return FindCall(&call, 0, false);
}

ScriptNativeResult StringFindLast(ScriptContext* context, ScriptTask* task) {
    LOAD("ss");
    // In an empty haystack the start is -1, which Find answers with -1.
    return FindCall(&call, (int64_t)call.length[0] - 1, true);
}

// The haystack with the match at the position replaced.
ScriptNativeResult ReturnReplaced(Call* call, int64_t at) {
    if (at < 0) return ReturnArgument(call, 0);
    uint64_t tail = (uint64_t)at + call->length[1];
    Builder builder;
    // The match fits in the haystack, so subtracting first can't wrap. Replacing the first "-" in
    // "a-b-c" by "::" takes 5 - 1 + 2 = 6 bytes, the length of "a::b-c"; the three appends below
    // add up to the same.
    if (!BuilderStart(call, &builder, call->length[0] - call->length[1] + call->length[2])) return kScriptNativeFailed;
    BuilderAppend(&builder, call->text[0], (uint64_t)at);
    BuilderAppend(&builder, call->text[2], call->length[2]);
    BuilderAppend(&builder, call->text[0] + tail, call->length[0] - tail);
    return ReturnBuilt(call, &builder);
}

ScriptNativeResult StringReplaceFirst(ScriptContext* context, ScriptTask* task) {
    LOAD("sss");
    if (call.length[1] == 0) return kScriptNativeDeclined;
    // Two steps for the nested calls in the body: StringReplaceFirst calls StringFindFirst, which
    // calls StringFind.
    uint64_t steps = 2;
    int64_t at = Find(call.text[0], call.length[0], call.text[1], call.length[1], 0, false, &steps);
    if (!Spend(context, steps)) return kScriptNativeDeclined;
    return ReturnReplaced(&call, at);
}

ScriptNativeResult StringReplaceLast(ScriptContext* context, ScriptTask* task) {
    LOAD("sss");
    if (call.length[1] == 0) return kScriptNativeDeclined;
    uint64_t steps = 2;
    int64_t at =
        Find(call.text[0], call.length[0], call.text[1], call.length[1], (int64_t)call.length[0] - 1, true, &steps);
    if (!Spend(context, steps)) return kScriptNativeDeclined;
    return ReturnReplaced(&call, at);
}

// Replaces every match, left to right without overlap; the count through
// the pointer. Declined as for a failed assertion on an empty needle.
ScriptNativeResult ReplaceAll(Call* call, uint64_t* count, uint64_t* result) {
    ScriptContext* context = call->context;
    const char* haystack = call->text[0];
    uint64_t length = call->length[0], needle = call->length[1], with = call->length[2];
    if (needle == 0) return kScriptNativeDeclined;
    uint64_t steps = 1;
    *count = 0;
    // The first walk counts matches and steps. The increment runs after a replaced match and is
    // skipped by the break, so the count holds the matches alone.
    for (int64_t at = 0;; (*count)++) {
        at = Find(haystack, length, call->text[1], needle, at, false, &steps);
        if (at < 0) break;
        // Going on behind the match keeps matches from overlapping: "aa" in "aaa" is found once,
        // at 0, and the search from 2 finds no more.
        at += (int64_t)needle;
        // For each match the body spends one more loop round and one more call of StringFind.
        steps += 2;
    }
    // Charged before the buffer is allocated, so declining leaves nothing to free.
    if (!Spend(context, steps)) return kScriptNativeDeclined;
    Builder builder;
    // Matches don't overlap, so count * needle is at most the length. Replacing "." by "--" in
    // "a.b.c" takes 5 - 2 + 4 = 7 bytes, the length of "a--b--c".
    if (!BuilderStart(call, &builder, length - *count * needle + *count * with)) return kScriptNativeFailed;
    uint64_t start = 0;
    for (uint64_t i = 0; i < *count; i++) {
        uint64_t ignored = 0;
        // Repeats the search from the same starting points as the first walk, so each of the
        // counted matches is found again and -1 can't occur here. The steps go to a throwaway
        // counter, as they are already charged.
        uint64_t at = (uint64_t)Find(haystack, length, call->text[1], needle, (int64_t)start, false, &ignored);
        BuilderAppend(&builder, haystack + start, at - start);
        BuilderAppend(&builder, call->text[2], with);
        start = at + needle;
    }
    // Copies what follows the last match, or the entire haystack when there was none.
    BuilderAppend(&builder, haystack + start, length - start);
    *result = ScriptStringAdopt(context, builder.bytes, builder.length);
    return *result ? kScriptNativeDone : kScriptNativeFailed;
}

ScriptNativeResult StringReplaceAllWithCount(ScriptContext* context, ScriptTask* task) {
    LOAD("sss");
    // ReplaceAll sets both only when it is done, so they must not be read before that check.
    uint64_t count, result;
    ScriptNativeResult done = ReplaceAll(&call, &count, &result);
    if (done != kScriptNativeDone) return done;
    // Three arguments make way for two results: the text below with flag 1, and the count on top
    // as a plain number.
    task->depth -= 3;
    task->stack[task->depth] = result;
    task->stackFlags[task->depth++] = 1;
    task->stack[task->depth] = count;
    task->stackFlags[task->depth++] = 0;
    return kScriptNativeDone;
}

ScriptNativeResult StringReplaceAll(ScriptContext* context, ScriptTask* task) {
    LOAD("sss");
    uint64_t count, result;
    ScriptNativeResult done = ReplaceAll(&call, &count, &result);
    if (done != kScriptNativeDone) return done;
    return Return(&call, result, 1);
}

ScriptNativeResult StringRepeat(ScriptContext* context, ScriptTask* task) {
    LOAD("si");
    int64_t times = (int64_t)call.word[1];
    uint64_t length = call.length[0];
    // A negative count is the body's assertion; a length past any budget is
    // left to the body to run out of.
    if (times < 0 || (length && (uint64_t)times > UINT64_MAX / length)) return kScriptNativeDeclined;
    // One step per repeat, charged before the buffer is requested, so a count beyond the budget is
    // turned away without asking for its memory.
    if (!Spend(context, (uint64_t)times)) return kScriptNativeDeclined;
    Builder builder;
    if (!BuilderStart(&call, &builder, length * (uint64_t)times)) return kScriptNativeFailed;
    // The length test ends the loop at once for an empty text, where a large count would spin
    // without adding a byte.
    for (int64_t i = 0; i < times && length; i++) BuilderAppend(&builder, call.text[0], length);
    return ReturnBuilt(&call, &builder);
}

// An error value: success with a plain payload, or a failure with the code.
ScriptNativeResult ReturnErrorValue(Call* call, bool success, uint64_t payload) {
    ScriptContext* context = call->context;
    uint64_t code = 0;
    if (!success) {
        static const char kInvalid[] = "INVALID_FORMAT";
        // The code is made before the error entry, so the entry is never reachable with an unset
        // payload.
        code = ScriptStringCreate(context, kInvalid, sizeof kInvalid - 1);
        if (!code) return kScriptNativeFailed;
        // The code takes the argument's slot, which is read: a root.
        Slot(call, 0) = code;
        SlotFlag(call, 0) = 1;
    }
    uint64_t index = ScriptHeapAllocate(context);
    // On this path the code string may already exist; it is held by the argument's slot and needs
    // no freeing here.
    if (!index) return kScriptNativeFailed;
    ScriptHeapEntry* entry = &context->entries[index];
    entry->kind = kScriptHeapError;
    entry->first.word = success;
    // A failure carries a string, which a collection must follow; a success carries a plain
    // number, which must not be taken for a heap index.
    entry->payloadManaged = !success;
    entry->second.word = success ? payload : code;
    return Return(call, index, 1);
}

ScriptNativeResult StringParseFloat(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    // A traced example: "-12.5" sets negative, then value goes 1, 12 and, after the point, 12 + 5
    // * 0.1 = 12.5, negated at the end. The empty text is valid and gives 0.
    double value = 0.0, weight = 0.1;
    bool negative = false, fraction = false, valid = true;
    for (uint64_t i = 0; i < call.length[0] && valid; i++) {
        uint8_t b = (uint8_t)call.text[0][i];
        if (i == 0 && b == '-') {
            negative = true;
        } else if (b == '_') {
        } else if (b == '.' && !fraction) {
            fraction = true;
        } else if (b >= '0' && b <= '9') {
            double digit = (double)(b - '0');
            if (fraction) {
                // Product and sum are separate operations as in the body; merging them into one
                // multiply-add would round once instead of twice and could change the last bit.
                double step = digit * weight;
                value += step;
                // The weight is divided down digit by digit rather than taken from a table, so its
                // rounding errors are the same as the body's.
                weight = weight / 10.0;
            } else {
                double scaled = value * 10.0;
                value = scaled + digit;
            }
        } else {
            // Reached by a second point, a minus after the first byte and anything else that is
            // not a digit or '_'. The loop then ends, and the value so far is ignored.
            valid = false;
        }
    }
    if (!Spend(context, call.length[0])) return kScriptNativeDeclined;
    if (negative) value = -value;
    uint64_t word;
    memcpy(&word, &value, 8);
    return ReturnErrorValue(&call, valid, word);
}

ScriptNativeResult StringParseInteger(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    // Unsigned, so a number too large wraps around instead of being undefined behaviour, as signed
    // overflow would be in C++.
    uint64_t value = 0;
    bool negative = false, valid = true;
    for (uint64_t i = 0; i < call.length[0] && valid; i++) {
        uint8_t b = (uint8_t)call.text[0][i];
        if (i == 0 && b == '-')
            negative = true;
        else if (b >= '0' && b <= '9')
            value = value * 10 + (uint64_t)(b - '0');
        else if (b != '_')
            valid = false;
    }
    if (!Spend(context, call.length[0])) return kScriptNativeDeclined;
    // Subtracting from 0 negates without signed overflow. "-42" gathers 4, then 42, and gives the
    // bits of -42; "-9223372036854775808" gathers 2 to the 63rd, whose negation has the same bits
    // and is the smallest integer.
    return ReturnErrorValue(&call, valid, negative ? 0 - value : value);
}

// ---- Paths ----

ScriptNativeResult PathTrimTrailingSlash(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    uint64_t length = call.length[0];
    // Takes off a single slash: "a//" becomes "a/" and "/" becomes the empty text. The length is
    // tested first, since length - 1 would wrap for an empty one.
    if (!length || call.text[0][length - 1] != '/') return ReturnArgument(&call, 0);
    return ReturnText(&call, call.text[0], length - 1);
}

ScriptNativeResult PathEnsureTrailingSlash(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    uint64_t length = call.length[0];
    // An empty text does not end in a slash, so it becomes "/".
    if (length && call.text[0][length - 1] == '/') return ReturnArgument(&call, 0);
    Builder builder;
    if (!BuilderStart(&call, &builder, length + 1)) return kScriptNativeFailed;
    BuilderAppend(&builder, call.text[0], length);
    BuilderAppend(&builder, "/", 1);
    return ReturnBuilt(&call, &builder);
}

ScriptNativeResult PathGetLeadingDirectories(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    uint64_t steps = 1;
    int64_t at = Find(call.text[0], call.length[0], "/", 1, (int64_t)call.length[0] - 1, true, &steps);
    if (!Spend(context, steps)) return kScriptNativeDeclined;
    // Cuts in front of the last slash: "a/b/c" gives "a/b". With no slash, or with one only at the
    // start as in "/a", the result is empty.
    return ReturnText(&call, call.text[0], at < 0 ? 0 : (uint64_t)at);
}

// ---- Integer mathematics ----

ScriptNativeResult IntegerModulo(ScriptContext* context, ScriptTask* task) {
    LOAD("ii");
    int64_t x = (int64_t)call.word[0], y = (int64_t)call.word[1];
    // Declining here leaves the assertion to the body and also keeps the % below from dividing by
    // zero or by -1, which overflows for the smallest integer.
    if (y < 1) return kScriptNativeDeclined;
    int64_t remainder = x % y;
    // C++ gives the remainder the sign of x, so it is lifted into 0 to y - 1: -7 % 3 is -1, and
    // adding 3 gives 2.
    return ReturnInt(&call, remainder < 0 ? remainder + y : remainder);
}

ScriptNativeResult IntegerAbsolute(ScriptContext* context, ScriptTask* task) {
    LOAD("i");
    // Negates the unsigned word, so the smallest integer, which has no positive counterpart, comes
    // back as itself without undefined behaviour.
    return Return(&call, (int64_t)call.word[0] < 0 ? 0 - call.word[0] : call.word[0], 0);
}

ScriptNativeResult IntegerMaximum(ScriptContext* context, ScriptTask* task) {
    LOAD("ii");
    // The comparison must be signed, or negative numbers would count as the largest; the chosen
    // word is returned as it is.
    return Return(&call, (int64_t)call.word[0] > (int64_t)call.word[1] ? call.word[0] : call.word[1], 0);
}

ScriptNativeResult IntegerMinimum(ScriptContext* context, ScriptTask* task) {
    LOAD("ii");
    return Return(&call, (int64_t)call.word[0] < (int64_t)call.word[1] ? call.word[0] : call.word[1], 0);
}

ScriptNativeResult IntegerClamp(ScriptContext* context, ScriptTask* task) {
    LOAD("iii");
    int64_t x = (int64_t)call.word[0], low = (int64_t)call.word[1], high = (int64_t)call.word[2];
    if (low > high) return kScriptNativeDeclined;
    return ReturnInt(&call, x < low ? low : x > high ? high : x);
}

// The run lengths, with the steps of the body's loop.
ScriptNativeResult ReturnCount(Call* call, uint64_t count) {
    // The body's loop makes one round per bit counted, so the count is also the number of steps.
    if (!Spend(call->context, count)) return kScriptNativeDeclined;
    return ReturnInt(call, (int64_t)count);
}

ScriptNativeResult IntegerCountLeastSignificantZeroBits(ScriptContext* context, ScriptTask* task) {
    LOAD("i");
    // __builtin_ctzll is undefined for 0, so that case is answered with 64, where the body's loop
    // stops. For 8, binary 1000, the result is 3.
    return ReturnCount(&call, call.word[0] ? (uint64_t)__builtin_ctzll(call.word[0]) : 64);
}

ScriptNativeResult IntegerCountLeastSignificantOneBits(ScriptContext* context, ScriptTask* task) {
    LOAD("i");
    // Inverting turns the run of ones into a run of zeros: 7 has 3 zeros at the low end once
    // inverted. When all bits are set the inverse is 0, and the answer is 64.
    return ReturnCount(&call, ~call.word[0] ? (uint64_t)__builtin_ctzll(~call.word[0]) : 64);
}

ScriptNativeResult IntegerCountMostSignificantZeroBits(ScriptContext* context, ScriptTask* task) {
    LOAD("i");
    // __builtin_clzll is undefined for 0 too, hence the test. For 1 the result is 63.
    return ReturnCount(&call, call.word[0] ? (uint64_t)__builtin_clzll(call.word[0]) : 64);
}

ScriptNativeResult IntegerCountMostSignificantOneBits(ScriptContext* context, ScriptTask* task) {
    LOAD("i");
    return ReturnCount(&call, ~call.word[0] ? (uint64_t)__builtin_clzll(~call.word[0]) : 64);
}

ScriptNativeResult IntegerCountOneBits(ScriptContext* context, ScriptTask* task) {
    LOAD("i");
    // The body goes through all 64 bits whatever the value, so the charge is fixed.
    if (!Spend(context, 64)) return kScriptNativeDeclined;
    return ReturnInt(&call, __builtin_popcountll(call.word[0]));
}

// ---- Floating-point mathematics ----

double FloatArgument(const Call* call, uint64_t i) {
    double value;
    // Reads the word's bits as a double without breaking the aliasing rules, the reverse of
    // ReturnFloat.
    memcpy(&value, &call->word[i], 8);
    return value;
}

ScriptNativeResult MathLinearRemap(ScriptContext* context, ScriptTask* task) {
    LOAD("fffff");
    double x = FloatArgument(&call, 0), fromStart = FloatArgument(&call, 1), fromEnd = FloatArgument(&call, 2);
    double toStart = FloatArgument(&call, 3), toEnd = FloatArgument(&call, 4);
    // One rounding per operation, in the body's order.
    double offset = x - fromStart;
    // A span of zero is not rejected: the division below then gives an infinity or NaN by the
    // floating-point rules.
    double span = fromEnd - fromStart;
    double ratio = offset / span;
    double scaled = ratio * (toEnd - toStart);
    // For x = 5 mapped from 0..10 to 100..200, the ratio is 0.5, scaled is 50 and the result 150.
    // An x outside the source range is not clamped.
    return ReturnFloat(&call, scaled + toStart);
}

ScriptNativeResult MathSign(ScriptContext* context, ScriptTask* task) {
    LOAD("f");
    double x = FloatArgument(&call, 0);
    // Both comparisons are false for NaN, so it gives 0.0, and so does negative zero.
    return ReturnFloat(&call, x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0);
}

ScriptNativeResult FloatAbsolute(ScriptContext* context, ScriptTask* task) {
    LOAD("f");
    double x = FloatArgument(&call, 0);
    return ReturnFloat(&call, x < 0.0 ? -x : x);
}

ScriptNativeResult FloatMaximum(ScriptContext* context, ScriptTask* task) {
    LOAD("ff");
    double x = FloatArgument(&call, 0), y = FloatArgument(&call, 1);
    // The order of the operands matters: if either one is NaN the comparison is false and y is
    // returned, as in the body.
    return ReturnFloat(&call, x >= y ? x : y);
}

ScriptNativeResult FloatMinimum(ScriptContext* context, ScriptTask* task) {
    LOAD("ff");
    double x = FloatArgument(&call, 0), y = FloatArgument(&call, 1);
    return ReturnFloat(&call, x <= y ? x : y);
}

// A NaN for x fails both comparisons and comes back unchanged.
double Clamp(double x, double low, double high) { return x <= low ? low : x >= high ? high : x; }

ScriptNativeResult FloatClamp(ScriptContext* context, ScriptTask* task) {
    LOAD("fff");
    double low = FloatArgument(&call, 1), high = FloatArgument(&call, 2);
    // Written as a negated <= so that a NaN bound is declined too; low > high would be false for
    // it and let it through.
    if (!(low <= high)) return kScriptNativeDeclined;
    return ReturnFloat(&call, Clamp(FloatArgument(&call, 0), low, high));
}

ScriptNativeResult FloatClamp01(ScriptContext* context, ScriptTask* task) {
    LOAD("f");
    if (!Spend(context, 1)) return kScriptNativeDeclined; // the body's call
    return ReturnFloat(&call, Clamp(FloatArgument(&call, 0), 0.0, 1.0));
}

// ---- UTF-8 ----

int64_t CodepointLength(int64_t c) {
    // The high bits of a lead byte tell how long its sequence is: 226 & 240 is 224, so a character
    // starting with byte 226 takes 3 bytes.
    if ((c & 128) == 0) return 1;
    if ((c & 224) == 192) return 2;
    if ((c & 240) == 224) return 3;
    if ((c & 248) == 240) return 4;
    // Covers continuation bytes, lead bytes from 248 up and the -1 that ByteAt gives outside the
    // text, as -1 has all the tested bits set.
    return 0;
}

int64_t Advance(const Call* call, int64_t i) {
    // Passes an earlier failure on, so a script may chain calls and test the position once at the
    // end.
    if (i == -1) return -1;
    int64_t length = CodepointLength(ByteAt(call, 0, i));
    // A sequence cut off by the end of the text gives -1. The bytes after the lead are not
    // examined here; StringUTF8Decode does that.
    if (length == 0 || i + length > (int64_t)call->length[0]) return -1;
    return i + length;
}

ScriptNativeResult StringUTF8CodepointLength(ScriptContext* context, ScriptTask* task) {
    LOAD("i");
    return ReturnInt(&call, CodepointLength((int64_t)call.word[0]));
}

ScriptNativeResult StringUTF8Advance(ScriptContext* context, ScriptTask* task) {
    LOAD("si");
    return ReturnInt(&call, Advance(&call, (int64_t)call.word[1]));
}

ScriptNativeResult StringUTF8Retreat(ScriptContext* context, ScriptTask* task) {
    LOAD("si");
    int64_t i = (int64_t)call.word[1];
    if (i == -1) return ReturnInt(&call, -1);
    if (i < 1 || i > (int64_t)call.length[0]) return kScriptNativeDeclined;
    // Walks back over continuation bytes, which have the form 10xxxxxx, by at most three, since a
    // sequence has up to four bytes. In the two bytes 195 169 with i = 2, it starts at 1, a
    // continuation byte, and stops at 0.
    int64_t start = i - 1;
    while (start > 0 && start > i - 4 && (ByteAt(&call, 0, start) & 192) == 128) start--;
    if (!Spend(context, 4)) return kScriptNativeDeclined;
    // Stepping forward from the lead must land exactly on i; a stray continuation byte or a
    // sequence of another length gives -1.
    return ReturnInt(&call, Advance(&call, start) == i ? start : -1);
}

ScriptNativeResult StringUTF8Count(ScriptContext* context, ScriptTask* task) {
    LOAD("s");
    int64_t count = 0;
    // Advance moves forward by at least one byte or gives -1, so the loop ends. The break skips
    // the increment, which is why the -1 set below survives.
    for (int64_t i = 0; i < (int64_t)call.length[0]; count++) {
        i = Advance(&call, i);
        if (i == -1) {
            count = -1;
            break;
        }
    }
    if (!Spend(context, 2 * call.length[0])) return kScriptNativeDeclined;
    return ReturnInt(&call, count);
}

ScriptNativeResult StringUTF8Decode(ScriptContext* context, ScriptTask* task) {
    LOAD("si");
    int64_t i = (int64_t)call.word[1];
    // 65533 is U+FFFD, the Unicode replacement character. It answers every undecodable position
    // here, so a script can't tell it from the same character really being in the text.
    if (i == -1) return ReturnInt(&call, 65533);
    int64_t b = ByteAt(&call, 0, i);
    int64_t length = CodepointLength(b);
    if (length == 0 || i + length > (int64_t)call.length[0]) return ReturnInt(&call, 65533);
    // Strips the length marker from the lead byte, which leaves 5, 4 or 3 bits of the value; a
    // single byte is the value itself.
    int64_t value = length == 2 ? b & 31 : length == 3 ? b & 15 : length == 4 ? b & 7 : b;
    for (int64_t j = 1; j < length; j++) {
        int64_t c = ByteAt(&call, 0, i + j);
        if ((c & 192) != 128) return ReturnInt(&call, 65533);
        // Each continuation byte adds six bits. For 226 130 172 the value starts at 2, becomes 2 *
        // 64 + 2 = 130 and then 130 * 64 + 44 = 8364, the euro sign.
        value = (value << 6) | (c & 63);
    }
    return ReturnInt(&call, value);
}

ScriptNativeResult StringUTF8Encode(ScriptContext* context, ScriptTask* task) {
    LOAD("i");
    int64_t value = (int64_t)call.word[0];
    // Four bytes hold 3 + 6 + 6 + 6 = 21 bits, so 2097151 is the largest value that can be
    // written; others are replaced by U+FFFD.
    if (value < 0 || value >= 2097152) {
        if (!Spend(context, 1)) return kScriptNativeDeclined; // the body calls itself
        value = 65533;
    }
    char bytes[4];
    uint64_t length;
    if (value < 128) {
        bytes[0] = (char)value;
        length = 1;
    } else if (value < 2048) {
        // The marker 192 announces two bytes, and the low six bits go to the second. 233 gives 192
        // | 3 = 195 and 128 | 41 = 169.
        bytes[0] = (char)(192 | (value >> 6));
        bytes[1] = (char)(128 | (value & 63));
        length = 2;
    } else if (value < 65536) {
        // Three bytes carry 4 + 6 + 6 bits: 8364 gives 226, 130 and 172, the reverse of the
        // decoding above.
        bytes[0] = (char)(224 | (value >> 12));
        bytes[1] = (char)(128 | ((value >> 6) & 63));
        bytes[2] = (char)(128 | (value & 63));
        length = 3;
    } else {
        // Four bytes carry the remaining range: 128512 gives 240, 159, 152 and 128.
        bytes[0] = (char)(240 | (value >> 18));
        bytes[1] = (char)(128 | ((value >> 12) & 63));
        bytes[2] = (char)(128 | ((value >> 6) & 63));
        bytes[3] = (char)(128 | (value & 63));
        length = 4;
    }
    // The length goes along explicitly, so the value 0 makes a string of one zero byte and not an
    // empty one.
    return ReturnText(&call, bytes, length);
}

struct Twin {
    const char* name;
    ScriptNativeFunction function;
};

// Makes the script name and the C++ function from one word, so they can't differ. The UTF-8 length
// function is entered by hand because its script name starts with an underscore and the C++ one
// does not.
#define TWIN(name) {#name, name}
// A twin's index is its place in this table, so reordering changes what an index obtained earlier
// refers to. Functions of the library that draw on RandomInt have no entry and run as script.
const Twin kTwins[] = {
    TWIN(StringSlice),
    TWIN(CharacterToByte),
    TWIN(StringFromByte),
    TWIN(StringContains),
    TWIN(StringTrim),
    TWIN(StringSplitByCharacter),
    TWIN(StringSplitFirst),
    TWIN(StringSplitLast),
    TWIN(StringJoin),
    TWIN(StringEndsWith),
    TWIN(StringStartsWith),
    TWIN(CharacterIsAlnum),
    TWIN(CharacterIsSpace),
    TWIN(CharacterIsDigit),
    TWIN(CharacterToUpperRaw),
    TWIN(CharacterToLowerRaw),
    TWIN(StringToUpperRaw),
    TWIN(StringToLowerRaw),
    TWIN(StringRemoveOptionalPrefix),
    TWIN(StringRemoveOptionalSuffix),
    TWIN(StringFind),
    TWIN(StringFindFirst),
    TWIN(StringFindLast),
    TWIN(StringReplaceFirst),
    TWIN(StringReplaceLast),
    TWIN(StringReplaceAllWithCount),
    TWIN(StringReplaceAll),
    TWIN(StringRepeat),
    TWIN(StringParseFloat),
    TWIN(StringParseInteger),
    TWIN(PathTrimTrailingSlash),
    TWIN(PathEnsureTrailingSlash),
    TWIN(PathGetLeadingDirectories),
    TWIN(IntegerModulo),
    TWIN(IntegerAbsolute),
    TWIN(IntegerMaximum),
    TWIN(IntegerMinimum),
    TWIN(IntegerClamp),
    TWIN(IntegerCountLeastSignificantZeroBits),
    TWIN(IntegerCountLeastSignificantOneBits),
    TWIN(IntegerCountMostSignificantZeroBits),
    TWIN(IntegerCountMostSignificantOneBits),
    TWIN(IntegerCountOneBits),
    TWIN(MathLinearRemap),
    TWIN(MathSign),
    TWIN(FloatAbsolute),
    TWIN(FloatMaximum),
    TWIN(FloatMinimum),
    TWIN(FloatClamp),
    TWIN(FloatClamp01),
    {"_StringUTF8CodepointLength", StringUTF8CodepointLength},
    TWIN(StringUTF8Advance),
    TWIN(StringUTF8Retreat),
    TWIN(StringUTF8Count),
    TWIN(StringUTF8Decode),
    TWIN(StringUTF8Encode),
};
#undef TWIN

constexpr uint64_t kTwinCount = sizeof kTwins / sizeof kTwins[0];

} // namespace

int64_t ScriptBaseNativeFind(const char* name, uint64_t length) {
    // With the twins switched off every name looks unknown, and callers get the same -1 as for a
    // function without a twin.
    if (!gEnabled) return -1;
    // The lengths are compared before the bytes, so the name need not end in a zero byte and a
    // mere prefix of a twin's name does not match.
    for (uint64_t i = 0; i < kTwinCount; i++)
        if (strlen(kTwins[i].name) == length && memcmp(kTwins[i].name, name, length) == 0) return (int64_t)i;
    return -1;
}

bool ScriptBaseNativeIndexValid(uint64_t index) { return index < kTwinCount; }

ScriptNativeResult ScriptBaseNativeCall(uint64_t index, ScriptContext* context, ScriptTask* task) {
    // The index is used unchecked: it must come from ScriptBaseNativeFind or have passed
    // ScriptBaseNativeIndexValid. On a declined result the arguments are still on the stack and no
    // steps are charged, so the caller can run the script body instead.
    return kTwins[index].function(context, task);
}

// Takes effect for lookups made afterwards, so it has to be called before the lookups it is meant
// to govern.
void ScriptBaseNativeSetEnabled(bool enabled) { gEnabled = enabled; }
