/*
 * Splits INI text in place, one item per call, and turns single items back into text. The caller's
 * INIState carries the position: INIParse reads cursor and remaining, fills the pointer and length
 * pairs and moves on, so it is called with the same state until it returns 0. The section stays in
 * the state across key and comment items, which is how a key is tied to its header. INIEmit takes
 * the same structure but goes by the lengths and the first key byte, not by kind.
 */
#include "library/INI.h"

static char iniEmptyText[1] = {0};

// A key before any header leaves section as the caller set it, so the state must start with
// section null or valid.
int INIParse(INIState* state, bool terminate) {
    if (state->remaining == 0) return 0;
    uint8_t* p = state->cursor;
    uint8_t* end = p + state->remaining;
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r')) p++;
    if (p == end) {
        state->cursor = p;
        state->remaining = 0;
        return 0;
    }
    // Where each part ends, so terminate can write its zero afterwards.
    uint8_t* sectionEnd = nullptr;
    uint8_t* keyEnd;
    uint8_t* valueEnd = nullptr;
    if (*p == ';') {
        state->kind = INIItemComment;
        uint8_t* q = p;
        while (q < end && *q != '\n' && *q != 0) q++;
        state->key = (char*)p;
        state->keyLength = (uint64_t)(q - p);
        keyEnd = q;
        state->value = nullptr;
        state->valueLength = 0;
        state->cursor = q < end && *q == '\n' ? q + 1 : q;
    } else if (*p == '[') {
        state->kind = INIItemSection;
        uint8_t* q = p + 1;
        while (q < end && *q != ']' && *q != 0) q++;
        state->section = (char*)(p + 1);
        state->sectionLength = (uint64_t)(q - p - 1);
        sectionEnd = q;
        state->key = state->value = nullptr;
        state->keyLength = state->valueLength = 0;
        keyEnd = nullptr;
        // The rest of a header's line is parsed as the next item: "[a] x=1" gives section "a",
        // then key "x" with value "1".
        state->cursor = q < end && *q == ']' ? q + 1 : q;
    } else {
        state->kind = INIItemKey;
        uint8_t* q = p;
        while (q < end && *q != '=' && *q != '\n' && *q != 0) q++;
        state->key = (char*)p;
        state->keyLength = (uint64_t)(q - p);
        keyEnd = q;
        // The first '=' splits, so "a=b=c" is key "a" with value "b=c". A line without one has a
        // null value, while "a=" points to an empty one.
        if (q < end && *q == '=') {
            uint8_t* v = q + 1;
            uint8_t* w = v;
            while (w < end && *w != '\n' && *w != 0) w++;
            state->value = (char*)v;
            state->valueLength = (uint64_t)(w - v);
            valueEnd = w;
            q = w;
        } else {
            state->value = nullptr;
            state->valueLength = 0;
        }
        state->cursor = q < end && *q == '\n' ? q + 1 : q;
    }
    // A zero byte ends a part without being consumed by it: step over it so
    // the next call cannot produce the same empty item forever.
    if (state->cursor < end && *state->cursor == 0) state->cursor++;
    state->remaining = (uint64_t)(end - state->cursor);
    if (terminate) {
        // The byte behind a part is always its delimiter or the caller's
        // terminating zero, never text of a later item.
        if (sectionEnd && sectionEnd < end) *sectionEnd = 0;
        // A part that runs up to end gets no zero here, because that byte may lie outside the
        // buffer.
        if (keyEnd && keyEnd < end) *keyEnd = 0;
        if (valueEnd && valueEnd < end) *valueEnd = 0;
        if (!state->section || state->sectionLength == 0) state->section = iniEmptyText;
        if (!state->key || state->keyLength == 0) state->key = iniEmptyText;
        if (!state->value || state->valueLength == 0) state->value = iniEmptyText;
    }
    return 1;
}

// Output is cut silently at capacity, so a result equal to capacity may be incomplete. Key "a"
// with value "1" gives the four bytes of "a=1" and a newline.
size_t INIEmit(const INIState* item, char* output, size_t capacity) {
    size_t written = 0;
    auto put = [&](char c) {
        if (written < capacity) output[written++] = c;
    };
    auto putText = [&](const char* text, uint64_t length) {
        for (uint64_t i = 0; i < length; i++) put(text[i]);
    };
    if (item->keyLength == 0 && item->valueLength == 0) {
        put('\n');
        put('[');
        putText(item->section, item->sectionLength);
        put(']');
        put('\n');
        return written;
    }
    if (item->key[0] == '[') return 0;
    putText(item->key, item->keyLength);
    // A comment's key is its whole line including the ';', so it goes out without '='.
    if (item->key[0] != ';') put('=');
    putText(item->value, item->valueLength);
    put('\n');
    return written;
}
