/*
 * Turns the characters of a checked number token into one 64-bit word, as an integer in base 2, 10
 * or 16 or as the bits of a double; the node version picks the mode from the node's type.
 */
#include "script/ScriptNumber.h"

#include <cstring>

uint64_t ScriptNumberLiteralWord(const char* text, uint64_t length, bool isFloat) {
    if (isFloat) {
        double value = 0.0, weight = 0.1;
        bool fraction = false;
        for (uint64_t i = 0; i < length; i++) {
            char c = text[i];
            if (c == '_') continue;
            if (c == '.') {
                fraction = true;
                continue;
            }
            double digit = (double)(c - '0');
            if (fraction) {
                // For 1.25 this adds 2 * 0.1 and then 5 * 0.01 to 1.
                value += digit * weight;
                weight /= 10.0;
            } else {
                value = value * 10.0 + digit;
            }
        }
        uint64_t bits;
        memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    uint64_t base = 10, value = 0, i = 0;
    if (length >= 3 && text[0] == '0' && text[1] == 'b')
        base = 2, i = 2;
    else if (length >= 3 && text[0] == '0' && text[1] == 'x')
        base = 16, i = 2;
    for (; i < length; i++) {
        char c = text[i];
        if (c == '_') continue;
        // Lower case is tested first because 'a' is above 'A' in ASCII; 0x1f gives 1, then 1 * 16
        // + 15 = 31.
        uint64_t digit = c >= 'a'   ? (uint64_t)(c - 'a' + 10)
                         : c >= 'A' ? (uint64_t)(c - 'A' + 10)
                                    : (uint64_t)(c - '0');
        value = value * base + digit;
    }
    return value;
}

uint64_t ScriptNumberLiteralValue(const ASTNode* node) {
    bool isFloat = node->type && node->type->kind == ASTKindFloat;
    return ScriptNumberLiteralWord(node->token.text, node->token.length, isFloat);
}
