// Skins: the image table and its render keys, loading per scale, custom
// skin files and palette.ini, reloads, a missing pack, and the style-image
// drawing operations. The built pack is mapped for the whole suite.
#include "ui/toolkit/UISkin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/PluginProcess.h"
#include "library/Settings.h"
#include "platform/ResPack.h"
#include "ui/graphics/ImageWrite.h"
#include "ui/graphics/PNG.h"
#include "ui/graphics/Text.h"
#include "ui/graphics/UIScale.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UISkinReview.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuiltPack =
    std::string(TESSARY_BINARY_DIR) + "/bin/Tessary.component/Contents/Resources/respack.dat";

// Each test runs with a HOME of its own, whose settings file names the
// custom skin folder.
class UISkinTest : public testing::Test {
protected:
    void SetUp() override {
        ResPackUnload();
        const char* message = nullptr;
        ASSERT_TRUE(ResPackLoadFromPath(kBuiltPack.c_str(), &message)) << message;
        folder = fs::temp_directory_path() / ("tessary-skin-" + std::to_string(getpid()));
        fs::create_directories(folder / "home/Library/Preferences");
        const char* home = getenv("HOME");
        savedHome = home ? home : "";
        hadHome = home != nullptr;
        setenv("HOME", (folder / "home").c_str(), 1);
        SetCustomFolder(folder.string());
        savedSkin = PluginProcess.settings.skinId;
        PluginProcess.settings.skinId = kUISkinBuiltIn;
        UIScaleSet(100);
        UISkinReload();
    }
    void TearDown() override {
        UIImagesFree();
        PluginProcess.settings.skinId = savedSkin;
        UIScaleSet(100);
        ResPackUnload();
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
        fs::remove_all(folder);
    }
    void SetCustomFolder(const std::string& path) {
        std::u32string wide(path.begin(), path.end());
        ASSERT_TRUE(SettingsWrite(U"CustomSkin", wide.c_str()));
    }
    void Select(uint32_t skin) {
        PluginProcess.settings.skinId = skin;
        UISkinReload();
    }
    std::string savedHome;
    bool hadHome = false;
    uint32_t savedSkin = 0;
    // A PNG of w x h pixels of one colour (0xAARRGGBB) at path under the folder.
    void WritePNG(const std::string& name, uint32_t w, uint32_t h, uint32_t colour) {
        fs::create_directories((folder / name).parent_path());
        std::vector<uint32_t> pixels((size_t)w * h, colour);
        const char* message = nullptr;
        ASSERT_TRUE(ImageWritePNG((folder / name).c_str(), pixels.data(), w, h, w, kImageOrderARGB, &message))
            << message;
    }
    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    fs::path folder;
};

const UIImageTableEntry* RowOf(const UIStyleImage* image, int k) {
    return UIImageTable() + 3 * UIStyleImageIndex(image) + k;
}

std::string KeyOf(const UIImageTableEntry* row) {
    char key[kUIRenderKeyCapacity];
    UIImageTableRenderKey(row, key, sizeof key);
    return key;
}

} // namespace

