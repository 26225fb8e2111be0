// The resource pack: one read-only file, respack.dat, holding the built-in
// data (factory patches, font, and later images and texts). It has no index:
// the program reads every resource at a byte offset from its generated
// tables (resources/ResPackLayout.h in the build folder).
//
// Where it lives: beside the instrument's shared library, in
//   <library folder>/respack.dat (the LV2 bundle), or
//   <library folder>/Tessary.component/Contents/Resources/respack.dat
// or, when the library itself sits inside a bundle's Contents/<platform>
// folder, in <library folder>/../Resources/respack.dat.
//
// A pack that is missing, shorter than the program's tables say, not
// mappable or not the pack this program was built with is not mapped: the
// instrument then runs without factory patches and other pack data, and
// ResPack gives null for every offset.
//
// Threads: load and unload on the main thread (first and last instance);
// ResPack may be called from any thread while the pack stays mapped.
#pragma once

#include <cstdint>

// Maps the pack found beside the library; true when it is mapped (also when
// it already was). message, when given, receives why it was not.
bool ResPackLoad(const char** message = nullptr);
// ResPackLoad for the first instance's start: a pack that cannot be mapped
// is reported on standard error once, and the instrument goes on without it.
void ResPackLoadAtStart();
// Maps the pack at path instead (tools and tests).
bool ResPackLoadFromPath(const char* path, const char** message = nullptr);
// Unmaps the pack and withdraws the factory table it installed.
void ResPackUnload();

// Pointer to the byte at offset, or null when the pack is not mapped or the
// offset lies outside it.
const uint8_t* ResPack(uint64_t offset);
// Pointer to size bytes at offset, or null unless all of them lie inside the
// mapped pack.
const uint8_t* ResPackRange(uint64_t offset, uint64_t size);
// True while a pack is mapped.
bool ResPackIsMapped();

// Where the named file at path (a skin image such as "skin/PageMain_2x.png",
// a design text such as "res/100_tyx/TessarySynthSlider.ini") lies in the
// pack this program was built with; false when the build has no such file.
// Answers from the program's tables, mapped or not.
bool ResPackFindNamed(const char* path, uint64_t* offset, uint64_t* size);
// The same for a block of the pack ("Font").
bool ResPackFindBlock(const char* name, uint64_t* offset, uint64_t* size);

// Where the pack belongs (for messages and tools): beside the binary in an
// LV2 bundle (a folder named *.lv2), else in the bundle folder. The path is
// written into out (a buffer of capacity bytes); false when the library's
// own location is unknown or the path does not fit.
bool ResPackDefaultPath(char* out, uint64_t capacity);
