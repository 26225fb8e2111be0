// Element builder: the kind and key tables, sections and bodies, the editor
// hook's kinds, preview slots, and the bodies of definitions that make no
// element.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "UITestHarness.h"
#include "engine/ParameterTable.h"
#include "ui/toolkit/UIBuilder.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPalette.h"

namespace {

// Fixture shared by the builder tests. A test hands definition text to Build, then checks the
// returned elements, the lists reached through ui, or the captured messages. Only one test drives
// the builder directly, without any definition text.
struct UIBuilderTest : UITest {
    // Builds a definition into the main list and returns its elements in
    // tree order (the three layer roots left out), with stderr captured.
    std::vector<UIElement*> Build(const std::string& text, std::string* errors = nullptr) {
        // Capture has to start before Open, because parse and build messages are written to stderr
        // while it runs. It must also end on every path: googletest allows one stderr capture at a
        // time, so a second Build in the same test depends on this one being finished.
        testing::internal::CaptureStderr();
        bool opened = Open(text);
        std::string captured = testing::internal::GetCapturedStderr();
        if (errors) *errors = captured;
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function returning a vector. The test therefore carries on after a failed
        // Open, with an empty vector.
        EXPECT_TRUE(opened);
        return opened ? All(ui->mainList) : std::vector<UIElement*>();
    }
};

// Gives the bit pattern of a float, since an element's value is a raw 32-bit field that may hold a
// float or an integer. Bits(1.0f) is 0x3F800000, not 1. Copying the bytes avoids the undefined
// behaviour of reading a float through an integer pointer.
uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

TEST_F(UIBuilderTest, TheKindTableHasTheTwentySixBuiltInKinds) {
    // The order matters, as the table is compared index by index. If the count drops below 26 this
    // initialiser no longer compiles; if it grows, the extra entries here are null and the string
    // comparison fails until their names are added.
    const char* names[kUIBuiltInKindCount] = {"null",
                                              "dial",
                                              "slider",
                                              "radio",
                                              "toggle",
                                              "xy_pad",
                                              "hc_group",
                                              "hc_label",
                                              "hc_title",
                                              "polyphony",
                                              "resize_pad",
                                              "button_pitch_bend",
                                              "pick_modulation_destination",
                                              "info_text",
                                              "button_copy",
                                              "button_help",
                                              "button_settings",
                                              "button_bypass_fx",
                                              "button_bypass_seq",
                                              "button_patch_menu",
                                              "button_next_patch",
                                              "button_previous_patch",
                                              "button_close_popup",
                                              "button_close_popup_2",
                                              "link_audio_website",
                                              "link_audio_discord"};
    for (int32_t i = 0; i < kUIBuiltInKindCount; i++) EXPECT_STREQ(UIBuilderKinds()[i].name, names[i]);
    EXPECT_EQ(UIBuilderKindHandler("null"), UINullElementMessage);
    EXPECT_FALSE(UIBuilderSetKindHandler("null", nullptr));         // stays the toolkit's
    EXPECT_FALSE(UIBuilderSetKindHandler("curve_editor", nullptr)); // the editor hook's, not the table's
}

TEST_F(UIBuilderTest, PresetsAndKeys) {
    std::string errors;
    // Each definition yields one element, in order, so e[n] below belongs to the definition at
    // position n; the ninth yields none. The '-1' is quoted because a bare minus is an operator
    // token, and the parser rejects it where a value should start.
    auto e = Build(
        "dial: param = 'Master Volume' x = 10 y = 20 w = 30 h = 40;\n"
        "slider: tiny;\n"
        "slider: small;\n"
        "toggle: tiny;\n"
        "radio: which = 3 tab = 5;\n"
        "null: value = ff tab = 40 page = 200 cluster = 300 match_p = 'Effect Slot 1' match_i = 5;\n"
        "null: tab = '-1' no_hit bipolar invert_dial label_alt_pos has_used_indicator allow_in_mod_assign;\n"
        "null: hc_label = 'Label' check_hint = 'A hint';\n"
        "null: param = 'No Such Parameter' x = 1 = ;\n",
        &errors);
    // Fatal, because the checks below index up to e[7].
    ASSERT_EQ(e.size(), 8u) << errors;
    // The dial gives no value of its own, so 1.0 comes from its kind.
    EXPECT_EQ(e[0]->value, Bits(1.0f));
    EXPECT_EQ(e[0]->parameter, kParameterMasterVolume);
    EXPECT_EQ((std::vector<int32_t>{e[0]->x, e[0]->y, e[0]->w, e[0]->h}), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(e[1]->value, Bits(3.0f)); // "tiny" replaces the slider's 4.0
    EXPECT_EQ(e[2]->value, Bits(2.0f));
    EXPECT_EQ(e[3]->value, 0u); // no effect on a toggle
    EXPECT_EQ(e[4]->flags, kUIFlagRadio);
    EXPECT_EQ(e[4]->value, Bits(3.0f)); // "which" is a float
    // tab = 5 is stored as a bit, 1 << 5 = 32.
    EXPECT_EQ(e[4]->tabMask, 32u);
    EXPECT_EQ(e[5]->value, 255u); // "value" is hexadecimal raw bits
    EXPECT_EQ(e[5]->tabMask, 0u); // n >= 32: every tab
    // 200 - 256 = -56. The cluster of 300 on the next line comes back unchanged, so that field is
    // wider than a byte.
    EXPECT_EQ(e[5]->page, -56);   // 200 as a signed byte
    EXPECT_EQ(e[5]->cluster, 300);
    EXPECT_EQ(e[5]->matchParameter, kParameterEffectSlot1);
    EXPECT_EQ(e[5]->matchValue, 5.0f);
    EXPECT_EQ(e[6]->tabMask, 0u); // a negative n too, instead of an undefined shift
    EXPECT_EQ(e[6]->flags, kUIFlagNoHit | kUIFlagBipolar | kUIFlagInvertDial | kUIFlagLabelAltPos |
                               kUIFlagHasUsedIndicator | kUIFlagAllowInModAssign);
    EXPECT_STREQ((const char*)e[7]->context1, "Label");
    EXPECT_STREQ((const char*)e[7]->context0, "A hint");
    // The last line fails to parse at "= ;" after its pairs were read: not built.
    EXPECT_NE(errors.find("Expected string for key"), std::string::npos);
    for (UIElement* element : e) {
        EXPECT_EQ(element->referenceCount, 1u);
        EXPECT_GT(element->id, 0u);
    }
}

TEST_F(UIBuilderTest, AnUnknownParameterNameIsReportedAndTheElementStillBuilt) {
    std::string errors;
    // The failed lookup sits between two good pairs: the parameter found earlier must survive it,
    // and the x after it must still be read.
    auto e = Build("dial: param = 'Master Volume' param = 'Volume Of Everything' x = 3;", &errors);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]->parameter, kParameterMasterVolume); // left as it was
    EXPECT_EQ(e[0]->x, 3);
    EXPECT_EQ(errors, "Error: param 'Volume Of Everything' not found.\n");
}