// The key of "Slider/50" at 100 %, byte for byte as the instrument's image
// table has always written it; and the shapes of the other families' keys.
TEST_F(UISkinTest, RenderKeys) {
    UIStyleImage* slider50 = UIStyleImageFind("Slider/50");
    ASSERT_NE(slider50, nullptr);
    EXPECT_EQ(KeyOf(RowOf(slider50, 0)),
              "res/100_tyx/TessarySynthSlider.ini AutoSlider AUTO_GRADIENT "
              "0.37254902720451355,0.38823530077934265,0.4274509847164154,1,0;"
              "0.37254902720451355,0.38823530077934265,0.4274509847164154,1,0.499900;"
              "0.9921568632125854,0.572549045085907,0.572549045085907,1,0.500000;"
              "0.6627451181411743,0.32549020648002625,0.9254902005195618,1,1.0; "
              "AUTO_HANDLE_Y -56.500000 AUTO_MAIN_LAYER true AUTO_MOD_LAYER false "
              "RENDER_HEIGHT_EXTRA 1 RENDER_Y_OFFSET 0.9 RENDER_SCALE 1");
    const std::string grey = "0.37254902720451355,0.38823530077934265,0.4274509847164154,1";
    const std::string pink = "0.9921568632125854,0.572549045085907,0.572549045085907,1";
    const std::string violet = "0.6627451181411743,0.32549020648002625,0.9254902005195618,1";
    struct Case {
        const char* name;
        int row;
        std::string key;
    } cases[] = {
        {"SliderModLayer/100", 2,
         "res/100_tyx/TessarySynthSlider.ini AutoSlider AUTO_GRADIENT " + grey + ",0;" + grey + ",0.000000;" + pink +
             ",0.000000;" + violet +
             ",1.0; AUTO_HANDLE_Y -92.000000 AUTO_MAIN_LAYER false AUTO_MOD_LAYER true "
             "RENDER_HEIGHT_EXTRA 1 RENDER_Y_OFFSET 0.9 RENDER_SCALE 3"},
        {"DialNormalUniMainLayer/65", 1,
         "res/100_tyx/TessarySynthDialNormal.ini AutoExportGroup AUTO_GRADIENT " + violet + ",0.0;" + pink +
             ",0.650000;" + grey + ",0.650100;" + grey +
             ",1; AUTO_ROTATION 0.650000 AUTO_MAIN_LAYER true "
             "AUTO_MOD_LAYER false RENDER_HEIGHT_EXTRA 1 RENDER_Y_OFFSET 0.9 RENDER_SCALE 2"},
        {"DialSmallBiModLayer/30", 0,
         "res/100_tyx/TessarySynthDialSmall.ini AutoExportGroup AUTO_GRADIENT " + grey + ",0.0;" + grey + ",0.300000;" +
             pink + ",0.300100;" + violet + ",0.5;" + grey + ",0.5001;" + grey +
             ",1; AUTO_ROTATION 0.300000 "
             "AUTO_MAIN_LAYER false AUTO_MOD_LAYER true RENDER_HEIGHT_EXTRA 1 RENDER_Y_OFFSET 0.9 RENDER_SCALE 1"},
        {"DialNormalBiMainLayer/70", 0,
         "res/100_tyx/TessarySynthDialNormal.ini AutoExportGroup AUTO_GRADIENT " + grey + ",0.0;" + grey + ",0.5;" +
             violet + ",0.5001;" + pink + ",0.700000;" + grey + ",0.700100;" + grey +
             ",1; AUTO_ROTATION 0.700000 "
             "AUTO_MAIN_LAYER true AUTO_MOD_LAYER false RENDER_HEIGHT_EXTRA 1 RENDER_Y_OFFSET 0.9 RENDER_SCALE 1"},
    };
    for (const Case& c : cases) {
        UIStyleImage* image = UIStyleImageFind(c.name);
        ASSERT_NE(image, nullptr) << c.name;
        EXPECT_EQ(KeyOf(RowOf(image, c.row)), c.key) << c.name;
    }
    // A PNG row has no key; a buffer too small gives none.
    char key[16];
    EXPECT_EQ(UIImageTableRenderKey(RowOf(UIStyleImageGet(kStylePageMain), 0), key, sizeof key), 0u);
    EXPECT_EQ(UIImageTableRenderKey(RowOf(slider50, 0), key, sizeof key), 0u);
    EXPECT_STREQ(key, "");
}

