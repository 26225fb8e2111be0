// Unit presets through the envelope and LFO menus of the real editor: the
// file's name and bytes, loading it back, the refusals of short files and
// other versions, names with any letter case of ".dat", and names that
// would leave the folder.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/UnitPreset.h"
#include "tests/editor/PanelTestSupport.h"

namespace {

// The helpers work on the preset folder below the fixture's home. The tests put a file there or
// have the editor save one, then drive the copy menu of a unit and compare parameter values before
// and after.
class UnitPresetTest : public PanelTest {
protected:
    std::string Folder() { return home.string() + "/Unit Presets"; }
    // A file that can't be opened reads as an empty string, so a preset that was never saved fails
    // the size check in the test instead of here.
    std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a menu is opened. The folder must exist already, as a stream doesn't create it.
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(Folder() + "/" + name, std::ios::binary) << bytes;
    }
    // Ascending table order, which is also the order of the values in a preset file.
    std::vector<int32_t> UnitParameters(int32_t unit) {
        std::vector<int32_t> out;
        for (int32_t p = 0; p < kParameterCount; p++)
            if (ParameterTable[p].unit == unit) out.push_back(p);
        return out;
    }
    // The answers are queued before the click, because the menu takes them as it opens. The pump
    // then delivers what is answered later, such as the name prompt.
    void Menu(float which, const std::vector<std::string>& answers) {
        for (const std::string& answer : answers) Expect(answer);
        ClickAt(Find("button_copy", which));
        HeadlessPump();
    }
};

// Two 64-bit words in the machine's own byte order, magic first, 16 bytes in all.
std::string Header(uint64_t version) {
    std::string bytes(16, '\0');
    uint64_t words[2] = {kUnitPresetMagic, version};
    memcpy(bytes.data(), words, 16);
    return bytes;
}

TEST_P(UnitPresetTest, AnEnvelopePresetIsWrittenAndLoadedBack) {
    std::vector<int32_t> envelope = UnitParameters(8);
    ASSERT_FALSE(envelope.empty());
    for (size_t i = 0; i < envelope.size(); i++)
        Set(envelope[i], ParameterValueSanitise(envelope[i], 0.1f + 0.05f * (float)(i % 15)));
    // Read back after setting, so the file is compared with what the parameters really hold.
    std::vector<float> saved;
    for (int32_t p : envelope) saved.push_back(Value(p));

    Menu(8.0f, {"menu \"Save as unit preset...\"", "prompt Warm"});
    std::string bytes = Read(Folder() + "/02_Warm.dat");
    // 16 bytes of header, 4 of count, then one 4-byte float for each envelope parameter.
    ASSERT_EQ(bytes.size(), 16 + 4 + 4 * envelope.size());
    EXPECT_EQ(bytes.substr(0, 16), Header(1));
    uint32_t count;
    memcpy(&count, &bytes[16], 4);
    // The count is that of the whole parameter table, not the number of values that follow.
    EXPECT_EQ(count, (uint32_t)kParameterCount);
    for (size_t i = 0; i < envelope.size(); i++) {
        float value;
        memcpy(&value, &bytes[20 + 4 * i], 4);
        EXPECT_EQ(value, saved[i]);
    }

    // Envelope 3 shares the kind and loads it.
    UI()->tabMask = 0x40400;
    EditorSessionDraw(&session);
    Menu(10.0f, {"menu \"Warm\""});
    std::vector<int32_t> third = UnitParameters(10);
    // Compared by position: the two envelopes have different parameter indices but the same order.
    for (size_t i = 0; i < third.size(); i++) EXPECT_EQ(Value(third[i]), saved[i]);
}

// Refused, and the unit keeps every value: a file that holds no values
// must not reset them.
TEST_P(UnitPresetTest, FilesThatAreNoPresetAreRefused) {
    std::vector<int32_t> envelope = UnitParameters(8);
    Set(envelope.front(), ParameterValueSanitise(envelope.front(), 0.77f));
    std::vector<float> before;
    for (int32_t p : envelope) before.push_back(Value(p));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"02_Short.dat", Header(1).substr(0, 15)},
        {"02_Later.dat", Header(2) + std::string(4, '\0')},
        {"02_Header.dat", Header(1)},                          // nothing behind the header
        {"02_Cut.dat", Header(1) + std::string("\x14\x01", 2)}, // not even the value count
    };
    for (const auto& c : cases) {
        Write(c.name, c.bytes);
        // Drops "02_" and ".dat", 7 characters in all: "02_Short.dat" is listed as "Short".
        std::string title = std::string(c.name).substr(3, strlen(c.name) - 7);
        Menu(8.0f, {"menu \"" + title + "\"", std::string("error \"") + kUnitPresetInvalidErrorText + "\""});
        std::vector<float> after;
        for (int32_t p : envelope) after.push_back(Value(p));
        EXPECT_EQ(after, before) << c.name;
    }
}

// ".DAT" is listed like ".dat", and the file is opened as it is spelt.
TEST_P(UnitPresetTest, AnyLetterCaseOfTheExtensionLoads) {
    int32_t attack = UnitParameters(8).front();
    std::string bytes = Header(1);
    uint32_t count = kParameterCount;
    bytes.append((const char*)&count, 4);
    // A full set of values, of which only the first differs from the current ones.
    for (int32_t p : UnitParameters(8)) {
        float value = p == attack ? 0.25f : Value(p);
        bytes.append((const char*)&value, 4);
    }
    Write("02_Loud.DAT", bytes);
    Menu(8.0f, {"menu \"Loud\""});
    EXPECT_EQ(Value(attack), 0.25f);
}

TEST_P(UnitPresetTest, NamesAndKindsMakeTheFileName) {
    Menu(8.0f, {"menu \"Save as unit preset...\"", "prompt \"a/b\""});
    Menu(8.0f, {"menu \"Save as unit preset...\"", "prompt \"..\""});
    // Neither name may leave a file, be it in the folder or under a changed name.
    EXPECT_TRUE(std::filesystem::is_empty(Folder()));

    std::string narrow = Folder();
    // Widens byte by byte, which gives the right path only while it is plain ASCII.
    std::u32string folder(narrow.begin(), narrow.end());
    uint8_t header[kUnitPresetHeaderBytes];
    UnitPresetHeader(header);
    EXPECT_TRUE(UnitPresetWrite(folder.c_str(), 7, "Seven", header, sizeof header));
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/07_Seven.dat"));
    // The kind is written with two digits, 7 as "07", and 100 is refused.
    EXPECT_FALSE(UnitPresetWrite(folder.c_str(), 100, "Hundred", header, sizeof header));
}

INSTANTIATE_TEST_SUITE_P(Scales, UnitPresetTest, testing::Values(100), PanelScaleName);

} // namespace
