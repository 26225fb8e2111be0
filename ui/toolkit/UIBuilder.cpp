// Element builder: kind table, key table, bodies and preview slots.
#include "ui/toolkit/UIBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/ParameterTable.h"
#include "ui/toolkit/UIHooks.h"
#include "ui/toolkit/UIPalette.h"
#include "ui/toolkit/UIState.h"

// Lets the table below hold a float preset in its integer value word at compile time; 1.0f becomes
// 0x3F800000.
static constexpr uint32_t FloatBits(float value) { return __builtin_bit_cast(uint32_t, value); }

// "null" must stay at index 0, because installing and resetting handlers recognise it by that
// position. The row count must equal kUIBuiltInKindCount: a missing row would have a null name,
// and KindFind runs strlen on each name.
static UIBuilderKind builtInKinds[kUIBuiltInKindCount] = {
    {"null", UINullElementMessage, 0, 0, 0},
    {"dial", nullptr, FloatBits(1.0f), 0, 1},
    {"slider", nullptr, FloatBits(4.0f), 0, 1},
    {"radio", nullptr, 0, kUIFlagRadio, 0},
    {"toggle", nullptr, 0, 0, 0},
    {"xy_pad", nullptr, 0, 0, 0},
    {"hc_group", nullptr, 0, 0, 0},
    {"hc_label", nullptr, 0, 0, 0},
    {"hc_title", nullptr, 0, 0, 0},
    {"polyphony", nullptr, 0, 0, 0},
    {"resize_pad", nullptr, 0, 0, 0},
    {"button_pitch_bend", nullptr, 0, 0, 0},
    {"pick_modulation_destination", nullptr, 0, 0, 0},
    {"info_text", nullptr, 0, 0, 0},
    {"button_copy", nullptr, 0, 0, 0},
    {"button_help", nullptr, 0, 0, 0},
    {"button_settings", nullptr, 0, 0, 0},
    {"button_bypass_fx", nullptr, 0, 0, 0},
    {"button_bypass_seq", nullptr, 0, 0, 0},
    {"button_patch_menu", nullptr, 0, 0, 0},
    {"button_next_patch", nullptr, 0, 0, 0},
    {"button_previous_patch", nullptr, 0, 0, 0},
    {"button_close_popup", nullptr, 0, 0, 0},
    {"button_close_popup_2", nullptr, 0, 0, 0},
    {"link_audio_website", nullptr, 0, 0, 0},
    {"link_audio_discord", nullptr, 0, 0, 0},
};

const UIBuilderKind* UIBuilderKinds() { return builtInKinds; }

static UIBuilderKind* KindFind(const char* text, uint64_t length) {
    // The text is a slice of the definition without a terminator, so the lengths are compared
    // before the bytes; "dials" does not match "dial".
    for (UIBuilderKind& kind : builtInKinds)
        if (strlen(kind.name) == length && memcmp(kind.name, text, length) == 0) return &kind;
    return nullptr;
}

bool UIBuilderSetKindHandler(const char* name, UIElementHandler handler) {
    UIBuilderKind* kind = KindFind(name, strlen(name));
    if (!kind || kind == &builtInKinds[0]) return false;
    kind->handler = handler;
    return true;
}

UIElementHandler UIBuilderKindHandler(const char* name) {
    const UIBuilderKind* kind = KindFind(name, strlen(name));
    return kind ? kind->handler : nullptr;
}

void UIBuilderResetKindHandlers() {
    // Starts at 1 so that "null" keeps the handler the table gives it.
    for (int32_t i = 1; i < kUIBuiltInKindCount; i++) builtInKinds[i].handler = nullptr;
}

// ---------------------------------------------------------------------------
// Pairs

// A value's text, at most kUIBuilderValueLimit characters, terminated.
struct ValueText {
    char text[kUIBuilderValueLimit + 1];
};

static ValueText ValueOf(const UIToken& token) {
    ValueText value;
    // One place of the array is reserved for the terminator: a token of 250 characters is cut to
    // 199 and the zero goes to text[199], the last element.
    uint64_t n = token.length < kUIBuilderValueLimit ? token.length : kUIBuilderValueLimit;
    if (n) memcpy(value.text, token.text, n);
    value.text[n] = 0;
    return value;
}

static int32_t Decimal(const UIToken& token) { return UITextToInt(token.text, token.length, kUIBuilderValueLimit); }

static bool KeyIs(const UIToken& key, const char* name) { return UITokenEquals(&key, name); }

// The parameter named by a long name, or the field unchanged with an error.
static void ParameterKey(const UIToken& value, int16_t* field) {
    ValueText name = ValueOf(value);
    // The lookup and the message take the terminated copy, because the token's own text has no
    // terminator.
    int parameter = ParameterFindByLongName(name.text);
    if (parameter < 0) {
        fprintf(stderr, "Error: param '%s' not found.\n", name.text);
        return;
    }
    *field = (int16_t)parameter;
}