// 2,724 rows: three per style image in style image order (the 58 artwork
// images, then the frames), minimum scales 1, 101, 201 for image scales 100,
// 200, 300, every skin only for the eleven images the sample panels and
// tutorials use.
TEST_F(UISkinTest, ImageTable) {
    const UIImageTableEntry* rows = UIImageTable();
    EXPECT_STREQ(rows[0].styleImage->name, "HeadingEnvelope2");
    EXPECT_STREQ(rows[3 * 57].styleImage->name, "HelpButton");
    EXPECT_STREQ(rows[3 * 58].styleImage->name, "Slider/0");
    EXPECT_STREQ(rows[kUIImageTableCount - 1].styleImage->name, "DialNormalUniModLayer/90");
    const char* everySkin[] = {"HelpButton",         "MTSESPBadge",       "RootNotes",         "SampleCategories",
                               "SampleImportButton", "SampleImportPopup", "SelectSamplePopup", "SmallStar",
                               "TutorialExit",       "TutorialLeft",      "TutorialRight"};
    int universal = 0;
    for (int i = 0; i < kUIImageTableCount; i++) {
        const UIImageTableEntry& row = rows[i];
        ASSERT_EQ(row.styleImage, &UIStyleImages[(size_t)(i / 3)]);
        EXPECT_EQ(row.minimumScale, i % 3 == 0 ? 1 : i % 3 == 1 ? 101 : 201);
        EXPECT_EQ(row.imageScale, 100 * (i % 3 + 1));
        bool listed = false;
        for (const char* name : everySkin) listed = listed || !strcmp(name, row.styleImage->name);
        EXPECT_EQ(row.skin, listed ? kUISkinEverySkin : kUISkinBuiltIn) << row.styleImage->name;
        universal += row.skin == kUISkinEverySkin;
        if (i < 3 * kStyleImagePNGCount) {
            EXPECT_EQ(row.frame, -1);
            EXPECT_GT(row.packEnd, row.packStart) << row.styleImage->name << " is in the pack";
        } else {
            EXPECT_EQ(row.packStart, row.packEnd);
            EXPECT_EQ(std::string(row.styleImage->name).substr(std::string(row.styleImage->name).find('/') + 1),
                      std::to_string(row.frame));
        }
    }
    EXPECT_EQ(universal, 33);
    // Frames by family: strips of 101 and 81, sizes and offsets of their kind.
    EXPECT_EQ(UIStyleStripLength(kStyleFamilySlider), 101);
    EXPECT_EQ(UIStyleStripLength(kStyleFamilyDialSmallBiMainLayer), 81);
    EXPECT_STREQ(UIStyleStrip(kStyleFamilyDialNormalUniModLayer)[40].name, "DialNormalUniModLayer/50");
    EXPECT_EQ(UIStyleStrip(kStyleFamilySlider)[0].dx, -3);
    EXPECT_EQ(UIStyleStrip(kStyleFamilyDialNormalBiMainLayer)[3].height, 55u);
    EXPECT_EQ(UIStyleImageFind("Slider/101"), nullptr);
    EXPECT_EQ(UIStyleImageFind("DialSmallUniMainLayer/9"), nullptr);
    EXPECT_EQ(UIStyleImageGet(kStylePageMain)->width, 1381u);
}

// The row for a scale is the highest image scale reached; the image is then
// resampled to the scale: 150 % from the 200 % source, 250 % from 300 %, and
// 100 % as drawn. A variant is found again by its exact scale.
TEST_F(UISkinTest, VariantsPerScale) {
    UIStyleImage* box = UIStyleImageGet(kStyleCheckboxOn); // 19 x 21
    struct Case {
        int32_t scale;
        uint32_t width, height;
    } cases[] = {{100, 19, 21}, {150, 28, 31}, {200, 38, 42}, {250, 47, 52}, {300, 57, 63}, {75, 14, 15}};
    for (const Case& c : cases) {
        UIScaleSet(c.scale);
        UIImage image = UIStyleImageVariant(box);
        EXPECT_EQ(image.width, c.width) << c.scale;
        EXPECT_EQ(image.height, c.height) << c.scale;
        EXPECT_EQ(image.scale, (uint32_t)c.scale);
        EXPECT_EQ(UIStyleImageVariant(box).pixels, image.pixels) << "made once per scale";
    }
    EXPECT_EQ(box->variantCount, 6u);
    // Frames: width exact, height one row beyond their design (the design's
    // extra row), within the custom skins' tolerance of nominal x factor.
    for (int32_t scale : {100, 200, 300})
        for (UIStyleImage* frame : {UIStyleImageFind("Slider/37"), UIStyleImageFind("DialSmallBiMainLayer/50"),
                                    UIStyleImageFind("DialNormalUniModLayer/90")}) {
            UIScaleSet(scale);
            UIImage image = UIStyleImageVariant(frame);
            EXPECT_EQ(image.width, frame->width * scale / 100) << frame->name;
            EXPECT_EQ(image.height, (frame->height - 1) * scale / 100 + 1) << frame->name;
        }
}

