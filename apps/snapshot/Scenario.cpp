// The scenario runner: words, targets, commands.
#include "apps/snapshot/Scenario.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "apps/snapshot/EditorSession.h"
#include "editor/Editor.h"
#include "editor/EditorMenus.h"
#include "editor/Popups.h"
#include "engine/ParameterTable.h"
#include "engine/PluginInstance.h"
#include "engine/ShapeData.h"
#include "library/Settings.h"
#include "library/WideString.h"
#include "platform/headless/PlatformHeadless.h"
#include "ui/toolkit/UIElement.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIInput.h"
#include "ui/toolkit/UIParameterControl.h"
#include "ui/toolkit/UIState.h"

namespace {

// Runs a text script against a fresh instrument and its editor, one command a line, and stops at
// the first line that fails. ScenarioRun splits a line into words and Command acts on the first
// one, while the helpers take the rest through the cursor kept in Run. A failure travels as false
// with a text in Run::error, and the runner puts the line number in front. Left-over words and
// unexpected interactions fail a line as well. The patch-step hook and the headless backend are
// shared by the whole process, so runs must not overlap.
constexpr float kDefaultTolerance = 0.0001f;

// quoted tells a name from an option: "which" in quotes is a text, while the bare word is a flag.
struct Word {
    std::string text;
    bool quoted;
};

// Splits a line into words; false with a message for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<Word>* words, std::string* message) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
        } else if (c == '#') {
            // A # starts a comment only where a word could begin. Inside a bare word, as in a#b,
            // it is an ordinary character.
            break;
        } else if (c == '"') {
            std::string text;
            i++;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) i++;
                text += line[i++];
            }
            if (i >= line.size()) {
                *message = "a quoted text is not closed";
                return false;
            }
            // Steps over the closing quote. Text that follows directly starts a new word, so "a"b
            // makes two words.
            i++;
            // An empty pair of quotes still makes a word, which lets expect-gestures "" state that
            // there were none.
            words->push_back({text, true});
        } else {
            // A bare word runs to the next blank, so a quote in its middle belongs to it.
            size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') i++;
            words->push_back({line.substr(start, i - start), false});
        }
    }
    return true;
}

// Everything a run keeps between lines.
struct Run {
    // Its address is registered with the headless backend as the failure handler's user pointer,
    // so a Run must not be copied or moved while its session is running.
    EditorSession session;
    ScenarioOptions options;
    ScenarioResult result;
    std::vector<Word> words;
    size_t at = 0;     // next word
    std::string error; // the current line's failure
    // Cleared by the close command, so that the next command that needs the editor opens it again.
    bool opened = false;
};

// The patch-step requests the timer hands on, recorded for expect-request
// and passed to whatever step the product installed.
UIHooks savedHooks;
// Holds the latest request only. expect-request sets it back to "none" as it reads it, and so does
// the start of a run.
std::string lastRequest = "none";

void RecordPatchStep(void*, MyPlugin* instance, uint32_t direction) {
    lastRequest = direction ? "next" : "prior";
    // The saved user pointer goes along with the saved function. The recorder's own first argument
    // is ignored.
    if (savedHooks.patchStep) savedHooks.patchStep(savedHooks.user, instance, direction);
}

bool More(const Run& run) { return run.at < run.words.size(); }

bool Fail(Run* run, const std::string& text) {
    // The first message wins, so the precise text of an inner helper is not covered by a later
    // one. The constant false lets callers fail in a single return statement.
    if (run->error.empty()) run->error = text;
    return false;
}

bool NextWord(Run* run, std::string* out, const char* what) {
    // Takes quoted and bare words alike. The cursor moves only when there is a word to take.
    if (!More(*run)) return Fail(run, std::string("missing ") + what);
    *out = run->words[run->at++].text;
    return true;
}

bool NextNumber(Run* run, double* out, const char* what) {
    std::string text;
    if (!NextWord(run, &text, what)) return false;
    char* end = nullptr;
    *out = strtod(text.c_str(), &end);
    // The whole word must be a number: "12x" leaves end at the x and is refused. The empty text
    // needs its own test, because there end already points at the terminator.
    if (text.empty() || *end) return Fail(run, std::string("not a number for ") + what + ": " + text);
    return true;
}

