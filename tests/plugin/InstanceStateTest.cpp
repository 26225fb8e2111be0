/*
 * Saves and restores an instance's state through the calls a host uses, and compares the results
 * byte for byte. A saved state is a dictionary whose data entry holds one blob: 8 zero bytes, the
 * patch record, then the curve stream from byte 16128. The helpers copy that blob out, let a test
 * alter the record in place and wrap it up again for a restore. The tests then look at the copies
 * a restore has to bring into line: the patch, the synth's values and snapshot, and what the host
 * reads.
 */
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "InstrumentFixture.h"
#include "base/Stream.h"
#include "engine/EngineMessage.h"
#include "engine/ParameterTable.h"
#include "engine/PatchRecord.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "engine/SynthState.h"
#include "platform/cf/CFValue.h"
#include "plugin/InstanceState.h"

namespace {

using InstanceState = InstrumentFixture;

// Has the engine write its curves into a buffer, which gives the exact bytes a saved state should
// end with. They are copied out before the buffer is freed.
std::vector<uint8_t> CurveStream(MyPlugin* plugin) {
    ByteBuffer buffer{};
    StreamRecord record = StreamRecordForWriting(&buffer);
    EngineMessage(&plugin->synth, kEngineMessageShapesSave, 0, &record);
    std::vector<uint8_t> bytes(buffer.data, buffer.data + buffer.length);
    ByteBufferFree(&buffer);
    return bytes;
}

// Returns a copy, so the state may be released straight afterwards. The data entry must be there.
std::vector<uint8_t> Blob(const CFValue* state) {
    const CFValue* data = CFDictionaryGetValue(state, "data");
    return std::vector<uint8_t>(CFDataGetBytes(data), CFDataGetBytes(data) + CFDataGetLength(data));
}

// A state dictionary around the given blob.
CFValue* StateWith(const std::vector<uint8_t>& blob) {
    CFValue* state = CFDictionaryCreate();
    CFValue* data = CFDataCreate(blob.data(), blob.size());
    CFDictionarySetValue(state, "data", data);
    // The dictionary keeps its own reference, so this one is given up here; the caller releases
    // the dictionary. It has no key but data, which is enough for a restore to succeed.
    CFRelease(data);
    return state;
}

// Points into the blob past its 8 leading bytes, so changes go straight into the blob, and the
// pointer is good only until the vector is resized or destroyed.
PatchRecord* RecordIn(std::vector<uint8_t>& blob) { return reinterpret_cast<PatchRecord*>(blob.data() + 8); }

TEST_F(InstanceState, DictionaryKeys) {
    CFValue* state = nullptr;
    ASSERT_EQ(au->saveState(instance, &state), 0);
    int64_t v = 0;
    ASSERT_TRUE(CFNumberGetInt64(CFDictionaryGetValue(state, "version"), &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(CFNumberGetInt64(CFDictionaryGetValue(state, "type"), &v));
    EXPECT_EQ(v, 0x61756d75);
    ASSERT_TRUE(CFNumberGetInt64(CFDictionaryGetValue(state, "subtype"), &v));
    EXPECT_EQ(v, 0x74737379);
    ASSERT_TRUE(CFNumberGetInt64(CFDictionaryGetValue(state, "manufacturer"), &v));
    EXPECT_EQ(v, 0x4f626c6e);
    EXPECT_STREQ(CFStringGetCString(CFDictionaryGetValue(state, "name")), "User Patch");
    std::vector<uint8_t> blob = Blob(state);
    // Something must follow byte 16128, where the curve stream begins; this also keeps the
    // iterators below within the blob.
    ASSERT_GT(blob.size(), 16128u);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.begin() + 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::memcmp(blob.data() + 8, &plugin->patch, sizeof(PatchRecord)), 0);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 16128, blob.end()), CurveStream(plugin));
    au->valueRelease(state);
}