// Every artwork image at every scale, and a sample of the frames, is made
// at nominal size x factor and draws something.
TEST_F(UISkinTest, TheTableResolvesAtEveryScale) {
    for (int32_t scale : {100, 200, 300}) {
        UIScaleSet(scale);
        for (int32_t i = 0; i < kStyleImageCount; i += i < kStyleImagePNGCount ? 1 : 23) {
            UIStyleImage* style = &UIStyleImages[(size_t)i];
            UIImage image = UIStyleImageVariant(style);
            uint32_t factor = (uint32_t)scale / 100;
            EXPECT_EQ(image.width, style->width * factor) << style->name << " at " << scale;
            EXPECT_NEAR((double)image.height, (double)(style->height * factor), 2.0) << style->name << " at " << scale;
            bool drawn = false;
            for (uint64_t k = 0; k < (uint64_t)image.width * image.height && !drawn; k++) drawn = image.pixels[k] >> 24;
            EXPECT_TRUE(drawn) << style->name << " at " << scale;
        }
        UIImagesFree();
    }
}

// Red and blue trade places on the way in: the pixels are in the
// framebuffer's order (red in the lowest byte).
TEST_F(UISkinTest, PixelsInFramebufferOrder) {
    WritePNG("CheckboxOff_1x.png", 19, 21, 0xFF112233u);
    Select(kUISkinCustom);
    UIImage image = UIStyleImageVariant(UIStyleImageGet(kStyleCheckboxOff));
    ASSERT_EQ(image.width, 19u);
    EXPECT_EQ(image.pixels[0], 0xFF332211u);
}

// Custom skin: a file of nominal size x factor, within two pixels, replaces
// the built-in image; a wrong size, a broken file or a header that claims a
// huge image leaves the built-in one; frames live in a folder by family.
TEST_F(UISkinTest, CustomSkinImages) {
    UIStyleImage* box = UIStyleImageGet(kStyleCheckboxOn); // 38 x 42 at 200 %
    UIScaleSet(200);
    UIImage builtIn = UIStyleImageVariant(box);
    std::vector<uint32_t> builtInPixels(builtIn.pixels, builtIn.pixels + (size_t)builtIn.width * builtIn.height);
    struct Case {
        const char* what;
        uint32_t width, height;
        bool used;
    } cases[] = {{"nominal", 38, 42, true},
                 {"two wider and taller", 40, 44, true},
                 {"two smaller", 36, 40, true},
                 {"three wider", 41, 42, false},
                 {"three shorter", 38, 39, false}};
    for (const Case& c : cases) {
        WritePNG("CheckboxOn_2x.png", c.width, c.height, 0xFF00FF00u);
        Select(kUISkinCustom);
        UIImage image = UIStyleImageVariant(box);
        if (c.used) {
            EXPECT_EQ(image.width, c.width) << c.what;
            EXPECT_EQ(image.pixels[0], 0xFF00FF00u) << c.what;
        } else {
            ASSERT_EQ(image.width, builtIn.width) << c.what;
            EXPECT_TRUE(std::equal(builtInPixels.begin(), builtInPixels.end(), image.pixels)) << c.what;
        }
    }
    // A header claiming 30000 x 30000 pixels over a few bytes, and garbage.
    std::vector<uint32_t> one(1, 0xFF0000FFu);
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    const char* message = nullptr;
    ASSERT_TRUE(ImageEncodePNG(one.data(), 1, 1, 1, kImageOrderARGB, &bytes, &size, &message));
    std::string huge((const char*)bytes, size);
    free(bytes);
    for (int at : {16, 20}) huge.replace((size_t)at, 4, std::string("\x00\x00\x75\x30", 4));
    for (const std::string& file : {huge, std::string("not a PNG at all")}) {
        WriteText("CheckboxOn_2x.png", file);
        Select(kUISkinCustom);
        UIImage image = UIStyleImageVariant(box);
        ASSERT_EQ(image.width, builtIn.width);
        EXPECT_TRUE(std::equal(builtInPixels.begin(), builtInPixels.end(), image.pixels));
    }
    // Frames: Slider/50 at 200 % is the file 50_2x.png in the folder Slider.
    WritePNG("Slider/50_2x.png", 58, 190, 0xFFFF0000u);
    Select(kUISkinCustom);
    UIImage frame = UIStyleImageVariant(UIStyleImageFind("Slider/50"));
    EXPECT_EQ(frame.height, 190u);
    EXPECT_EQ(frame.pixels[0], 0xFF0000FFu);
    // The custom file serves 150 % too, resampled from its 200 % size.
    UIScaleSet(150);
    EXPECT_EQ(UIStyleImageVariant(UIStyleImageFind("Slider/50")).height, 142u);
    // Only the custom skin reads the folder.
    UIScaleSet(200);
    Select(kUISkinBuiltIn);
    EXPECT_EQ(UIStyleImageVariant(UIStyleImageFind("Slider/50")).height, 189u);
}