// An optional bare word at the current position.
bool Flag(Run* run, const char* name) {
    // The cursor stays put when the word does not match, so callers can try one option after
    // another and leave the word to whoever comes next.
    if (More(*run) && !run->words[run->at].quoted && run->words[run->at].text == name) {
        run->at++;
        return true;
    }
    return false;
}

std::string Expand(const Run& run, const std::string& text) {
    std::string out = text;
    // The search goes on behind the inserted text, so a home folder whose own path holds $HOME
    // cannot make the loop endless. With home /tmp/h, "$HOME/Patches" becomes "/tmp/h/Patches".
    for (size_t at = out.find("$HOME"); at != std::string::npos; at = out.find("$HOME", at + run.options.home.size()))
        out.replace(at, 5, run.options.home);
    return out;
}

// The error is already recorded when the result is negative, so callers only test the sign and
// return false.
int32_t ParameterNamed(Run* run, const std::string& name) {
    int32_t parameter = ParameterFindByLongName(name.c_str());
    if (parameter < 0) Fail(run, "no parameter named \"" + name + "\"");
    return parameter;
}

// A curve editor's point: its pixel position in the plot (4 design units
// inside the element).
bool CurvePointPixels(Run* run, const UIElement* e, int32_t index, int32_t* x, int32_t* y) {
    SynthState* synth = &run->session.plugin->synth;
    float which = UIElementValueFloat(e);
    // The element's "which" value is the index of its curve. The range test is written in the
    // negative so that NaN is refused before the cast to an index.
    if (!synth->shapes || !(which >= 0.0f && which < (float)kShapeCount)) return Fail(run, "not a curve editor");
    const Shape& shape = synth->shapes->shapes[(int32_t)which];
    if (index < 0 || index >= shape.pointCount) return Fail(run, "no point " + std::to_string(index));
    float scale = (float)run->session.scale / 100.0f;
    // At scale 200, an element at x 10 and 108 wide gives x0 = 28 and w = 200, so a point at 0.5
    // lands on pixel 128.
    float x0 = (float)(e->x + 4) * scale, y0 = (float)(e->y + 4) * scale;
    float w = (float)(e->w - 8) * scale, h = (float)(e->h - 8) * scale;
    *x = (int32_t)std::lround(x0 + shape.points[index].x * w);
    *y = (int32_t)std::lround(y0 + (1.0f - shape.points[index].y) * h);
    return true;
}

// KIND ["Long Name"] [which N] [nth N] [at DX DY | point I | step S [row R]]
// → the point in pixels: "point" a curve editor's point by index, "step" the
// middle of a step grid's cell (row 1 the trancegate's lower row).
bool Target(Run* run, int32_t* x, int32_t* y, UIElement** found = nullptr) {
    std::string kind, parameter;
    if (!NextWord(run, &kind, "an element kind")) return false;
    // A parameter name is recognised only in quotes and directly after the kind. Without one the
    // element may belong to any parameter.
    bool named = More(*run) && run->words[run->at].quoted;
    if (named) parameter = run->words[run->at++].text;
    // NAN means any "which" value, and a negative point means that no curve point was asked for.
    double which = NAN, nth = 0, point = -1, step = -1;
    int32_t offset[2];
    bool hasOffset = false;
    // Options may come in any order, and a repeated one replaces the earlier value. The first word
    // that is no option ends the loop and is left for the caller, such as shift for a click or the
    // steps for wheel.
    for (;;) {
        if (Flag(run, "which")) {
            if (!NextNumber(run, &which, "which")) return false;
        } else if (Flag(run, "nth")) {
            if (!NextNumber(run, &nth, "nth")) return false;
        } else if (Flag(run, "at")) {
            double dx, dy;
            if (!NextNumber(run, &dx, "at x") || !NextNumber(run, &dy, "at y")) return false;
            offset[0] = (int32_t)dx;
            offset[1] = (int32_t)dy;
            hasOffset = true;
        } else if (Flag(run, "point")) {
            if (!NextNumber(run, &point, "the point index")) return false;
        } else if (Flag(run, "step")) {
            double row = 0;
            if (!NextNumber(run, &step, "the step")) return false;
            if (Flag(run, "row") && !NextNumber(run, &row, "the row")) return false;
            // Cells are 10 design units apart, so step 3 is aimed at x 33. The y is 6 in the upper
            // row and 21 in the lower. This shares offset with "at", so the later of the two
            // counts.
            offset[0] = (int32_t)step * 10 + 3;
            offset[1] = row > 0 ? 15 + 6 : 6;
            hasOffset = true;
        } else {
            break;
        }
    }
    UIElement* e =
        EditorSessionFind(&run->session, kind.c_str(), named ? parameter.c_str() : nullptr, (float)which, (int32_t)nth);
    if (!e) {
        std::string described = kind + (named ? " \"" + parameter + "\"" : "");
        if (!std::isnan(which)) described += " which " + std::to_string((int)which);
        return Fail(run, "no element " + described);
    }
    // A curve point takes precedence over an offset from "at" or "step". With neither, the null
    // offset selects the element's centre.
    if (point >= 0) {
        if (!CurvePointPixels(run, e, (int32_t)point, x, y)) return false;
    } else {
        EditorSessionElementPoint(&run->session, e, x, y, hasOffset ? offset : nullptr);
    }
    if (found) *found = e;
    return true;
}

