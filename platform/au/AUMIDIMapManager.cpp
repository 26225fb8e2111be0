// The host's MIDI mappings: the property calls that edit the list on the
// main thread, and the render-side matching that turns a message into a
// parameter value.

#include "platform/au/AUMIDIMapManager.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "platform/au/AUBase.h"
#include "platform/cf/CFValue.h"

// An immutable list as the render sees it; only the entries' `on` states change.
struct AUMIDIMapList {
    // Entries in use, not the allocated capacity. MapListPut relies on the maker of the list
    // having allocated enough.
    uint32_t count = 0;
    std::unique_ptr<AUMIDIMapEntry[]> entries;
    uint32_t hotSerial = 0; // 0: no hot mapping waits to be learned
    // What a learn will copy: parameter, range, flags and state. It has no message of its own, and
    // counts as set only while `hotSerial` is not 0.
    AUMIDIMapEntry hot;
};

// One record is 28 bytes (six 4-byte fields and four single bytes), so three mappings travel as
// 84.
static constexpr uint32_t MappingBytes = (uint32_t)sizeof(AUParameterMIDIMapping);

static AUMIDIMapList* MapListCreate(uint32_t capacity) {
    AUMIDIMapList* list = new AUMIDIMapList;
    // With capacity 0 `entries` stays null; the loops over it are bounded by `count`, so they
    // never touch it.
    if (capacity) list->entries.reset(new AUMIDIMapEntry[capacity]);
    return list;
}