// An unknown key is ignored without a message. Numbers are decimal except "value", which is
// hexadecimal: value=10 stores 16. page and cluster keep only their low 8 and 16 bits, so page=255
// becomes -1.
static void ApplyValueKey(UIElement* element, UIElementList* list, const UIToken& key, const UIToken& value) {
    if (KeyIs(key, "x"))
        element->x = Decimal(value);
    else if (KeyIs(key, "y"))
        element->y = Decimal(value);
    else if (KeyIs(key, "w"))
        element->w = Decimal(value);
    else if (KeyIs(key, "h"))
        element->h = Decimal(value);
    else if (KeyIs(key, "tab")) {
        // Any n outside 0-31 gives 0 (shown on every tab): a shift by it
        // would be undefined.
        int32_t n = Decimal(value);
        // tab=3 gives the mask 8, the single bit 3.
        element->tabMask = n >= 0 && n < 32 ? 1u << n : 0;
    } else if (KeyIs(key, "page"))
        element->page = (int8_t)(uint8_t)(uint32_t)Decimal(value);
    else if (KeyIs(key, "which"))
        UIElementSetValueFloat(element, (float)Decimal(value));
    else if (KeyIs(key, "value"))
        element->value = (uint32_t)strtol(ValueOf(value).text, nullptr, 16);
    else if (KeyIs(key, "param"))
        ParameterKey(value, &element->parameter);
    else if (KeyIs(key, "match_p"))
        ParameterKey(value, &element->matchParameter);
    else if (KeyIs(key, "match_i"))
        element->matchValue = (float)Decimal(value);
    else if (KeyIs(key, "cluster"))
        element->cluster = (int16_t)(uint16_t)(uint32_t)Decimal(value);
    else if (KeyIs(key, "hc_label") || KeyIs(key, "check_hint")) {
        uint64_t n = value.length < kUIBuilderValueLimit ? value.length : kUIBuilderValueLimit;
        // The element keeps the pointer that the list's pool returns, not the token's text, which
        // may lie in the string pool the parser frees when it ends. On failure the field keeps
        // what it had.
        char* text = UIElementListPoolString(list, value.text, n);
        if (text) (KeyIs(key, "hc_label") ? element->context1 : element->context0) = text;
    }
}

static void ApplyFlagKey(UIElement* element, const UIBuilderKind* kind, const UIToken& key) {
    static const struct {
        const char* name;
        uint16_t flag;
    } flags[] = {
        {"no_hit", kUIFlagNoHit},
        {"bipolar", kUIFlagBipolar},
        {"invert_dial", kUIFlagInvertDial},
        {"label_alt_pos", kUIFlagLabelAltPos},
        {"has_used_indicator", kUIFlagHasUsedIndicator},
        {"allow_in_mod_assign", kUIFlagAllowInModAssign},
    };
    for (const auto& flag : flags) {
        if (KeyIs(key, flag.name)) {
            element->flags |= flag.flag;
            return;
        }
    }
    // kind is null for a name outside the table, and the size words then do nothing. Where they
    // apply they replace the preset, 1 for a dial and 4 for a slider, and the later of two wins.
    if (kind && kind->sizeKeys) {
        if (KeyIs(key, "tiny"))
            UIElementSetValueFloat(element, 3.0f);
        else if (KeyIs(key, "small"))
            UIElementSetValueFloat(element, 2.0f);
    }
}

// ---------------------------------------------------------------------------
// Preview slots

static void BuildPreviewConfiguration(UIState* ui, const UITokenList* pairs) {
    // The values are gathered first and stored only once the slot is known to be valid. A key that
    // is absent therefore resets its field to 0 or null instead of keeping the slot's earlier
    // value, and a missing id leaves slot at -1, which is refused below.
    int32_t slot = -1, page = 0, x = 0, y = 0, w = 0, h = 0;
    const uint32_t* colour = nullptr;
    for (uint64_t i = 0; i + 1 < pairs->count; i += 2) {
        const UIToken& key = pairs->tokens[i];
        const UIToken& value = pairs->tokens[i + 1];
        // A key without "=" carries an end token as its value and has nothing to read here.
        if (value.kind == kUITokenEnd) continue;
        if (KeyIs(key, "id"))
            slot = Decimal(value);
        else if (KeyIs(key, "page"))
            page = Decimal(value);
        else if (KeyIs(key, "x"))
            x = Decimal(value);
        else if (KeyIs(key, "y"))
            y = Decimal(value);
        else if (KeyIs(key, "w"))
            w = Decimal(value);
        else if (KeyIs(key, "h"))
            h = Decimal(value);
        else if (KeyIs(key, "color")) {
            int32_t index = UIPaletteFind(ValueOf(value).text);
            // The slot points into the current palette instead of holding a colour, so it sees
            // later changes to that entry. An unknown colour name gives null.
            colour = index >= 0 ? &UIPaletteCurrent.colours[index] : nullptr;
        }
    }
    if (slot < 0 || slot >= kUIPreviewSlotCount) return;
    UIPreviewSlot& target = ui->previewSlots[slot];
    target.x = x;
    target.y = y;
    target.w = w;
    target.h = h;
    target.page = page;
    target.colour = colour;
}