TEST_F(InstanceState, SaveMergesPendingHostValues) {
    // The value is only pending after this call; the save has to merge it into the record and
    // leave nothing pending.
    au->setParameter(instance, kParameterFilterCutoff, AUScopeGlobal, 0, 0.75f, 0);
    CFValue* state = nullptr;
    ASSERT_EQ(au->saveState(instance, &state), 0);
    std::vector<uint8_t> blob = Blob(state);
    EXPECT_EQ(RecordIn(blob)->values[kParameterFilterCutoff], 0.75f);
    EXPECT_EQ(instrument->pendingAny, 0);
    au->valueRelease(state);
}

TEST_F(InstanceState, SaveThenRestoreIsByteForByte) {
    // An edited patch: name, a value, an author and notes, a stored value
    // beyond the parameters.
    std::strcpy(plugin->patch.name, "Glass Choir");
    plugin->patch.values[kParameterFilterDrive] = 0.3f;
    // The record has more room than there are parameters, and a restore must carry that part over
    // too.
    plugin->patch.values[3999] = 12.5f;
    std::strcpy(plugin->synth.shapes->author, "someone");
    std::strcpy(plugin->synth.shapes->patchNotes, "notes");
    plugin->synth.shapes->shapes[4].points[1].y = 0.75f;
    CFValue* saved = nullptr;
    ASSERT_EQ(au->saveState(instance, &saved), 0);
    const std::vector<uint8_t> blob = Blob(saved);

    // A second, fresh instance takes the state, so nothing checked on it can be left over from the
    // one that was edited.
    AUInstance* other = au->create();
    MyPlugin* otherPlugin = static_cast<MyInstrument*>(other->unit)->plugin;
    EXPECT_EQ(au->restoreState(other, saved), 0);
    EXPECT_EQ(std::memcmp(&otherPlugin->patch, blob.data() + 8, sizeof(PatchRecord)), 0);
    EXPECT_EQ(CurveStream(otherPlugin), std::vector<uint8_t>(blob.begin() + 16128, blob.end()));
    EXPECT_STREQ(otherPlugin->synth.shapes->author, "someone");
    // A restore fills the synth's working values and its snapshot as well as the patch, and the
    // three must agree.
    EXPECT_EQ(std::memcmp(otherPlugin->synth.values, otherPlugin->patch.values, sizeof otherPlugin->synth.values), 0);
    EXPECT_EQ(std::memcmp(otherPlugin->synth.snapshot, otherPlugin->patch.values, sizeof otherPlugin->synth.snapshot),
              0);
    float published = 0;
    au->getParameter(other, kParameterFilterDrive, AUScopeGlobal, 0, &published);
    EXPECT_EQ(published, 0.3f);
    // A good restore leaves this flag at 0, while the fall back to the defaults sets it to 1.
    EXPECT_EQ(otherPlugin->synth.patchChanged, 0);

    // And through the byte form a host keeps in a file.
    CFValue* bytes = nullptr;
    ASSERT_EQ(au->saveStateBytes(other, &bytes), 0);
    EXPECT_EQ(au->restoreStateBytes(instance, au->dataBytes(bytes), au->dataLength(bytes)), 0);
    EXPECT_STREQ(plugin->patch.name, "Glass Choir");
    au->valueRelease(bytes);
    au->destroy(other);
    au->valueRelease(saved);
}