bool ExpectValue(Run* run) {
    std::string name;
    double value, tolerance = kDefaultTolerance;
    if (!NextWord(run, &name, "a parameter name") || !NextNumber(run, &value, "the value")) return false;
    // The tolerance is optional, and any further word is left for the runner to reject.
    if (More(*run) && !NextNumber(run, &tolerance, "the tolerance")) return false;
    int32_t parameter = ParameterNamed(run, name);
    if (parameter < 0) return false;
    float actual = EditorSessionValue(&run->session, parameter);
    // Written in the negative so that a NaN value fails. With the default tolerance, 0.50005
    // passes for 0.5 and 0.5002 does not.
    if (!(std::fabs(actual - value) <= tolerance)) {
        char text[200];
        snprintf(text, sizeof text, "\"%s\" is %.6g, expected %.6g", name.c_str(), actual, value);
        return Fail(run, text);
    }
    return true;
}

bool ExpectTranscript(Run* run) {
    std::string text;
    if (!NextWord(run, &text, "the transcript text")) return false;
    text = Expand(*run, text);
    // Finds the text anywhere in any line so far. It therefore proves that something happened, not
    // that the previous command caused it.
    for (uint64_t i = 0; i < HeadlessTranscriptLineCount(); i++)
        if (strstr(HeadlessTranscriptLine(i), text.c_str())) return true;
    return Fail(run, "no transcript line holds \"" + text + "\"; the transcript:\n" + HeadlessTranscript());
}

bool ExpectSetting(Run* run) {
    std::string key, value;
    if (!NextWord(run, &key, "a settings key") || !NextWord(run, &value, "the value")) return false;
    char32_t* wideKey = WCharStringFromCString(key.c_str(), -1);
    char32_t* stored = wideKey ? SettingsReadString(wideKey, 0) : nullptr;
    char* narrow = stored ? WCharStringNarrow(stored) : nullptr;
    // A missing key reads as "(missing)", so a scenario can expect that text to check that nothing
    // is stored. The std::string is a copy, which allows the buffers to be freed before the
    // comparison.
    std::string actual = narrow ? narrow : "(missing)";
    free(wideKey);
    free(stored);
    free(narrow);
    if (actual != Expand(*run, value)) return Fail(run, "setting " + key + " is " + actual + ", expected " + value);
    return true;
}

// The interaction answers the headless backend takes in order.
bool QueueAnswer(Run* run, const std::string& line) {
    // The whole line goes to the backend with its command word, which tells the backend the kind
    // of answer. Answers have to be queued before the command that brings up the question.
    std::string expanded = Expand(*run, line);
    const char* message = nullptr;
    if (!HeadlessExpect(expanded.c_str(), &message))
        return Fail(run, std::string("answer: ") + (message ? message : ""));
    // The backend has read the words itself, so they are marked as used. Otherwise the runner
    // would report them as left over.
    run->at = run->words.size();
    return true;
}

bool Open(Run* run) {
    // Opening an open editor does nothing. Reopening after a close goes back to the scale in the
    // options, not to the one a scale command set.
    if (run->opened) return true;
    if (!EditorSessionOpen(&run->session, run->options.scale)) return Fail(run, "the editor did not open");
    run->opened = true;
    return true;
}

