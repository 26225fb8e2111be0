// Patch blending: continuous parameters meet half way, discrete ones take
// either side, read-only ones keep theirs; a file that is no patch, or that
// cannot be read, is refused with its text.
#include "SampleTestSupport.h"

#include <cmath>

#include "engine/ParameterTable.h"
#include "engine/ValueTypeTable.h"
#include "library/File.h"
#include "library/PatchBlend.h"

namespace {

class PatchBlend : public SampleLibraryTest {
protected:
    // Nothing here closes the handle that is passed on: the callback takes it over, and the
    // refusal test below counts handles to prove it.
    bool Blend(const std::string& bytes, MyPlugin* plugin) {
        std::string path = WriteFile("other.synthpatch", bytes);
        std::u32string wide = Wide(path);
        return PatchBlendCallback(plugin, 0, FileOpenReadBytes(path.c_str(), true), wide.c_str());
    }
};

TEST_F(PatchBlend, MixesEachKindOfParameterByItsRule) {
    TestInstance instance;
    MyPlugin* plugin = instance.plugin;
    // The other patch: every continuous value 1 - current, every discrete
    // value its maximum, plus values a load would clean.
    std::string file = PatchImage(plugin);
    std::vector<float> current(plugin->synth.values, plugin->synth.values + kParameterCount);
    std::vector<float> other(kParameterCount);
    // Parameter values start at byte 116 of the image, four bytes each, so parameter 2 lies at
    // byte 124. With 1 - current as the other side, a current 0.3 meets 0.7 and must blend to 0.5.
    for (int p = 0; p < kParameterCount; p++) {
        const ValueType* type = ValueTypeGet(ParameterTable[p].valueType);
        other[p] = type->discrete ? (float)type->maximum : 1.0f - current[p];
        PokeBytes<float>(&file, 116 + 4 * p, other[p]);
    }
    int nanParameter = -1;
    for (int p = 0; p < kParameterCount && nanParameter < 0; p++)
        if (!ParameterIsDiscrete(p) && !ValueTypeGet(ParameterTable[p].valueType)->hostReadOnly) nanParameter = p;
    PokeBytes<float>(&file, 116 + 4 * nanParameter, NAN);
    // The NaN is expected to count as 0, so this parameter ends at half its current value and the
    // general formula below still holds.
    other[nanParameter] = 0.0f;
    std::memcpy(&file[16], "other name", 11);
    // A fixed seed makes choices drawn from rand the same in every run.
    srand(7);
    ASSERT_TRUE(Blend(file, plugin));
    int fromFile = 0, kept = 0;
    for (int p = 0; p < kParameterCount; p++) {
        const ValueType* type = ValueTypeGet(ParameterTable[p].valueType);
        float v = plugin->synth.values[p];
        // The blend must reach both the stored patch and the running synth, or the two would
        // disagree.
        EXPECT_EQ(plugin->patch.values[p], v) << p;
        if (type->hostReadOnly) {
            EXPECT_EQ(v, current[p]) << p;
        } else if (type->discrete) {
            EXPECT_TRUE(v == current[p] || v == other[p]) << p;
            // Only parameters whose two sides differ are counted; one already at its maximum
            // cannot show which side was taken. The counts must both end above zero, so a blend
            // that favours one side throughout fails.
            fromFile += v == other[p] && v != current[p];
            kept += v == current[p] && v != other[p];
        } else {
            EXPECT_FLOAT_EQ(v, (other[p] + current[p]) / 2.0f) << p;
        }
    }
    EXPECT_GT(fromFile, 0);
    EXPECT_GT(kept, 0);
    EXPECT_STREQ(plugin->patch.name, "init"); // the file's name is not used
    EXPECT_EQ(dialogs->Messages(), std::vector<std::string>{});
}

TEST_F(PatchBlend, RefusesWhatIsNoPatch) {
    TestInstance instance;
    int32_t openFiles = outstandingFileHandleCount.load();
    std::string good = PatchImage(instance.plugin);
    std::string newer = good;
    PokeBytes<uint64_t>(&newer, 8, 25);
    std::string wrongMagic = good;
    wrongMagic[0] ^= 1;
    std::vector<float> before(instance.plugin->synth.values, instance.plugin->synth.values + kParameterCount);
    // The three files are one cut short, one with 25 as the 64-bit number at byte 8, and one with
    // a single bit flipped in its first byte.
    for (const std::string& bytes : {good.substr(0, 16119), newer, wrongMagic})
        EXPECT_FALSE(Blend(bytes, instance.plugin));
    EXPECT_FALSE(PatchBlendCallback(instance.plugin, 0, -1, U"/nowhere"));
    // A file of exactly the limit's length is already refused, and with the access text, not the
    // one for an unsupported patch.
    std::string huge = WriteFile("huge.synthpatch", std::string(kPatchBlendReadLimit, 'x'));
    std::u32string hugePath = Wide(huge);
    EXPECT_FALSE(PatchBlendCallback(instance.plugin, 0, FileOpenReadBytes(huge.c_str(), true), hugePath.c_str()));
    const std::string notSupported = "The selected file did not contain a supported patch.";
    const std::string notAccessed = "The selected file could not be accessed.";
    EXPECT_EQ(dialogs->Messages(),
              (std::vector<std::string>{notSupported, notSupported, notSupported, notAccessed, notAccessed}));
    // A refusal leaves the sound as it was: no value may change, even in part.
    EXPECT_EQ(std::vector<float>(instance.plugin->synth.values, instance.plugin->synth.values + kParameterCount),
              before);
    EXPECT_EQ(outstandingFileHandleCount.load(), openFiles);
}

} // namespace