// palette.ini: key=value lines before any section whose key names a colour
// set it as written (red in the lowest byte), in decimal, hexadecimal or
// octal; everything else is ignored; only the custom skin reads it.
TEST_F(UISkinTest, CustomPalette) {
    WriteText("palette.ini",
              "; comment\n"
              "PAL_ACCENT_COLOR=0xFF0000FF\n"
              "PAL_TXT_DEFAULT=4278190335\n"
              "PAL_CURVE_GRID=010\n"
              "PAL_MENU_BORDER=\n"
              "PAL_UNKNOWN=0x1234\n"
              "PAL_TXT_MAIN_LABEL = 0x1\n"
              "PAL_MENU_ICON=0x1FFFFFFFF\n"
              "[Section]\n"
              "PAL_TXT_BRIGHT_LABEL=0x12\n");
    Select(kUISkinCustom);
    EXPECT_EQ(UIPaletteColour(PAL_ACCENT_COLOR), 0xFF0000FFu);
    EXPECT_EQ(UISkinCurrent.accentColour, 0xFF0000FFu); // pure red on screen
    EXPECT_EQ(UIPaletteColour(PAL_TXT_DEFAULT), 4278190335u);
    EXPECT_EQ(UIPaletteColour(PAL_CURVE_GRID), 8u);
    EXPECT_EQ(UIPaletteColour(PAL_MENU_ICON), 0xFFFFFFFFu); // cut to 32 bits
    EXPECT_EQ(UIPaletteColour(PAL_MENU_BORDER), UIPaletteExchangeRedBlue(UIPaletteDefaults[PAL_MENU_BORDER]));
    EXPECT_EQ(UIPaletteColour(PAL_TXT_MAIN_LABEL), UIPaletteExchangeRedBlue(UIPaletteDefaults[PAL_TXT_MAIN_LABEL]));
    EXPECT_EQ(UIPaletteColour(PAL_TXT_BRIGHT_LABEL), UIPaletteExchangeRedBlue(UIPaletteDefaults[PAL_TXT_BRIGHT_LABEL]));
    Select(kUISkinBuiltIn);
    EXPECT_EQ(UISkinCurrent.accentColour, 0xFF9C68E8u);
    // A palette.ini over the size limit leaves the defaults.
    WriteText("palette.ini", "PAL_ACCENT_COLOR=0xFF0000FF\n" + std::string(kUISkinFileLimit, '\n'));
    Select(kUISkinCustom);
    EXPECT_EQ(UISkinCurrent.accentColour, 0xFF9C68E8u);
}