bool Shot(Run* run) {
    std::string name;
    if (!NextWord(run, &name, "a file name")) return false;
    // The name is joined to the output folder, and without a slash it cannot lead into another
    // one.
    if (name.find('/') != std::string::npos) return Fail(run, "a shot's name is a file name in the output folder");
    // Draws first, so the picture shows changes that no frame has displayed yet.
    EditorSessionDraw(&run->session);
    std::string path = run->options.outFolder + "/" + name, message;
    if (!EditorSessionWritePNG(&run->session, path, &message)) return Fail(run, message);
    run->result.shots.push_back(path);
    return true;
}

bool Keyboard(Run* run) {
    static const struct {
        const char* name;
        uint32_t code;
    } keys[] = {{"next", kUIMessageFocusNext},       {"previous", kUIMessageFocusPrevious},
                {"group", kUIMessageFocusNextGroup}, {"press", kUIMessageKeyPress},
                {"release", kUIMessageKeyRelease},   {"up", kUIMessageKeyStepUp},
                {"down", kUIMessageKeyStepDown},     {"close", kUIMessageClosePopup}};
    std::string name;
    if (!NextWord(run, &name, "a key")) return false;
    for (const auto& key : keys) {
        if (name == key.name) {
            UIFocusStep(run->session.plugin, key.code);
            return true;
        }
    }
    return Fail(run, "unknown key " + name);
}

