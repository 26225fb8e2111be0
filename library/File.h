// Files, folders and the open-descriptor count.
//
// Every content file goes through here: paths arrive as wide strings and are
// narrowed for the system call, descriptors are opened close-on-exec, new
// files get mode 0644 and new folders 0775, and every descriptor opened for
// content is counted in outstandingFileHandleCount until FileClose.
//
// Every open is non-blocking and accepts regular files only, so a FIFO,
// socket or device named where a patch is expected fails at once instead of
// hanging the main thread. Files the system replaces are written whole to a temporary
// file beside them, flushed and renamed over the old one
// (FileReplaceContents), so a full disk or a crash leaves the old file whole.
//
// Thread safety: the counters are atomic; everything else works on the
// caller's descriptors and may run on any thread.
#pragma once

#include <sys/types.h>
#include <atomic>
#include <cstdint>

struct MyPlugin;

extern std::atomic<int32_t> outstandingFileHandleCount;

// Opens and writes of files go through this table so tests can make a file
// unreadable or a disk run full: a hook table of the shape every seam has
// (engine/PluginHooks.h). Read by any thread that opens or writes a file;
// tests fill it before they start and restore it afterwards.
struct FileHooks {
    void* user; // handed to every entry

    // Every open(2) of a file here (content files, the settings file, the
    // temporary file of a replacement). Null: open(2).
    int (*open)(void* user, const char* path, int flags, mode_t mode);
    // Every write(2) of FileWriteExact (and so of every replaced file).
    // Null: write(2).
    ssize_t (*write)(void* user, int fd, const void* data, size_t count);
};
extern FileHooks FileHooksTable;

// Counted opens of regular files; negative on failure.
int FileOpenRead(const char32_t* path); // regular files only, never blocks
int FileCreate(const char32_t* path);   // truncates
// Creates the file when missing and keeps an existing one whole: a save
// panel's file, which the saver then replaces atomically by its path.
int FileOpenForSaving(const char32_t* path);
int FileCreateExclusive(const char32_t* path); // fails when the file exists
int FileOpenAppend(const char32_t* path);
int FileClose(int fd);
bool FileIsValid(int fd);
bool FileGetSize(int fd, uint64_t* size); // false when the descriptor cannot seek
bool FileRead(int fd, void* buffer, uint64_t count, bool* complete);
bool FileReadExact(int fd, void* buffer, uint64_t count);
// Reads until count bytes or the end of the file; bytes read, -1 on error.
int64_t FileReadUpTo(int fd, void* buffer, uint64_t count);
bool FileWriteExact(int fd, const void* buffer, uint64_t count);
bool FileSeekStart(int fd);
bool FileSeekEnd(int fd);
bool FileSeekRelative(int fd, int64_t offset);
void FileDelete(const char32_t* path);
bool FileRename(const char32_t* oldPath, const char32_t* newPath);
void FolderCreate(const char32_t* path);

// Whole file into a new zero-terminated buffer when its size is below limit;
// on failure shows errorText (when not null) on instance and returns null.
uint8_t* FileReadAll(MyPlugin* instance, const char32_t* path, uint64_t limit, const char* errorText, uint64_t* length);

// The same operations on byte paths, for code that already holds them.
int FileOpenReadBytes(const char* path, bool counted);
int FileCreateExclusiveBytes(const char* path); // counted
int FileOpenAppendBytes(const char* path);      // counted
uint8_t* FileReadAllBytes(const char* path, uint64_t limit, uint64_t* length, bool counted);

// Replace path by the given bytes: temporary file in the same folder, flush,
// rename. The old file stays whole on any failure; reason then says why and
// createFailed tells a temporary file that could not be made from a write
// that fell short. A symlink is followed so the link itself survives.
bool FileReplaceContents(const char* path, const void* data, uint64_t length, bool counted, const char** reason,
                         bool* createFailed = nullptr);

// Removes from folder the temporary files of writes that were killed before
// their rename: the names this system gives them (".NAME.PID.N.tmp" of a
// replaced file, ".bank-PID-N.tmp" and ".bank-sample-PID-N.tmp" of banks)
// whose process PID is gone. A file of a process that still runs, this one
// included, may be in the middle of its write and stays. Called when a
// folder is written, so leftovers go with the next save there.
void FileRemoveStaleTemporaries(const char* folder);

// mkdir -p with mode 0775; true when the folder exists afterwards.
bool FolderCreateAll(const char* path);

// Advisory lock (flock) on the folder that holds path, for one
// read-modify-write of a file in it. A lock on the folder rather than the
// file survives the rename that replaces the file. Returns a descriptor to
// pass to FileUnlockFolder, or -1 when no lock could be taken (the caller
// goes on without one).
int FileLockFolderOf(const char* path, bool exclusive);
void FileUnlockFolder(int lock);

// Folder iteration. name comes first so the iterator doubles as its name.
struct FileDirectoryIterator {
    char32_t name[256];
    char* folderPath;
    void* handle; // DIR*
    char32_t date[24];
    // Identity of the current entry (stat follows symlinks), so that walkers
    // can tell a folder they have already visited.
    uint64_t device;
    uint64_t inode;
    // The entry itself is a symbolic link (the kind flags describe what it
    // points at), for walkers that must stay inside the folder they walk.
    bool link;
};

// pattern is a folder path followed by "/*".
void FileDirectoryOpen(FileDirectoryIterator* iterator, const char32_t* pattern);
int FileDirectoryNext(FileDirectoryIterator* iterator, char32_t** name, bool* isFolder, bool* isFile);
void FileDirectoryClose(FileDirectoryIterator* iterator);

// "%.4d/%.2d/%.2d, %.2d:%.2d" of a local time, widened into 24 units.
void FileDateText(int64_t seconds, char32_t out[24]);
