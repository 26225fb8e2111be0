// --state FILE: the instance's state (its patch, curves and settings as a
// host keeps them) read at start and written at exit. The file is written
// whole to a temporary file and renamed over the old one, and a file that
// is there but cannot be read as a state is never overwritten.
//
// Main thread.
#pragma once

#include <string>

#include "platform/au/AUHost.h"

enum StandaloneStateResult {
    kStandaloneStateLoaded,
    kStandaloneStateMissing, // no file yet: the instance starts fresh and the exit creates it
    kStandaloneStateRefused, // there, but unreadable or not a state: message says why
};

StandaloneStateResult StandaloneStateLoad(const AUPluginInterface* unit, AUInstance* instance, const char* path,
                                          std::string* message);
bool StandaloneStateSave(const AUPluginInterface* unit, AUInstance* instance, const char* path, std::string* message);