TEST_F(UIBuilderTest, LaterPairsWinAndWithPairsComeFirst) {
    // The parser hands the builder x = 5, y = 6, x = 7 as one list. Pairs are applied in order, so
    // the element's own x replaces the block's, while y is kept.
    auto e = Build("with x = 5 y = 6 { null: x = 7; }");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]->x, 7);
    EXPECT_EQ(e[0]->y, 6);
}

TEST_F(UIBuilderTest, SectionsAndBodies) {
    // Five elements are expected, with x = 1, 2, 3, 4 and 5. The one in [other] is left out
    // together with its body, and building resumes at [default].
    auto e = Build(
        "null: x = 1 { null: x = 2 { null: x = 3; } null: x = 4; }\n"
        "[other]\nnull: x = 100 { null: x = 101; }\n"
        "[default]\nnull: x = 5;");
    ASSERT_EQ(e.size(), 5u);
    UIElementList* main = ui->mainList;
    // Counts direct children only; the elements with x = 2, 3 and 4 hang below the first one.
    ASSERT_EQ(main->count, 2u);
    EXPECT_EQ(main->elements[0]->x, 1);
    EXPECT_EQ(main->elements[1]->x, 5);
    UIElementList* children = main->elements[0]->childList;
    ASSERT_NE(children, nullptr);
    ASSERT_EQ(children->count, 2u);
    EXPECT_EQ(children->owner, main->elements[0]);
    EXPECT_EQ(children->elements[0]->childList->elements[0]->x, 3);
    EXPECT_EQ(children->elements[1]->parentList, children);
    // Each body moves buildList down on opening and back up on closing, so balanced bodies leave
    // it where it began.
    EXPECT_EQ(ui->buildList, ui->mainList);
}

