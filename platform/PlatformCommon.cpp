// The pieces of the platform seam that every backend shares: the view
// factory's instance check, menu item texts and the callback context.
#include <cstdlib>
#include <cstring>

#include "engine/PluginInstance.h"
#include "engine/PluginProcess.h"
#include "platform/Platform.h"
#include "platform/au/AUHost.h"
#include "ui/toolkit/UIHooks.h"

PlatformMenuHooks PlatformMenuHooksTable;

const char* const kPlatformFileNotLocalText =
    "This file could not be accessed. Try selecting a file on a local drive.";
const char* const kPlatformFolderNotLocalText =
    "This folder could not be accessed. Try selecting a folder on a local drive.";

MyPlugin* PlatformInstanceFromAudioUnit(const AUPluginInterface* host, AUInstance* unit)
{
    if (!host || !unit || !host->getProperty) return nullptr;
    // A buffer larger than the answer shows a unit that answers with any
    // other size than a pointer's.
    uint64_t answer[2] = {};
    uint32_t size = sizeof answer;
    AUStatus status = host->getProperty(unit, (uint32_t)kPlatformInstanceProperty, AUScopeGlobal, 0, answer,
                                        &size);
    if (status != AUStatusNoError || size != sizeof(uint64_t)) return nullptr;
    MyPlugin* instance = (MyPlugin*)(uintptr_t)answer[0];
    // Only an instance of this process is trusted: anything else would be a
    // pointer made up from a property value.
    const PluginInstanceList& list = PluginProcess.instanceList;
    for (uint64_t i = 0; i < list.count; i++)
        if (list.items[i] == instance) return instance;
    return nullptr;
}

void* PlatformViewForAudioUnit(const AUPluginInterface* host, AUInstance* unit)
{
    MyPlugin* instance = PlatformInstanceFromAudioUnit(host, unit);
    if (!instance || !UIHooksTable.editorOpen) return nullptr;
    UIHooksTable.editorOpen(UIHooksTable.user, instance);
    return PlatformGetEditorHandle(instance);
}

// ---------------------------------------------------------------------------
// Menu items

static bool ValidUTF8(const unsigned char* s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        unsigned c = s[i];
        size_t extra;
        unsigned minimum;
        if (c < 0x80) {
            i++;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, minimum = 0x10000;
        } else {
            return false;
        }
        if (n - i <= extra) return false;
        unsigned code = c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; k++) {
            unsigned next = s[i + k];
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

char* PlatformMenuItemText(const MenuItem* item)
{
    const char32_t* wide = item->title ? item->title : item->ownedTitle;
    size_t length = 0;
    if (wide)
        while (wide[length]) length++;
    char* text = (char*)malloc(length + 1);
    if (!text) return nullptr;
    for (size_t i = 0; i < length; i++) text[i] = (char)(uint8_t)wide[i];
    text[length] = 0;
    if (!ValidUTF8((const unsigned char*)text, length) || strlen(text) != length) {
        free(text);
        char* invalid = (char*)malloc(sizeof "(invalid)");
        if (invalid) memcpy(invalid, "(invalid)", sizeof "(invalid)");
        return invalid;
    }
    return text;
}

void PlatformMenuItemsFreeOwnedTitles(MenuItem* items, uint64_t count)
{
    for (uint64_t i = 0; items && i < count; i++) {
        free(items[i].ownedTitle);
        items[i].ownedTitle = nullptr;
    }
}

MenuContext PlatformMenuContext(MyPlugin* instance, UIElement* element, uint32_t chosen, void* data)
{
    MenuContext context = {};
    context.instance = instance;
    context.element = element;
    context.chosen = chosen;
    context.ui = instance ? instance->ui : nullptr;
    context.synth = instance ? &instance->synth : nullptr;
    context.data = data;
    return context;
}
