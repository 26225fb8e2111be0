// The base library module "__base_module__": a script module written in the
// language itself, compiled at the start of every run and imported inline by
// every other module.
#pragma once

#include <cstdint>

extern const char kScriptBaseModuleSource[];
extern const uint64_t kScriptBaseModuleSourceLength;