TEST_F(UIBuilderTest, BodiesOfDefinitionsThatMakeNoElementAreSkipped) {
    // A refused kind's children and a preview configuration's body go
    // nowhere: not to the previous sibling, not before the list's start.
    std::string errors;
    // The first refused kind has no earlier sibling to take its children, and its body holds a
    // second body, so the inner close must not end the skipping early. The last line repeats the
    // case one level down, where x = 9 must still land in the list of x = 7.
    auto e = Build(
        "refused: x = 1 { null: x = 2 { null: x = 3; } }\n"
        "null: x = 4;\n"
        "refused: { null: x = 5; }\n"
        "preview_configuration: id = 1 { null: x = 6; }\n"
        "null: x = 7 { refused: { null: x = 8; } null: x = 9; }\n",
        &errors);
    EXPECT_EQ(errors, "");
    UIElementList* main = ui->mainList;
    ASSERT_EQ(main->count, 2u);
    EXPECT_EQ(main->elements[0]->x, 4);
    EXPECT_EQ(main->elements[0]->childList, nullptr);
    EXPECT_EQ(main->elements[1]->x, 7);
    ASSERT_NE(main->elements[1]->childList, nullptr);
    ASSERT_EQ(main->elements[1]->childList->count, 1u);
    EXPECT_EQ(main->elements[1]->childList->elements[0]->x, 9);
    EXPECT_EQ(e.size(), 3u);
}

TEST_F(UIBuilderTest, TheBuilderNeverClimbsAboveItsStartingList) {
    ASSERT_TRUE(Open(""));
    UIElement root;
    UIElementInitialise(&root, UINullElementMessage);
    UIElementList* start = ui->pageList;
    ui->buildSection = "default";
    ui->buildList = start;
    ui->buildRoot = start;
    // A close without a matching open cannot come from text, since the parser stops at an
    // unexpected right bracket. The token is therefore made by hand and passed straight to the
    // builder, with buildList already equal to buildRoot.
    UIToken close = {"__close", 7, kUITokenClose, 0};
    UITokenList none = {};
    UIElementBuild(ui, &close, &none, "default");
    EXPECT_EQ(ui->buildList, start);
}

TEST_F(UIBuilderTest, UnknownKindsGoToTheEditorHook) {
    // The hook makes the first kind and refuses the second. Neither the line_color pair nor the
    // bare flag keeps the first from being built.
    auto e = Build("curve_like: x = 2 line_color = PAL_ACCENT_COLOR flag;\nrefused: x = 3;");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]->x, 2);
    // Page and parameter are both -1 when the definition sets neither.
    EXPECT_EQ(e[0]->page, -1);
    EXPECT_EQ(e[0]->parameter, -1);
    // Without a hook a kind nobody makes is skipped silently.
    UIHooksTable.editorMessage = nullptr;
    // The first element has to be gone before the next Build, which expects an empty list.
    Close();
    auto none = Build("curve_like: x = 2;");
    EXPECT_TRUE(none.empty());
}

TEST_F(UIBuilderTest, PreviewConfiguration) {
    Build(
        "preview_configuration: id = 4 page = 2 color = PAL_PREVIEW_AFTER_FX x = 10 y = 20 w = 30 h = 40;\n"
        "preview_configuration: id = 5 color = NOT_A_COLOUR;\n"
        "preview_configuration: id = 32 x = 99;\n"
        "preview_configuration: x = 98;\n");
    const UIPreviewSlot& slot = ui->previewSlots[4];
    EXPECT_EQ((std::vector<int32_t>{slot.x, slot.y, slot.w, slot.h, slot.page}),
              (std::vector<int32_t>{10, 20, 30, 40, 2}));
    // Compares addresses: the slot points at the current palette's entry instead of holding a copy
    // of the colour.
    EXPECT_EQ(slot.colour, &UIPaletteCurrent.colours[PAL_PREVIEW_AFTER_FX]);
    EXPECT_EQ(ui->previewSlots[5].colour, nullptr);
    // x = 99 marks the definition with id = 32, which must not land in another slot. Slot 4 is
    // left out because its x was checked above.
    for (int32_t i = 0; i < kUIPreviewSlotCount; i++) {
        if (i != 4) {
            EXPECT_NE(ui->previewSlots[i].x, 99);
        }
    }
    EXPECT_EQ(ui->mainList->count, 0u);
}

TEST_F(UIBuilderTest, AClusterOnEveryPageIsReported) {
    std::string errors;
    // Only the first definition lacks a page, so it keeps -1 and is reported. The exact comparison
    // below also shows that page = 0 draws no warning.
    Build("null: cluster = 6 x = 1;\nnull: cluster = 7 page = 0;", &errors);
    EXPECT_EQ(errors, "Warning: 'null' in cluster 6 has page -1; clustered elements need a page (0).\n");
}
