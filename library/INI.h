// INI text: the tokenizer shared by the settings file, design files and the
// skin palette, and the writer of one item.
//
// The tokenizer trims nothing and reads one item per call; every text pointer
// points into the caller's buffer. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct INIState {
    uint8_t* cursor; // next unread byte
    char* section;   // current section, kept until the next header
    char* key;       // key, or the whole comment line of a comment item
    char* value;
    uint64_t remaining; // bytes left from the cursor
    uint64_t sectionLength;
    uint64_t keyLength;
    uint64_t valueLength;
    uint8_t kind; // what the last item was: INIItemKey, INIItemSection or INIItemComment
};

enum { INIItemKey = 0, INIItemSection = 1, INIItemComment = 2 };

// Next item into state; 1 when an item was produced, 0 at the end. With
// terminate the parts are zero-terminated in place (the byte behind each is
// overwritten) and empty parts point to a shared empty string.
int INIParse(INIState* state, bool terminate);

// One item as text, at most capacity bytes; returns the bytes written. A
// section item has empty key and value; a key starting with '[' is refused.
size_t INIEmit(const INIState* item, char* output, size_t capacity);