TEST_F(InstanceState, ValuesAreCleanedAndStoredAsVersion24) {
    CFValue* saved = nullptr;
    ASSERT_EQ(au->saveState(instance, &saved), 0);
    std::vector<uint8_t> blob = Blob(saved);
    au->valueRelease(saved);
    PatchRecord* record = RecordIn(blob);
    // An older version is taken and stored as 24; a newer one, such as 25, is refused in a later
    // test.
    record->version = 0;
    record->slotIndex = 7; // only slot 0 exists: taken as 0
    // Fills the name to its last byte with no terminator; the restore has to put a 0 at index 99.
    std::memset(record->name, 'x', sizeof record->name);
    // Out of range on both sides: 1.7 comes back as 1 and -0.2 as 0. The mode 3.6 is cut to 3, not
    // rounded to 4, and both NaN and minus infinity become 0.
    record->values[kParameterFilterCutoff] = 1.7f;
    record->values[kParameterMasterVolume] = -0.2f;
    record->values[kParameterFilterMode] = 3.6f;
    record->values[kParameterAmpAttackTime] = NAN;
    record->values[kParameterAmpHoldTime] = -INFINITY;
    CFValue* state = StateWith(blob);
    EXPECT_EQ(au->restoreState(instance, state), 0);
    CFRelease(state);
    EXPECT_EQ(plugin->patch.version, 24u);
    EXPECT_EQ(plugin->patch.slotIndex, 0);
    EXPECT_EQ(plugin->patch.name[99], 0);
    EXPECT_EQ(plugin->synth.values[kParameterFilterCutoff], 1.0f);
    EXPECT_EQ(plugin->synth.values[kParameterMasterVolume], 0.0f);
    EXPECT_EQ(plugin->synth.values[kParameterFilterMode], 3.0f);
    // The checks are spread over the values, the snapshot and the patch, since the cleaned number
    // has to reach each of them.
    EXPECT_EQ(plugin->synth.snapshot[kParameterAmpAttackTime], 0.0f);
    EXPECT_EQ(plugin->patch.values[kParameterAmpHoldTime], 0.0f);
}

// Host values set before a restore are replaced by it: the next render
// plays the restored value, and the host reads it.
TEST_F(InstanceState, ARestoreReplacesPendingHostValues) {
    Start();
    CFValue* saved = nullptr;
    ASSERT_EQ(au->saveState(instance, &saved), 0);
    std::vector<uint8_t> blob = Blob(saved);
    au->valueRelease(saved);
    // The restored mode is 2 and the pending one 3, so the number the engine sees tells which of
    // them won.
    RecordIn(blob)->values[kParameterFilterMode] = 2.0f;
    au->setParameter(instance, kParameterFilterMode, AUScopeGlobal, 0, 3.0f, 0); // pending
    CFValue* state = StateWith(blob);
    ASSERT_EQ(au->restoreState(instance, state), 0);
    CFRelease(state);
    ASSERT_EQ(Render(16), 0);
    // The fixture records each call to the engine; this is the filter mode the last render handed
    // to it.
    EXPECT_EQ(engineCalls.back().snapshot5, 2.0f);
    float host = 0;
    au->getParameter(instance, kParameterFilterMode, AUScopeGlobal, 0, &host);
    EXPECT_EQ(host, 2.0f);
    // This merge would write the 3 back if the restore had left it pending.
    InstrumentSyncHostParameters(plugin); // the editor's merge brings nothing stale back
    EXPECT_EQ(plugin->synth.values[kParameterFilterMode], 2.0f);

    // The same for a state that falls back to the defaults.
    au->setParameter(instance, kParameterFilterMode, AUScopeGlobal, 0, 3.0f, 0);
    EXPECT_EQ(au->restoreState(instance, nullptr), AUStatusInvalidPropertyValue);
    ASSERT_EQ(Render(16), 0);
    EXPECT_EQ(engineCalls.back().snapshot5, ParameterTable[kParameterFilterMode].hostDefault);
}

