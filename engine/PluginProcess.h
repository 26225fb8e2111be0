// Process-wide state, shared by every instance of the process. It exists
// while the instance list is not empty: created by the first instance,
// freed by the last, rebuilt when a new instance comes after that.
#pragma once

#include <pthread.h>

#include <cstdint>

struct MyPlugin;

struct PluginInstanceList {
    MyPlugin** items;
    uint64_t count;
    uint64_t capacity; // grows to the larger of count + 1 and twice the old capacity
};

// Settings read once by the first instance (the settings file code keeps
// them current afterwards).
struct PluginSettings {
    uint32_t refreshIntervalMs;            // "UIRefresh": 0 becomes 50
    uint32_t skinId;                       // "UISkin": 0 becomes 1
    uint32_t dialSmoothing;                // "DialSmoothing": 0 becomes 2 (2 on, 1 off)
    uint32_t lfoPhaseIndicator;            // "LFOPhaseIndicator": 0 becomes 2
    uint8_t midiLearnPriorPatchController; // "MIDILearnCCForPriorPatch": 0 none
    uint8_t midiLearnNextPatchController;  // "MIDILearnCCForNextPatch": 0 none
};

constexpr uint32_t kSettingsRefreshIntervalDefaultMs = 50;
constexpr uint32_t kSettingsSkinDefault = 1;
constexpr uint32_t kSettingsDialSmoothingDefault = 2;
constexpr uint32_t kSettingsLFOPhaseIndicatorDefault = 2;

struct PluginProcessState {
    PluginInstanceList instanceList;
    // Guards the values of every instance and the parameter values of every
    // PatchRecord. Lock order: engine mutex, then this, then the
    // instrument's mutex.
    pthread_mutex_t globalParameterMutex;
    PluginSettings settings;
};

// Main thread only for the list and settings (the host does not construct or
// destroy instances concurrently).
extern PluginProcessState PluginProcess;

void GlobalParameterMutexLock();
void GlobalParameterMutexUnlock();