// ---------------------------------------------------------------------------
// Building

void UIElementBuild(UIState* ui, const UIToken* kindToken, const UITokenList* pairs, const char* section) {
    // The parser reports the definitions of every section, so the others are dropped here. It
    // refuses a section header inside an element body, so the open and close of one body carry the
    // same section and the depth stays balanced.
    if (!ui->buildSection || strcmp(section, ui->buildSection) != 0 || !ui->buildList) return;

    // Inside the body of a definition that made no element everything is
    // ignored: its children have no parent to go to.
    if (kindToken->kind == kUITokenClose) {
        // Skipped bodies are counted, not just flagged: a skipped body with another inside goes 1,
        // 2, 1, 0, and building resumes only after the outer close.
        if (ui->buildSkipDepth > 0) {
            ui->buildSkipDepth--;
        } else if (ui->buildList != ui->buildRoot && ui->buildList->owner) {
            // Climbs from a child list to the list that holds its owner. The test against
            // buildRoot stops the climb at the target, which may itself be some element's child
            // list.
            ui->buildList = ui->buildList->owner->parentList;
        }
        return;
    }
    if (kindToken->kind == kUITokenOpen) {
        // The open call directly follows the definition it belongs to. Without the
        // buildLastCreated test, the body of a definition that made nothing would be attached to
        // the sibling before it.
        if (ui->buildSkipDepth > 0 || !ui->buildLastCreated || ui->buildList->count == 0) {
            ui->buildSkipDepth++;
            return;
        }
        UIElementList* children = UIElementGetChildList(ui->buildList->elements[ui->buildList->count - 1]);
        if (children)
            ui->buildList = children;
        else
            ui->buildSkipDepth++; // out of memory: the body is dropped
        return;
    }
    // Cleared before any of the returns below, so that each of them causes a following body to be
    // skipped; only a successful append sets it again.
    ui->buildLastCreated = 0;
    if (ui->buildSkipDepth > 0) return;

    if (UITokenEquals(kindToken, "preview_configuration")) {
        BuildPreviewConfiguration(ui, pairs);
        return;
    }

    UIElement element;
    UIElementInitialise(&element, nullptr);
    const UIBuilderKind* kind = KindFind(kindToken->text, kindToken->length);
    if (kind && kind->handler) {
        // The presets go in before the keys are applied, so the keys can change them.
        element.handler = kind->handler;
        element.value = kind->value;
        element.flags = kind->flags;
    } else {
        // Also reached by a built-in kind without a handler. Its preset value and flags are not
        // applied then, but kind stays set, so "tiny" and "small" still work on a dial the hook
        // makes.
        UIKindRequest request = {&element,      kindToken->text, kindToken->length, kindToken->kind,
                                 pairs->tokens, pairs->count,    pairs->capacity,   ui->buildList};
        if (UIEditorMessage(nullptr, nullptr, nullptr, kUIAppCreateKind, 0, &request) == 0 || !element.handler) return;
    }

    // Pairs are applied in order and a later one wins. The parser puts the pairs of enclosing
    // "with" blocks first, so the definition's own keys override them.
    for (uint64_t i = 0; i + 1 < pairs->count; i += 2) {
        const UIToken& key = pairs->tokens[i];
        const UIToken& value = pairs->tokens[i + 1];
        if (value.kind == kUITokenEnd)
            ApplyFlagKey(&element, kind, key);
        else
            ApplyValueKey(&element, ui->buildList, key, value);
    }

    // A cluster moves its elements by page bit 7; on page -1 that bit does
    // not hide, so the panel would show while unplaced and hide once placed.
    if (element.cluster != 0 && element.page == kUIPageAll)
        fprintf(stderr, "Warning: '%.*s' in cluster %d has page -1; clustered elements need a page (0).\n",
                (int)kindToken->length, kindToken->text, (int)element.cluster);

    if (UIElementListAppendCopy(ui->buildList, &element)) ui->buildLastCreated = 1;
}

static void BuildCallback(void* context, const UIToken* kind, const UITokenList* pairs, const char* section) {
    UIElementBuild((UIState*)context, kind, pairs, section);
}

void UIBuildSectionFromText(UIState* ui, const char* section, UIElementList* target, const char* text,
                            uint64_t length) {
    // The section name is kept as a pointer, so it must outlive the parse.
    ui->buildSection = section;
    ui->buildList = target;
    ui->buildRoot = target;
    ui->buildSkipDepth = 0;
    ui->buildLastCreated = 0;
    if (text) DefinitionFileParse(ui, text, text + length, BuildCallback);
    // A parse that stops on an error sends no closes for the bodies still open, which would leave
    // buildList on a nested list.
    ui->buildList = target;
}

void UIBuildSection(UIState* ui, const char* section, UIElementList* target) {
    UIBuildSectionFromText(ui, section, target, ui->definitionText, ui->definitionLength);
}