// Discrete values outside their items keep the meaning they have there
// through a restore (no destination, no source, a silent filter, an empty
// slot), and come back out of the next save as they went in.
TEST_F(InstanceState, DiscreteValuesOutsideTheirItemsKeepTheirMeaning) {
    Start();
    InstrumentHooksTable.engineRender = nullptr; // the real engine
    CFValue* saved = nullptr;
    ASSERT_EQ(au->saveState(instance, &saved), 0);
    const std::vector<uint8_t> good = Blob(saved);
    au->valueRelease(saved);
    struct Case {
        int parameter;
        float value;
        bool silent; // the note makes no sound
    } cases[] = {
        {kParameterFilterMode, 0.0f, true},
        {kParameterFilterMode, 5.0f, true},
        {kParameterFilterMode, 4095.0f, true},
        {kParameterEnvelope1Assignment1Destination, 4095.0f, false},
        {kParameterMatrixSource1, 30.0f, false},
        {kParameterEffectSlot1, 4095.0f, false},
        {kParameterMasterCoarsePitchQuantize, 0.0f, false},
        {kParameterMasterCoarsePitchQuantize, 1e30f, false},
    };
    // Every row starts from the same good blob, so one row's value does not carry over to the
    // next.
    for (const Case& c : cases) {
        std::vector<uint8_t> blob = good;
        RecordIn(blob)->values[c.parameter] = c.value;
        // Destination numbers are one above the parameter's index. With a live target and a full
        // envelope amount, a source or destination wrongly read as a real one would act on
        // something.
        RecordIn(blob)->values[kParameterMatrixDestination1] = 1 + kParameterAmpGain; // the matrix source's target
        RecordIn(blob)->values[kParameterEnvelope1Assignment1Amount] = 1.0f;
        CFValue* state = StateWith(blob);
        ASSERT_EQ(au->restoreState(instance, state), 0);
        CFRelease(state);
        EXPECT_EQ(plugin->synth.values[c.parameter], c.value) << c.parameter;
        CFValue* again = nullptr;
        ASSERT_EQ(au->saveState(instance, &again), 0);
        // The whole blob is compared, so a value outside its items must be neither clamped nor
        // replaced on the way through.
        EXPECT_EQ(Blob(again), blob) << c.parameter << " " << c.value;
        au->valueRelease(again);

        au->midiEvent(instance, 0x90, 60, 100, 0);
        ASSERT_EQ(Render(4096), 0);
        float peak = 0;
        for (uint32_t i = 0; i < 4096; i++) peak = std::fmax(peak, std::fabs(list.buffers[0].data[i]));
        EXPECT_TRUE(std::isfinite(peak));
        // Silent: below -120 dBFS (the drive stage leaves a trace of the
        // fast exponential's rounding); sounding: above -40 dBFS.
        if (c.silent)
            EXPECT_LT(peak, 1e-6f) << c.parameter << " " << c.value;
        else
            EXPECT_GT(peak, 1e-2f) << c.parameter << " " << c.value;
        // Controller 120 is MIDI's All Sound Off. The short render lets it take effect, so this
        // note does not sound into the next row's peak.
        au->midiEvent(instance, 0xB0, 120, 0, 0);
        ASSERT_EQ(Render(16), 0);
    }
}

// Whatever a host sets, NaN and infinities included, a save, restore and
// save give the same bytes.
TEST_F(InstanceState, SaveRestoreSaveKeepsEveryHostValue) {
    const float specials[] = {NAN,  INFINITY, -INFINITY, -0.0f, 0.0f,   1.0f,   -1.0f,  0.5f,
                              3.9f, 4095.0f,  4096.0f,   1e30f, -1e30f, 1e-40f, 277.0f, 25.0f};
    // A fixed seed gives the same values on every run, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are dropped; 24
        // bits remain.
        return seed >> 8;
    };
    for (int round = 0; round < 40; round++) {
        for (int p = 0; p < kParameterCount; p++) {
            // About one value in three is a special one. The pick is divided by 3 before it
            // chooses among the 16: 48 gives 16, then index 0, NaN. The others run from -5000 /
            // 997, about -5.02, to 14999 / 997, about 15.04, and so fall on both sides of many
            // ranges.
            uint32_t pick = next();
            float value = pick % 3 == 0 ? specials[pick / 3 % std::size(specials)]
                                        : (float)((int32_t)(next() % 20000) - 5000) / 997.0f;
            au->setParameter(instance, (uint32_t)p, AUScopeGlobal, 0, value, 0);
        }
        CFValue* first = nullptr;
        ASSERT_EQ(au->saveState(instance, &first), 0);
        ASSERT_EQ(au->restoreState(instance, first), 0);
        CFValue* second = nullptr;
        ASSERT_EQ(au->saveState(instance, &second), 0);
        // Compares two saves and not the values set, since a save may clean a value but must then
        // give the same one again.
        EXPECT_EQ(Blob(first), Blob(second)) << "round " << round;
        au->valueRelease(first);
        au->valueRelease(second);
    }
}

