/*
 * Fills the first 20 bytes of a record, leaving its name and values untouched.
 */
#include "engine/PatchRecord.h"

void PatchRecordWriteHeader(PatchRecord* record) {
    record->magic = kPatchRecordMagic;
    record->version = kPatchRecordVersion;
    record->slotIndex = 0;
    record->unused = 0;
}