bool Command(Run* run, const std::string& line) {
    EditorSession* session = &run->session;
    // Relies on the runner to call this only for a line with at least one word.
    std::string command = run->words[run->at++].text;
    static const char* const answers[] = {"menu",        "menu-cancel", "prompt",        "prompt-cancel",
                                          "question",    "error",       "file",          "file-cancel",
                                          "file-remote", "folder",      "folder-cancel", "folder-remote"};
    // Answers are handled before the editor is opened, so a scenario can queue one for a question
    // that comes up during opening.
    for (const char* answer : answers)
        if (command == answer) return QueueAnswer(run, line);
    if (command == "open") return Open(run);
    if (command == "close") {
        EditorSessionClose(session);
        run->opened = false;
        return true;
    }
    // Every command below needs the editor. Answers, open and close have returned by now, so
    // closing does not first open it.
    if (!run->opened && !Open(run)) return false;
    int32_t x, y;
    if (command == "scale") {
        double scale;
        if (!NextNumber(run, &scale, "the scale")) return false;
        // Only whole factors of 1 and 2 get through, which suits the integer factor used for
        // pointer moves.
        if (scale != 100 && scale != 200) return Fail(run, "the scale is 100 or 200");
        EditorSessionSetScale(session, (int32_t)scale);
        EditorSessionDraw(session);
        return true;
    }
    if (command == "set") {
        std::string name;
        double value;
        if (!NextWord(run, &name, "a parameter name") || !NextNumber(run, &value, "the value")) return false;
        int32_t parameter = ParameterNamed(run, name);
        if (parameter < 0) return false;
        ParameterSetFromUI(nullptr, session->plugin, parameter, (float)value);
        return true;
    }
    if (command == "popup") {
        double id;
        if (!NextNumber(run, &id, "the popup id")) return false;
        PopupOpen(EditorSessionUI(session), (int32_t)id);
        return true;
    }
    if (command == "skin") {
        double skin;
        if (!NextNumber(run, &skin, "the skin")) return false;
        SettingsSetScaleAndSkin(0, (uint32_t)skin);
        EditorSessionDraw(session);
        return true;
    }
    if (command == "show-menu") {
        static const struct {
            const char* name;
            EditorMenuFunction menu;
        } menus[] = {{"voice", VoiceModeMenu}, {"bend", BendRangeMenu}, {"midi-learn", MIDILearnMenu}};
        std::string name;
        if (!NextWord(run, &name, "a menu")) return false;
        for (const auto& menu : menus) {
            if (name == menu.name) {
                MenuShowFromBuilder(session->plugin, nullptr, menu.menu);
                return true;
            }
        }
        return Fail(run, "no menu named " + name);
    }
    if (command == "tabs") {
        std::string mask;
        if (!NextWord(run, &mask, "a tab mask")) return false;
        // The mask is read as hexadecimal, so 1F means 31. A word without a leading hexadecimal
        // digit gives 0.
        EditorSessionUI(session)->tabMask = (uint32_t)strtoul(mask.c_str(), nullptr, 16);
        return true;
    }
    if (command == "press" || command == "click") {
        if (!Target(run, &x, &y)) return false;
        // The flag is looked for after the target, so shift has to come last on the line.
        bool shift = Flag(run, "shift");
        EditorSessionButton(session, x, y, kUIButtonLeft, true, shift);
        // press leaves the button down, so that drag commands can follow until a release. click
        // does both at one point.
        if (command == "click") EditorSessionButton(session, x, y, kUIButtonLeft, false, shift);
        return true;
    }
    if (command == "click-at") {
        double dx, dy;
        if (!NextNumber(run, &dx, "x") || !NextNumber(run, &dy, "y")) return false;
        // Design units become pixels, and the fraction is dropped before scaling: 10.9 at scale
        // 200 gives 20.
        x = (int32_t)dx * session->scale / 100;
        y = (int32_t)dy * session->scale / 100;
        EditorSessionButton(session, x, y, kUIButtonLeft, true);
        EditorSessionButton(session, x, y, kUIButtonLeft, false);
        return true;
    }
    if (command == "release") {
        bool shift = Flag(run, "shift");
        // Lets go where the last button event or absolute move happened. A relative drag does not
        // change that place.
        EditorSessionButton(session, session->pointerX, session->pointerY, kUIButtonLeft, false, shift);
        return true;
    }
    if (command == "double-click") {
        if (!Target(run, &x, &y)) return false;
        // A double-click is a single press of its own kind. No ordinary click is sent ahead of it,
        // and the release is that of the left button.
        EditorSessionButton(session, x, y, kUIButtonDouble, true);
        EditorSessionButton(session, x, y, kUIButtonLeft, false);
        return true;
    }
    if (command == "reset") {
        if (!Target(run, &x, &y)) return false;
        // The last argument holds down option for the press. The release goes without it.
        EditorSessionButton(session, x, y, kUIButtonLeft, true, false, true);
        EditorSessionButton(session, x, y, kUIButtonLeft, false);
        return true;
    }
    if (command == "right-click") {
        if (!Target(run, &x, &y)) return false;
        bool shift = Flag(run, "shift");
        EditorSessionButton(session, x, y, kUIButtonRight, true, shift);
        EditorSessionButton(session, x, y, kUIButtonRight, false, shift);
        return true;
    }
    if (command == "drag") {
        double dx, dy;
        if (!NextNumber(run, &dx, "dx") || !NextNumber(run, &dy, "dy")) return false;
        bool shift = false, control = false;
        for (;;) {
            if (Flag(run, "shift"))
                shift = true;
            else if (Flag(run, "control"))
                control = true;
            else
                break;
        }
        UIState* ui = EditorSessionUI(session);
        // While an element holds the pointer for a relative drag, only the motion counts and the
        // stored position must stay. Otherwise the drag is an ordinary move to a new position.
        if (ui->relativeDragElement) {
            EditorSessionMoveRelative(session, (int32_t)dx, (int32_t)dy, control, shift);
        } else {
            // dx and dy are points in both branches. At scale 200 a dx of 5 moves the pointer 10
            // pixels, which EditorSessionMove divides back to 5.
            int32_t factor = session->scale / 100;
            EditorSessionMove(session, session->pointerX + (int32_t)dx * factor,
                              session->pointerY + (int32_t)dy * factor, control, shift);
        }
        return true;
    }
    if (command == "right-click-at") {
        double dx, dy;
        if (!NextNumber(run, &dx, "x") || !NextNumber(run, &dy, "y")) return false;
        x = (int32_t)dx * session->scale / 100;
        y = (int32_t)dy * session->scale / 100;
        EditorSessionButton(session, x, y, kUIButtonRight, true);
        EditorSessionButton(session, x, y, kUIButtonRight, false);
        return true;
    }
    if (command == "expect-patch") {
        std::string name;
        if (!NextWord(run, &name, "a patch name")) return false;
        const char* actual = session->plugin->patch.name;
        if (name != actual) return Fail(run, "the patch is \"" + std::string(actual) + "\", expected \"" + name + "\"");
        return true;
    }
    if (command == "move") {
        if (!Target(run, &x, &y)) return false;
        EditorSessionMove(session, x, y);
        return true;
    }
    if (command == "move-to") {
        double dx, dy;
        if (!NextNumber(run, &dx, "x") || !NextNumber(run, &dy, "y")) return false;
        EditorSessionMove(session, (int32_t)dx * session->scale / 100, (int32_t)dy * session->scale / 100);
        return true;
    }
    if (command == "wheel") {
        double steps;
        if (!Target(run, &x, &y) || !NextNumber(run, &steps, "the steps")) return false;
        // The wheel call takes no position, so the pointer has to be moved onto the element first.
        EditorSessionMove(session, x, y);
        EditorSessionWheel(session, (int32_t)steps);
        return true;
    }
    if (command == "key") return Keyboard(run);
    if (command == "pump") {
        HeadlessPump();
        return true;
    }
    if (command == "tick") {
        double count = 1;
        if (More(*run) && !NextNumber(run, &count, "the tick count")) return false;
        // Without a number there is one tick. Fractions are dropped, so 2.9 gives two, and zero or
        // less gives none.
        for (int32_t i = 0; i < (int32_t)count; i++) EditorSessionTick(session);
        return true;
    }
    if (command == "controller") {
        double number, value;
        if (!NextNumber(run, &number, "the controller") || !NextNumber(run, &value, "the value")) return false;
        // Checked while still a double, because the cast to a byte below would not keep a number
        // such as 300.
        if (number < 0 || number > 127 || value < 0 || value > 127)
            return Fail(run, "controllers and values are 0-127");
        EditorSessionController(session, (uint8_t)number, (uint8_t)value);
        return true;
    }
    if (command == "expect") return ExpectValue(run);
    if (command == "grid") {
        double curve, h, v;
        if (!NextNumber(run, &curve, "the curve") || !NextNumber(run, &h, "the horizontal grid") ||
            !NextNumber(run, &v, "the vertical grid"))
            return false;
        UIState* ui = EditorSessionUI(session);
        // The curve is used as an array index and the editor as a pointer right after this, so
        // both are checked here.
        if (curve < 0 || curve >= kShapeCount || h < 0 || h > 16 || v < 0 || v > 16 || !ui->editor)
            return Fail(run, "curves are 0-31, grids 0-16");
        ui->editor->curves.grids[(int32_t)curve] = {(uint32_t)h, (uint32_t)v};
        // The grid is written straight into the editor's state, so the UI has to be marked as
        // changed by hand.
        ui->dirty = 1;
        return true;
    }
    if (command == "expect-points" || command == "expect-point") {
        double curve, count = 0, index = 0, px = 0, py = 0, tolerance = kDefaultTolerance;
        if (!NextNumber(run, &curve, "the curve")) return false;
        if (curve < 0 || curve >= kShapeCount) return Fail(run, "curves are 0-31");
        // The curve's range was checked just above. Both commands share that check and part ways
        // here.
        const Shape& shape = session->plugin->synth.shapes->shapes[(int32_t)curve];
        if (command == "expect-points") {
            if (!NextNumber(run, &count, "the point count")) return false;
            // The count must match exactly. The tolerance applies only to the coordinates of
            // expect-point.
            if (shape.pointCount != (int32_t)count)
                return Fail(run, "the curve has " + std::to_string(shape.pointCount) + " points");
            return true;
        }
        if (!NextNumber(run, &index, "the point index") || !NextNumber(run, &px, "x") || !NextNumber(run, &py, "y"))
            return false;
        if (More(*run) && !NextNumber(run, &tolerance, "the tolerance")) return false;
        if (index < 0 || index >= shape.pointCount) return Fail(run, "no point " + std::to_string((int)index));
        const ShapePoint& p = shape.points[(int32_t)index];
        // Both coordinates must be within the tolerance, and the negated test makes NaN fail too.
        if (!(std::fabs(p.x - px) <= tolerance && std::fabs(p.y - py) <= tolerance)) {
            char text[200];
            snprintf(text, sizeof text, "point %d is at %.6g, %.6g", (int)index, p.x, p.y);
            return Fail(run, text);
        }
        return true;
    }
    if (command == "expect-popup") {
        double id;
        if (!NextNumber(run, &id, "the popup id")) return false;
        int32_t actual = EditorSessionUI(session)->popupId;
        if (actual != (int32_t)id) return Fail(run, "the popup is " + std::to_string(actual));
        return true;
    }
    if (command == "expect-transcript") return ExpectTranscript(run);
    if (command == "expect-gestures") {
        std::string wanted;
        if (!NextWord(run, &wanted, "the gestures")) return false;
        // Reading uses the gestures up even when they do not match, so each check covers only what
        // happened since the one before. The whole list is compared, so the expected text needs
        // quotes when it has more than one entry.
        std::string actual = EditorSessionTakeGestures(session);
        if (actual != wanted) return Fail(run, "the gestures were \"" + actual + "\"");
        return true;
    }
    if (command == "expect-setting") return ExpectSetting(run);
    if (command == "expect-request") {
        std::string wanted;
        if (!NextWord(run, &wanted, "next, prior or none")) return false;
        std::string actual = lastRequest;
        // Reset before the comparison, so a request answers one check only and a second one sees
        // "none".
        lastRequest = "none";
        if (actual != wanted) return Fail(run, "the last patch-step request was " + actual);
        return true;
    }
    if (command == "shot") return Shot(run);
    return Fail(run, "unknown command " + command);
}

} // namespace