// The globals follow the skin: the design size is PageMain's, high contrast
// is skin 65534, which still draws the built-in images; an unknown skin id
// has only the images that serve every skin.
TEST_F(UISkinTest, SkinGlobals) {
    EXPECT_EQ(UISkinCurrent.designWidth, 1381u);
    EXPECT_EQ(UISkinCurrent.designHeight, 702u);
    EXPECT_FALSE(UISkinCurrent.highContrast);
    Select(kUISkinHighContrast);
    EXPECT_TRUE(UISkinCurrent.highContrast);
    EXPECT_EQ(UIStyleImageVariant(UIStyleImageGet(kStyleCheckboxOn)).width, 19u);
    Select(7);
    EXPECT_FALSE(UISkinCurrent.highContrast);
    EXPECT_EQ(UIStyleImageVariant(UIStyleImageGet(kStyleCheckboxOn)).width, 0u);
    EXPECT_EQ(UIStyleImageVariant(UIStyleImageGet(kStyleSmallStar)).width, 11u);
}

// A reload frees every image made and forgets every variant; the next use
// makes them again, the same.
TEST_F(UISkinTest, ReloadFreesAndRemakes) {
    UIStyleImage* images[] = {UIStyleImageGet(kStyleAddButton), UIStyleImageFind("DialNormalBiModLayer/33"),
                              UIStyleImageGet(kStyleHeadingLFO3)};
    std::vector<std::vector<uint32_t>> first;
    for (UIStyleImage* image : images) {
        UIImage v = UIStyleImageVariant(image);
        first.emplace_back(v.pixels, v.pixels + (size_t)v.width * v.height);
    }
    EXPECT_EQ(UIImageListCount(), 3u);
    UISkinReload();
    EXPECT_EQ(UIImageListCount(), 0u);
    for (UIStyleImage* image : images) {
        EXPECT_EQ(image->variantCount, 0u);
        EXPECT_EQ(image->variants, nullptr);
    }
    for (size_t i = 0; i < 3; i++) {
        UIImage v = UIStyleImageVariant(images[i]);
        EXPECT_TRUE(std::vector<uint32_t>(v.pixels, v.pixels + (size_t)v.width * v.height) == first[i]);
    }
    EXPECT_EQ(UIImageListCount(), 3u);
}

// Without the pack nothing is drawn and nothing breaks; the skin says why.
TEST_F(UISkinTest, MissingPack) {
    ResPackUnload();
    UISkinReload();
    const char* message = nullptr;
    EXPECT_FALSE(UISkinPackAvailable(&message));
    EXPECT_NE(message, nullptr);
    UIImage page = UIStyleImageVariant(UIStyleImageGet(kStylePageMain));
    UIImage frame = UIStyleImageVariant(UIStyleImageFind("Slider/20"));
    EXPECT_EQ(page.width, 0u);
    EXPECT_EQ(frame.width, 0u);
    uint32_t pixels[16 * 16];
    for (uint32_t& p : pixels) p = 0xFF123456u;
    UIFramebuffer fb = {pixels, 16, 16};
    UIDrawStyleImage(&fb, UIStyleImageGet(kStylePageMain), 0, 0, true);
    UIDrawStyleImageOpaque(&fb, UIStyleImageGet(kStylePageMain), 0, 0);
    for (uint32_t p : pixels) ASSERT_EQ(p, 0xFF123456u);
    UISkinStart(); // no font to install, no crash
}

