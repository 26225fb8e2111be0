// The GTK 3 backend of the platform seam: the real window. Every function
// of platform/Platform.h works on a display; without one (no DISPLAY, or
// PlatformGtkInitialise not called) views keep their framebuffer in memory,
// alerts and menus answer Cancel or No, and questions cannot be posted.
//
// Beyond the seam it offers what the standalone application needs to show
// one instance's editor in its own window (StandaloneHost*) and a hook after
// every frame put on screen.
//
// Main thread only (the thread that called PlatformGtkInitialise), except
// where a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

struct MyPlugin;

// Opens the display (gtk_init_check); false without one. The calling thread
// becomes the main thread.
bool PlatformGtkInitialise(int* argc, char*** argv);
bool PlatformGtkAvailable();

// Called after each frame of a view has been drawn to its window.
typedef void (*PlatformGtkFrameFunction)(void* user, MyPlugin* instance);
void PlatformGtkSetFrameCallback(PlatformGtkFrameFunction function, void* user);

// The blit's channel order: framebuffer pixels (u32 0xAABBGGRR, bytes R, G,
// B, A) to the screen's (u32 0x00RRGGBB as cairo's RGB24 holds them).
void PlatformGtkConvertPixels(const uint32_t* framebuffer, uint32_t* screen, size_t count);

// --- The standalone host ------------------------------------------------------

// Remembers the instance whose editor the application window shows.
void StandaloneHostInitialise(MyPlugin* instance, uint64_t unused);
// Makes the window (content size: the editor's size in points), puts the
// instance's view in it, shows it centred with the refresh timer running,
// and runs the main loop until the window is closed or StandaloneHostQuit.
// The window stays (hidden) until StandaloneHostShutdown, so the caller can
// close the editor first. Returns 0.
int StandaloneHostMessageLoop(uint64_t unused);
// Ends the main loop soon: open menus and modal alerts close unanswered.
// Main thread (signal handlers use g_unix_signal_add).
void StandaloneHostQuit();
// Destroys the window (after the editor has been closed).
void StandaloneHostShutdown();
// The window's title (made valid UTF-8).
void StandaloneHostSetTitle(const char* title);
// Escape in the window calls function (the player's panic); the editor
// still has the key after it (an open popup closes too). Null: nothing.
typedef void (*StandaloneHostKeyFunction)(void* user);
void StandaloneHostSetEscapeCallback(StandaloneHostKeyFunction function, void* user);
