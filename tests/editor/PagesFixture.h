// What the tests of the editor's pages add to the editor fixture: elements
// found by handler (the pages' elements are made in code), clicks at a point
// of an element, file drops, the platform transcript, the settings file and
// screenshots. TESSARY_SHOT_DIR, when set, keeps the screenshots a test takes.
#pragma once

#include <string>

#include "library/Settings.h"
#include "tests/editor/EditorFixture.h"

class PagesTest : public EditorScaleTest {
protected:
    using EditorTest::Expect;
    void Expect(const std::string& line) { EditorTest::Expect(line.c_str()); }

    // The nth element (from 0) of the layers with this handler, or null.
    UIElement* FindHandler(UIElementHandler handler, int32_t nth = 0) {
        for (UIElement* e : EditorSessionElements(&session))
            if (e->handler == handler && nth-- == 0) return e;
        return nullptr;
    }
    // A left or right click at (dx, dy) design units from the element's corner.
    void ClickAt(const UIElement* e, int32_t dx, int32_t dy, int32_t kind = kUIButtonLeft) {
        ASSERT_NE(e, nullptr);
        int32_t x, y, offset[2] = {dx, dy};
        EditorSessionElementPoint(&session, e, &x, &y, offset);
        EditorSessionButton(&session, x, y, kind, true);
        EditorSessionButton(&session, x, y, kind, false);
    }
    // Drops one file on the element, as the desktop hands a drop to the
    // view; the element's answer.
    uint32_t Drop(const UIElement* e, const std::string& path) {
        int32_t x, y;
        EditorSessionElementPoint(&session, e, &x, &y);
        return HeadlessDropFile(plugin, x, y, path.c_str());
    }
    // The last transcript line that starts with prefix, or "".
    std::string LastLine(const std::string& prefix) {
        for (uint64_t i = HeadlessTranscriptLineCount(); i-- > 0;) {
            std::string line = HeadlessTranscriptLine(i);
            if (line.compare(0, prefix.size(), prefix) == 0) return line;
        }
        return "";
    }
    bool TranscriptHas(const std::string& text) {
        return std::string(HeadlessTranscript()).find(text) != std::string::npos;
    }
    // A settings value as bytes, "(absent)" when the key is missing.
    std::string Setting(const char32_t* key) {
        char32_t* value = SettingsReadString(key, 0);
        std::string out = value ? "" : "(absent)";
        for (const char32_t* c = value; c && *c; c++) out += (char)(uint8_t)*c;
        free(value);
        return out;
    }
    // Writes a full frame as NAME-SCALE.png where TESSARY_SHOT_DIR says.
    void Shot(const std::string& name) {
        UIInvalidate(plugin);
        EditorSessionDraw(&session);
        const char* folder = getenv("TESSARY_SHOT_DIR");
        if (!folder || !*folder) return;
        std::string message;
        EXPECT_TRUE(EditorSessionWritePNG(
            &session, std::string(folder) + "/" + name + "-" + std::to_string(session.scale) + ".png", &message))
            << message;
    }
};