// Copies field by field because the atomic member rules out plain assignment. Relaxed order is
// enough for `on`: publishing the list, or storing the learn serial, is what makes a copy visible
// to the other thread.
static void MapEntryCopy(AUMIDIMapEntry& to, const AUMIDIMapEntry& from) {
    to.mapping = from.mapping;
    to.parameterMinimum = from.parameterMinimum;
    to.parameterMaximum = from.parameterMaximum;
    to.on.store(from.on.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Two mappings of one message for one parameter are the same mapping.
static bool MapEntrySameKey(const AUParameterMIDIMapping& a, const AUParameterMIDIMapping& b) {
    // Flags and sub-range are left out, so setting the same message and parameter again with other
    // flags replaces the mapping. The channel nibble counts even with the any-channel flag: 0xB0
    // and 0xB1 make two mappings.
    return a.status == b.status && a.data1 == b.data1 && a.parameterID == b.parameterID && a.scope == b.scope &&
           a.element == b.element;
}

// The list with `count` more free entries after the old ones, hot mapping kept.
static AUMIDIMapList* MapListCopy(const AUMIDIMapList* from, uint32_t extra) {
    AUMIDIMapList* list = MapListCreate(from->count + extra);
    for (uint32_t i = 0; i < from->count; i++) MapEntryCopy(list->entries[i], from->entries[i]);
    list->count = from->count;
    list->hotSerial = from->hotSerial;
    MapEntryCopy(list->hot, from->hot);
    return list;
}

// Adds to a list made with room for it, replacing the same mapping.
static void MapListPut(AUMIDIMapList* list, const AUMIDIMapEntry& entry) {
    // A replaced mapping keeps its place in the list; a new one goes to the end.
    for (uint32_t i = 0; i < list->count; i++) {
        if (MapEntrySameKey(list->entries[i].mapping, entry.mapping)) {
            MapEntryCopy(list->entries[i], entry);
            return;
        }
    }
    MapEntryCopy(list->entries[list->count++], entry);
}

// Counts each new key once, whether it repeats in the list or within `added`. With A and B in the
// list, adding B, C, C gives 3: B is found in the list, the first C counts, and the second is
// found among the earlier additions.
static uint32_t MapListCountAfterAdding(const AUMIDIMapList* list, const AUMIDIMapEntry* added, uint32_t count) {
    uint32_t total = list->count;
    for (uint32_t i = 0; i < count; i++) {
        bool known = false;
        for (uint32_t j = 0; j < list->count && !known; j++)
            known = MapEntrySameKey(list->entries[j].mapping, added[i].mapping);
        for (uint32_t j = 0; j < i && !known; j++) known = MapEntrySameKey(added[j].mapping, added[i].mapping);
        if (!known) total++;
    }
    return total;
}

// ---------------------------------------------------------------- main thread

CAAUMIDIMapManager::CAAUMIDIMapManager(AUBase* unit) : unit(unit) { published.store(MapListCreate(0)); }

// The render must have stopped calling Apply by now, since the hazard mark is not consulted here.
// The published list is never also in `retired`, so nothing is deleted twice.
CAAUMIDIMapManager::~CAAUMIDIMapManager() {
    delete published.load();
    for (AUMIDIMapList* list : retired) delete list;
}

// A learned mapping still waiting in the slot is not counted until a property call folds it in.
uint32_t CAAUMIDIMapManager::MappingCount() const { return published.load(std::memory_order_relaxed)->count; }

void CAAUMIDIMapManager::Publish(AUMIDIMapList* list) {
    // The exchange must come before the hazard read. Acquire does the reverse, storing its mark
    // and then reading `published` again, so under sequential consistency either this thread sees
    // the mark or the render sees the new list.
    retired.push_back(published.exchange(list, std::memory_order_seq_cst));
    // The render takes only the published list, so every replaced one it does
    // not hold right now is free.
    AUMIDIMapList* held = hazard.load(std::memory_order_seq_cst);
    // Compacts in place. There is one hazard mark, so at most one old list survives; a later
    // Publish or the destructor frees it.
    size_t kept = 0;
    for (AUMIDIMapList* old : retired) {
        if (old == held)
            retired[kept++] = old;
        else
            delete old;
    }
    retired.resize(kept);
}

void CAAUMIDIMapManager::FoldLearned() {
    // Acquire pairs with the release store in Apply: once a serial is seen, the fields of
    // `learned` are complete.
    const uint32_t serial = learnedSerial.load(std::memory_order_acquire);
    if (!serial) return;
    const AUMIDIMapList* current = published.load(std::memory_order_relaxed);
    // A learn from a list already replaced (its hot mapping set again or
    // taken) is stale.
    if (serial == current->hotSerial) {
        AUMIDIMapList* next = MapListCopy(current, 1);
        next->hotSerial = 0;
        // With the list at its limit, a learn with a new key is dropped although the hot mapping
        // is still cleared. One that replaces an existing key leaves the count unchanged and still
        // goes in.
        if (MapListCountAfterAdding(current, &learned, 1) <= AUMIDIMappingLimit) MapListPut(next, learned);
        Publish(next);
    }
    // Hands the slot back to the render, so it must follow the last read of `learned`; earlier,
    // the render could overwrite the slot in mid-copy.
    learnedSerial.store(0, std::memory_order_release);
}

AUStatus CAAUMIDIMapManager::CheckMapping(const AUParameterMIDIMapping& mapping, AUMIDIMapEntry* entry) {
    if (mapping.scope != AUScopeGlobal || mapping.element != 0) return AUStatusInvalidPropertyValue;
    AUParameterInfo info{};
    if (unit->GetParameterInfo(AUScopeGlobal, mapping.parameterID, &info) != AUStatusNoError)
        return AUStatusInvalidPropertyValue;
    // The flag makes the name string ours to release, and only the range is wanted here.
    if (info.flags & AUParameterFlagReleaseName) CFRelease(info.nameString);
    // ApplyEntry scales and clamps with this range on the render thread without checking it again.
    // A NaN bound fails the finite test.
    if (!std::isfinite(info.minimum) || !std::isfinite(info.maximum) || info.minimum > info.maximum)
        return AUStatusInvalidPropertyValue;
    entry->mapping = mapping;
    entry->parameterMinimum = info.minimum;
    entry->parameterMaximum = info.maximum;
    // Seeds the state for toggles too: a note toggle given with this bit starts on, so its first
    // press sends the bottom value.
    entry->on.store((mapping.flags & AUParameterMIDIMappingBipolar_On) ? 1 : 0, std::memory_order_relaxed);
    return AUStatusNoError;
}

AUStatus CAAUMIDIMapManager::GetPropertyInfo(uint32_t id, AUScopeId scope, uint32_t element, uint32_t* size,
                                             bool* writable) {
    if (scope != AUScopeGlobal) return AUStatusInvalidScope;
    if (element != 0) return AUStatusInvalidElement;
    // Folding first makes the sizes include a mapping just learned. With two mappings and a valid
    // learn of a new one, the full list reports 84 bytes and the hot mapping 0.
    FoldLearned();
    const AUMIDIMapList* current = published.load(std::memory_order_relaxed);
    if (id == AUPropertyAllParameterMIDIMappings)
        *size = current->count * MappingBytes;
    else if (id == AUPropertyHotMapParameterMIDIMapping)
        *size = current->hotSerial ? MappingBytes : 0;
    else
        *size = MappingBytes;
    *writable = true;
    return AUStatusNoError;
}

AUStatus CAAUMIDIMapManager::GetProperty(uint32_t id, AUScopeId scope, uint32_t element, void* data, uint32_t* size) {
    uint32_t needed = 0;
    bool writable = false;
    // Checks scope and element and also folds, so the list read below is the one `needed` was
    // computed from.
    AUStatus status = GetPropertyInfo(id, scope, element, &needed, &writable);
    if (status) return status;
    if (id != AUPropertyAllParameterMIDIMappings && id != AUPropertyHotMapParameterMIDIMapping)
        return AUStatusInvalidProperty; // add and remove are commands, not values
    if (!data) {
        *size = needed;
        return AUStatusNoError;
    }
    if (*size < needed) return AUStatusInvalidPropertyValue;
    // Relaxed is enough because lists are published on this same thread.
    const AUMIDIMapList* current = published.load(std::memory_order_relaxed);
    auto* out = static_cast<uint8_t*>(data);
    if (id == AUPropertyHotMapParameterMIDIMapping) {
        // With no hot mapping pending, `needed` is 0: nothing is written and the call still
        // succeeds.
        if (current->hotSerial) std::memcpy(out, &current->hot.mapping, MappingBytes);
    } else {
        for (uint32_t i = 0; i < current->count; i++) {
            const AUMIDIMapEntry& entry = current->entries[i];
            AUParameterMIDIMapping mapping = entry.mapping;
            // The stored flags stay as the host gave them while the render moves `on`, so the on
            // bit is rebuilt from the live state.
            if (mapping.flags & AUParameterMIDIMappingBipolar) {
                mapping.flags &= ~(uint32_t)AUParameterMIDIMappingBipolar_On;
                if (entry.on.load(std::memory_order_relaxed)) mapping.flags |= AUParameterMIDIMappingBipolar_On;
            }
            std::memcpy(out + (size_t)i * MappingBytes, &mapping, MappingBytes);
        }
    }
    *size = needed;
    return AUStatusNoError;
}

AUStatus CAAUMIDIMapManager::SetProperty(uint32_t id, AUScopeId scope, uint32_t element, const void* data,
                                         uint32_t size) {
    uint32_t unused = 0;
    bool writable = false;
    AUStatus status = GetPropertyInfo(id, scope, element, &unused, &writable);
    if (status) return status;
    // Size 0 is allowed, even with null data: setting the whole list that way empties it.
    if (size % MappingBytes || (size && !data)) return AUStatusInvalidPropertyValue;
    const uint32_t count = size / MappingBytes;
    if (count > AUMIDIMappingLimit) return AUStatusInvalidPropertyValue;
    if (id == AUPropertyHotMapParameterMIDIMapping && count != 1) return AUStatusInvalidPropertyValue;

    // Copied out first: the caller's bytes need not be aligned.
    std::unique_ptr<AUMIDIMapEntry[]> given(count ? new AUMIDIMapEntry[count] : nullptr);
    // One bad mapping returns before anything is published, so none of the batch takes effect.
    for (uint32_t i = 0; i < count; i++) {
        AUParameterMIDIMapping mapping;
        std::memcpy(&mapping, static_cast<const uint8_t*>(data) + (size_t)i * MappingBytes, MappingBytes);
        // Removal matches by message and parameter only; the parameter may be gone.
        if (id == AUPropertyRemoveParameterMIDIMapping)
            given[i].mapping = mapping;
        else if ((status = CheckMapping(mapping, &given[i])))
            return status;
    }

    // Read after GetPropertyInfo has folded, so a mapping learned before this call is part of the
    // list being edited.
    const AUMIDIMapList* current = published.load(std::memory_order_relaxed);
    AUMIDIMapList* next = nullptr;
    switch (id) {
        case AUPropertyAllParameterMIDIMappings: {
            AUMIDIMapList empty;
            empty.hotSerial = current->hotSerial;
            MapEntryCopy(empty.hot, current->hot);
            next = MapListCopy(&empty, count);
            // Duplicates within the batch merge, the later one winning.
            for (uint32_t i = 0; i < count; i++) MapListPut(next, given[i]);
            break;
        }
        case AUPropertyHotMapParameterMIDIMapping:
            next = MapListCopy(current, 0);
            MapEntryCopy(next->hot, given[0]);
            // The message is what will be learned, so whatever the host put here is dropped.
            next->hot.mapping.status = 0;
            next->hot.mapping.data1 = 0;
            // A fresh serial for each hot mapping lets FoldLearned tell a learn of this one from a
            // learn of its predecessor. After 0xFFFFFFFF the counter skips 0, which means none.
            next->hotSerial = nextHotSerial++;
            if (!nextHotSerial) nextHotSerial = 1;
            break;
        case AUPropertyAddParameterMIDIMapping:
            if (MapListCountAfterAdding(current, given.get(), count) > AUMIDIMappingLimit)
                return AUStatusInvalidPropertyValue;
            // Makes room for the whole batch; duplicates leave some of it unused.
            next = MapListCopy(current, count);
            for (uint32_t i = 0; i < count; i++) MapListPut(next, given[i]);
            break;
        default: {
            next = MapListCopy(current, 0);
            uint32_t kept = 0;
            // Compacts in place; `kept` never passes `i`, so no unread entry is overwritten.
            // Removing B from A, B, C moves C to index 1 and leaves a count of 2.
            for (uint32_t i = 0; i < next->count; i++) {
                bool removed = false;
                for (uint32_t j = 0; j < count && !removed; j++)
                    removed = MapEntrySameKey(next->entries[i].mapping, given[j].mapping);
                if (!removed) MapEntryCopy(next->entries[kept++], next->entries[i]);
            }
            next->count = kept;
            break;
        }
    }
    Publish(next);
    // A learn the render made from the list just replaced is stale: clear the
    // slot now so the new hot mapping can learn without waiting for a call.
    FoldLearned();
    return AUStatusNoError;
}

// ---------------------------------------------------------------- render thread

AUMIDIMapList* CAAUMIDIMapManager::Acquire() {
    // Mark the list, then check it is still the published one: a list the
    // main thread replaced before seeing the mark may already be freed.
    AUMIDIMapList* list = published.load(std::memory_order_seq_cst);
    // Repeats only if a new list was published in between. The returned list stays allocated until
    // Release clears the mark.
    for (;;) {
        hazard.store(list, std::memory_order_seq_cst);
        AUMIDIMapList* again = published.load(std::memory_order_seq_cst);
        if (again == list) return list;
        list = again;
    }
}

static bool MapEntryMatches(const AUParameterMIDIMapping& m, uint8_t kind, uint8_t channel, uint8_t data1) {
    if (kind != (m.status & 0xF0)) return false;
    // A status of 0xB3 matches channel 3 alone unless the any-channel flag is set.
    if (!(m.flags & AUParameterMIDIMappingAnyChannel) && channel != (m.status & 0x0F)) return false;
    switch (kind) {
        case 0xB0: return data1 == m.data1;
        case 0x80:
        case 0x90:
        case 0xA0: return (m.flags & AUParameterMIDIMappingAnyNote) || data1 == m.data1;
        // For program change, channel pressure and pitch bend, `data1` carries the value rather
        // than selecting a controller or key, so it is not compared.
        default: return true;
    }
}

// Messages a hot mapping learns from: controllers, pressed notes, pressures, pitch bend.
static bool MapLearnable(uint8_t kind, uint8_t data2) {
    // A note-on with velocity 0 is a release in MIDI, hence the test of `data2`.
    return kind == 0xB0 || (kind == 0x90 && data2) || kind == 0xA0 || kind == 0xD0 || kind == 0xE0;
}

void CAAUMIDIMapManager::ApplyEntry(AUMIDIMapEntry& entry, uint8_t kind, uint8_t data1, uint8_t data2,
                                    uint32_t offset) {
    const AUParameterMIDIMapping& m = entry.mapping;
    // The message's value: 7 bits, or 14 for pitch bend.
    uint32_t raw = data2, top = 127;
    // These two kinds have a single data byte, so the value is in `data1`.
    if (kind == 0xC0 || kind == 0xD0) raw = data1;
    if (kind == 0xE0) {
        // The low seven bits come first: bytes 0 and 64 give 8192, the centre of the wheel, which
        // counts as upper.
        raw = data1 | (uint32_t)data2 << 7;
        top = 16383;
    }
    const bool upper = raw > top / 2; // 64 and up of 127, 8192 and up of 16383
    float low = entry.parameterMinimum, high = entry.parameterMaximum;
    if (m.flags & AUParameterMIDIMappingSubRange) {
        low = m.subRangeMin;
        high = m.subRangeMax;
    }
    float value;
    if (m.flags & AUParameterMIDIMappingToggle) {
        if (kind == 0x90) {
            if (!data2) return; // a release leaves the toggle as it is
            // Flips the state: from 0 the first press sends `high`, the next `low`. A separate
            // load and store suffice because the render alone changes the state of an entry in
            // use.
            const uint8_t on = entry.on.load(std::memory_order_relaxed) ^ 1;
            entry.on.store(on, std::memory_order_relaxed);
            value = on ? high : low;
        } else {
            value = upper ? high : low;
        }
    } else if (m.flags & AUParameterMIDIMappingBipolar) {
        entry.on.store(upper ? 1 : 0, std::memory_order_relaxed);
        value = upper ? high : low;
    } else {
        // Controller value 64 on a range of 0 to 1 gives 64/127, about 0.504. A sub-range with its
        // ends swapped runs backwards: from 1 down to 0, value 127 gives 0.
        value = low + (high - low) * ((float)raw / (float)top);
    }
    // Sub-range bounds are not checked when a mapping is set, so NaN can arise here. The clamp
    // below would turn it into the parameter's minimum instead of leaving the parameter alone.
    if (std::isnan(value)) return;
    value = std::fmin(std::fmax(value, entry.parameterMinimum), entry.parameterMaximum);
    // The clamp above keeps a wider sub-range inside the parameter's own range. If the unit
    // refuses the value, listeners are not told.
    if (unit->SetParameter(m.parameterID, AUScopeGlobal, 0, value, offset) != AUStatusNoError) return;
    AUEvent event{AUEventParameterValueChange, unit->GetComponentInstance(), m.parameterID, AUScopeGlobal, 0};
    AUEventListenerNotify(unit, &event);
}

void CAAUMIDIMapManager::Apply(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2, uint32_t offset) {
    const uint8_t kind = status & 0xF0;
    AUMIDIMapList* list = Acquire();
    // Does not stop at the first match: one controller may drive several parameters.
    for (uint32_t i = 0; i < list->count; i++)
        if (MapEntryMatches(list->entries[i].mapping, kind, channel, data1))
            ApplyEntry(list->entries[i], kind, data1, data2, offset);
    if (list->hotSerial) {
        // Acquire pairs with the store of 0 in FoldLearned, so the main thread has finished
        // reading the slot before it is refilled.
        uint32_t serial = learnedSerial.load(std::memory_order_acquire);
        if (!serial && MapLearnable(kind, data2)) {
            MapEntryCopy(learned, list->hot);
            learned.mapping.status = (uint8_t)(kind | (channel & 0x0F));
            // Pitch bend and channel pressure store 0, since their `data1` is a value; otherwise
            // learning the same message twice could give two different keys.
            learned.mapping.data1 = (kind == 0xB0 || kind == 0x90 || kind == 0xA0) ? data1 : 0;
            // Updating the local copy lets the message that was learned also set the parameter, in
            // the test below.
            serial = list->hotSerial;
            // Must come after the fields of `learned` are written, as it tells the main thread
            // they may be read.
            learnedSerial.store(serial, std::memory_order_release);
        }
        // Until the main thread folds it into the list, the slot is the mapping.
        if (serial == list->hotSerial && MapEntryMatches(learned.mapping, kind, channel, data1))
            ApplyEntry(learned, kind, data1, data2, offset);
    }
    // From here the main thread may free `list`, so nothing may use it or its entries any more.
    Release();
}