// The drawing operations take the variant and add the style image's offset:
// each matches the painter's image operation at the offset position.
TEST_F(UISkinTest, DrawingOperations) {
    UIStyleImage* dial = UIStyleImageGet(kStyleDialDisabledNormal); // offset (10, 10)
    ASSERT_EQ(dial->dx, 10);
    UIScaleSet(200);
    UIImage variant = UIStyleImageVariant(dial);
    const uint32_t W = 200, H = 160;
    auto expectSame = [&](const char* what, auto ours, auto painter) {
        std::vector<uint32_t> a(W * H, 0xFF202020u), b(W * H, 0xFF202020u);
        UIFramebuffer fa = {a.data(), W, H}, fb = {b.data(), W, H};
        ours(&fa);
        painter(&fb);
        EXPECT_TRUE(a == b) << what;
        EXPECT_FALSE(a == std::vector<uint32_t>(W * H, 0xFF202020u)) << what << " drew something";
    };
    expectSame(
        "draw", [&](UIFramebuffer* f) { UIDrawStyleImage(f, dial, 5, 7, true); },
        [&](UIFramebuffer* f) { UIDrawImage(f, &variant, 15, 17, true); });
    expectSame(
        "draw in pixels", [&](UIFramebuffer* f) { UIDrawStyleImage(f, dial, 5, 7, false); },
        [&](UIFramebuffer* f) { UIDrawImage(f, &variant, 25, 27, false); });
    expectSame(
        "opaque", [&](UIFramebuffer* f) { UIDrawStyleImageOpaque(f, dial, 5, 7); },
        [&](UIFramebuffer* f) { UIDrawImageOpaque(f, &variant, 15, 17); });
    expectSame(
        "alpha", [&](UIFramebuffer* f) { UIDrawStyleImageAlpha(f, dial, 5, 7, 79); },
        [&](UIFramebuffer* f) { UIDrawImageAlpha(f, &variant, 15, 17, 79); });
    expectSame(
        "tinted", [&](UIFramebuffer* f) { UIDrawStyleImageTinted(f, dial, 5, 7, 0xC0FF00FFu); },
        [&](UIFramebuffer* f) { UIDrawImageTinted(f, &variant, 15, 17, 0xC0FF00FFu); });
    expectSame(
        "region", [&](UIFramebuffer* f) { UIDrawStyleImageRegion(f, dial, 4, 4, 20, 20); },
        [&](UIFramebuffer* f) { UIDrawImageRegion(f, &variant, 4, 4, 20, 20); });
    expectSame(
        "frame", [&](UIFramebuffer* f) { UIDrawStyleImageFrame(f, dial, 5, 7, 1, 16, 2, 0); },
        [&](UIFramebuffer* f) { UIDrawImageFrame(f, &variant, 5, 7, 1, 16, 2, 0); });
}

// Resampling: each channel interpolated on its own between the four
// neighbours, truncated; a size that reaches 0 empties the image.
TEST_F(UISkinTest, Rescale) {
    uint32_t* pixels = (uint32_t*)malloc(4 * sizeof(uint32_t));
    pixels[0] = 0xFF000000u, pixels[1] = 0x00FF0000u, pixels[2] = 0x8000FF00u, pixels[3] = 0x400000FFu;
    UIImage image = {pixels, 2, 2, 100};
    UIImageRescale(&image, 100, 150); // 3 x 3; sources at 0, 0.667, 1.333
    ASSERT_EQ(image.width, 3u);
    ASSERT_EQ(image.height, 3u);
    auto channel = [](uint32_t p, int shift) { return (double)(p >> shift & 0xFF) / 255.0; };
    const uint32_t source[4] = {0xFF000000u, 0x00FF0000u, 0x8000FF00u, 0x400000FFu};
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 3; x++) {
            float sx = 100.0f * (float)x / 150.0f, sy = 100.0f * (float)y / 150.0f;
            uint32_t x0 = (uint32_t)sx, x1 = std::min((uint32_t)(sx + 0.99f), 1u);
            uint32_t y0 = (uint32_t)sy, y1 = std::min((uint32_t)(sy + 0.99f), 1u);
            x0 = std::min(x0, 1u), y0 = std::min(y0, 1u);
            float fx = sx - floorf(sx), fy = sy - floorf(sy);
            uint32_t expected = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                float v = (1 - fy) * ((1 - fx) * (float)channel(source[y0 * 2 + x0], shift) +
                                      fx * (float)channel(source[y0 * 2 + x1], shift)) +
                          fy * ((1 - fx) * (float)channel(source[y1 * 2 + x0], shift) +
                                fx * (float)channel(source[y1 * 2 + x1], shift));
                expected |= (uint32_t)(v * 255.0f) << shift;
            }
            EXPECT_EQ(image.pixels[y * 3 + x], expected) << x << "," << y;
        }
    UIImageRescale(&image, 300, 100); // 1 x 1
    EXPECT_EQ(image.width, 1u);
    UIImageRescale(&image, 300, 100); // 0 x 0: empty
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.pixels, nullptr);
    UIImageRescale(&image, 100, 200); // nothing to scale
    EXPECT_EQ(image.pixels, nullptr);
}

