// SFZ import: an SFZ instrument (a text mapping WAV samples to key and
// velocity ranges) becomes one sample file holding all of its zones. The SFZ
// text is interpreted by the built-in import script (resources/scripts/
// SfzImport.script), run through ScriptRun with the five host functions of
// this module, which hand it the text, look for sample files and write each
// zone (SampleZoneRecord, then the zone's sample as the WAV reader writes it).
//
// Main thread: the import state and the script system are process-wide, so
// one import runs at a time (a second thread waits for the first).
#pragma once

#include <cstdint>

// Budgets of one import, far above any real instrument: the largest
// realistic one measured (128 keys x 16 velocity layers, 2,048 regions of
// 12 opcodes, 349 KB of text) takes 1.66 million steps and 2.6 MB of script
// memory. A text past them (at most 4 MB) is refused with a message instead
// of holding the editor's thread. The wave files its zones read are counted
// too (a file named by zones one after another is read once): a successful
// import writes at most 512 MB, which it reads from at most half of this,
// but a text may name large files in turn for zones that keep a few frames.
constexpr uint64_t kSfzImportStepBudget = 16000000;
constexpr uint64_t kSfzImportMemoryBudget = (uint64_t)64 << 20;     // bytes of script memory
constexpr uint64_t kSfzImportWaveReadBudget = (uint64_t)1024 << 20; // bytes of wave files read

// The script text, built into the program from resources/.
extern const char kSfzImportScriptSource[];
extern const uint64_t kSfzImportScriptLength;

// Imports text into fd; folder is the SFZ file's folder with its trailing
// '/' (or empty for the working folder). *id is the running hash: it starts
// as FNV-1a over the four bytes of noteWord and is continued over every
// zone written. Null on success or the message; an instrument without any
// importable zone is refused.
const char* SampleDatabaseImportInstrument(const uint8_t* text, uint64_t length, const char* folder, int fd,
                                           uint32_t noteWord, uint64_t* id);
