/*
 * Passes the program's editor calls on to the shared editor and platform code, turning an open
 * into success or a message.
 */
#include "apps/standalone/StandaloneEditor.h"

#include "editor/Editor.h"
#include "engine/PluginInstance.h"
#include "platform/Platform.h"
#include "ui/toolkit/UIState.h"

void StandaloneEditorInstall() { EditorHooksInstall(); }

bool StandaloneEditorOpen(MyPlugin* instance, std::string* message) {
    EditorOpen(instance);
    // Success is read back from the instance after the call.
    if (!instance->ui || !instance->ui->open || !PlatformGetEditorHandle(instance)) {
        *message = "the editor could not be opened";
        return false;
    }
    return true;
}

void StandaloneEditorClose(MyPlugin* instance) { PlatformEditorClose(instance); }