// Each row spoils a good state in one way; every one loads the defaults.
TEST_F(InstanceState, UnusableStatesFallBackToDefaults) {
    CFValue* saved = nullptr;
    ASSERT_EQ(au->saveState(instance, &saved), 0);
    const std::vector<uint8_t> good = Blob(saved);
    au->valueRelease(saved);

    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
        bool hasData;
    };
    std::vector<Case> cases;
    cases.push_back({"no data key", {}, false});
    // One byte short of where the curves begin; the next row has the whole record but not one byte
    // of curves.
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 16127), true});
    cases.push_back({"no curve data", std::vector<uint8_t>(good.begin(), good.begin() + 16128), true});
    cases.push_back({"cut inside the curve data", std::vector<uint8_t>(good.begin(), good.end() - 10), true});
    std::vector<uint8_t> b = good;
    b[0] = 1;
    cases.push_back({"first word not zero", b, true});
    b = good;
    RecordIn(b)->version = 25;
    cases.push_back({"version 25", b, true});
    b = good;
    // Flips a single bit, so even a near miss of the magic must be refused.
    RecordIn(b)->magic ^= 1;
    cases.push_back({"wrong magic", b, true});
    b = good;
    b[16128] = 0; // curve stream version 0
    cases.push_back({"curve version 0", b, true});

    // Taken while the instance is still fresh, before the loop edits a curve, so these are the
    // default ones.
    const std::vector<uint8_t> defaultCurves = CurveStream(plugin);
    for (const Case& c : cases) {
        // Something to lose: an edited patch and curve.
        std::strcpy(plugin->patch.name, "edited");
        // The edits make sure the defaults checked below were put there by this restore. The flag
        // and the list of notifications are cleared for the same reason.
        plugin->synth.values[kParameterFilterCutoff] = 0.123f;
        plugin->synth.shapes->shapes[0].points[1].y = 0.9f;
        plugin->synth.patchChanged = 0;
        instrument->notifications.clear();
        // The row without data gets an empty dictionary, not an empty blob.
        CFValue* state = c.hasData ? StateWith(c.blob) : CFDictionaryCreate();
        EXPECT_EQ(au->restoreState(instance, state), AUStatusInvalidPropertyValue) << c.what;
        CFRelease(state);
        EXPECT_STREQ(plugin->patch.name, "init") << c.what;
        EXPECT_EQ(plugin->patch.magic, kPatchRecordMagic);
        EXPECT_EQ(plugin->patch.version, 24u);
        EXPECT_EQ(plugin->synth.values[kParameterFilterCutoff], ParameterTable[kParameterFilterCutoff].hostDefault)
            << c.what;
        EXPECT_EQ(plugin->synth.patchChanged, 1);
        ASSERT_NE(plugin->synth.shapes, nullptr);
        EXPECT_EQ(CurveStream(plugin), defaultCurves) << c.what;
        // The host is told as many times as there are parameters, since any of its values may have
        // changed.
        EXPECT_EQ(instrument->notifications.size(), (size_t)kParameterCount);
    }
    // No state at all is refused with the same status as a spoilt one.
    EXPECT_EQ(au->restoreState(instance, nullptr), AUStatusInvalidPropertyValue);
}

} // namespace