// The first instance's start installs the pack's font, so text draws in
// every program that starts the skin.
TEST_F(UISkinTest, StartInstallsTheFont) {
    TextFontUninstall();
    TextFontTable table;
    EXPECT_FALSE(TextFontSizeSelect(kTextSmall, &table));
    UISkinStart();
    EXPECT_TRUE(TextFontSizeSelect(kTextSmall, &table));
    EXPECT_EQ(table.pixelSize, 8);
}

// An exported skin, chosen as the custom skin, draws the same images and
// colours as the skin it came from.
TEST_F(UISkinTest, ExportedSkinReadsBackTheSame) {
    std::string exported = (folder / "exported").string();
    uint32_t written = 0, skipped = 0;
    const char* message = nullptr;
    ASSERT_TRUE(UISkinExport(exported.c_str(), "Checkbox", &written, &skipped, &message)) << message;
    EXPECT_EQ(written, 9u); // three checkboxes at three scales
    ASSERT_TRUE(UISkinExport(exported.c_str(), "DialSmallUniMainLayer/5", &written, &skipped, &message)) << message;
    EXPECT_EQ(written, 30u); // frames 50 to 59 at three scales
    EXPECT_TRUE(fs::exists(exported + "/DialSmallUniMainLayer/55_3x.png"));
    std::vector<UIStyleImage*> images = {UIStyleImageGet(kStyleCheckboxOn),
                                         UIStyleImageFind("DialSmallUniMainLayer/57")};
    std::vector<std::vector<uint32_t>> builtIn;
    for (int32_t scale : {100, 300}) {
        UIScaleSet(scale);
        for (UIStyleImage* image : images) {
            UIImage v = UIStyleImageVariant(image);
            builtIn.emplace_back(v.pixels, v.pixels + (size_t)v.width * v.height);
        }
    }
    uint32_t accent = UISkinCurrent.accentColour;
    SetCustomFolder(exported);
    Select(kUISkinCustom);
    size_t k = 0;
    for (int32_t scale : {100, 300}) {
        UIScaleSet(scale);
        for (UIStyleImage* image : images) {
            UIImage v = UIStyleImageVariant(image);
            EXPECT_TRUE(std::vector<uint32_t>(v.pixels, v.pixels + (size_t)v.width * v.height) == builtIn[k++])
                << image->name << " at " << scale;
        }
    }
    EXPECT_EQ(UISkinCurrent.accentColour, accent);
    for (int32_t i = 0; i < kUIPaletteCount; i++)
        EXPECT_EQ(UIPaletteCurrent.colours[i], UIPaletteExchangeRedBlue(UIPaletteDefaults[i])) << UIPaletteNames[i];
}

// The contact sheet holds every style image with its name: PageMain first,
// at the sheet's top left below its heading, pixel for pixel.
TEST_F(UISkinTest, ContactSheet) {
    UISkinStart();
    UIFramebuffer sheet;
    const char* message = nullptr;
    ASSERT_TRUE(UISkinContactSheet(100, &sheet, &message)) << message;
    EXPECT_EQ(sheet.width, 1381u + 32u);
    EXPECT_GT(sheet.height, 2000u);
    UIImage page = UIStyleImageVariant(UIStyleImageGet(kStylePageMain));
    for (uint32_t y = 0; y < page.height; y += 37)
        for (uint32_t x = 0; x < page.width; x += 41)
            ASSERT_EQ(sheet.pixels[(size_t)(16 + 22 + y) * sheet.width + 16 + x],
                      page.pixels[(size_t)y * page.width + x])
                << x << "," << y;
    free(sheet.pixels);
    EXPECT_EQ(UIScaleGet(), 100);
}