ScenarioResult ScenarioRun(const std::string& text, const ScenarioOptions& options) {
    Run run;
    run.options = options;
    std::string message;
    if (!EditorSessionStart(&run.session, options.packPath, &message)) {
        // A start that failed may already have registered the failure handler with this Run's
        // session, which is about to go out of scope.
        EditorSessionEnd(&run.session);
        run.result.message = message;
        return run.result;
    }
    // Saved after the start, which installs the editor's hooks, so the recorder wraps the step
    // that is in place by then. Only patchStep is replaced, the other hooks keep working directly.
    savedHooks = UIHooksTable;
    lastRequest = "none";
    UIHooksTable.patchStep = RecordPatchStep;

    std::istringstream lines(text);
    std::string line;
    int32_t number = 0;
    bool ok = true;
    while (ok && std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in a message matches the line in the
        // scenario's text.
        number++;
        run.words.clear();
        run.at = 0;
        run.error.clear();
        // A line without words is skipped. An error text fails the line even when the command
        // returned true.
        if (!SplitWords(line, &run.words, &run.error))
            ok = false;
        else if (!run.words.empty() && (!Command(&run, line) || !run.error.empty()))
            ok = false;
        else if (!run.error.empty())
            ok = false;
        // Commands take only the words they know, so a misspelt option remains here and is
        // reported instead of being ignored.
        if (ok && run.at < run.words.size()) {
            run.error = "unexpected word \"" + run.words[run.at].text + "\"";
            ok = false;
        }
        // Looked at after every line, so that an interaction nobody expected is blamed on the
        // command that caused it.
        if (ok && !run.session.failures.empty()) {
            run.error = "unexpected interaction: " + run.session.failures.front();
            ok = false;
        }
        if (!ok) run.result.message = "line " + std::to_string(number) + ": " + run.error;
    }
    // An empty scenario still has to show that the editor opens. One that ends with close opens it
    // once more here.
    if (ok && !run.opened && !Open(&run)) {
        run.result.message = run.error;
        ok = false;
    }
    // An answer still waiting means that an expected question never came up. This is counted
    // before the reset below.
    if (ok && HeadlessScriptPending() > 0) {
        run.result.message = std::to_string(HeadlessScriptPending()) + " answer(s) were never asked for";
        ok = false;
    }
    // The session ends while the recorder is still installed. After that the product's own step is
    // put back and the backend is reset for the next run.
    EditorSessionEnd(&run.session);
    UIHooksTable.patchStep = savedHooks.patchStep;
    HeadlessReset();
    run.result.ok = ok;
    return run.result;
}

ScenarioResult ScenarioRunFile(const std::string& path, const ScenarioOptions& options) {
    std::ifstream file(path);
    // An unreadable file returns just a message, before any instrument is created.
    if (!file) {
        ScenarioResult result;
        result.message = "cannot read the scenario " + path;
        return result;
    }
    std::stringstream text;
    text << file.rdbuf();
    return ScenarioRun(text.str(), options);
}
