// Map: counted opens and reads - whole-file reads - safe replacement and
// folder locks - folder iteration.
#include "library/File.h"

#include "library/LibraryDialog.h"
#include "library/WideString.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// Raised by counted opens and lowered when those descriptors are closed. A descriptor must
// therefore be closed the way it was opened, or the count drifts.
std::atomic<int32_t> outstandingFileHandleCount;
FileHooks FileHooksTable;

// A null hook falls through to the system call. FileReplaceContents reads errno after a failed
// open, so a hook has to set it as open does.
static int FileOpen(const char* path, int flags, mode_t mode) {
    const FileHooks& hooks = FileHooksTable;
    return hooks.open ? hooks.open(hooks.user, path, flags, mode) : open(path, flags, mode);
}

// Returns a counted descriptor of a regular file, to be closed with FileClose, or -1 with the
// count unchanged. A new file gets 0644 less the user's umask.
static int FileOpenWriting(const char* path, int flags) {
    // Non-blocking for the same reason as the readers: opening a FIFO for
    // writing would otherwise wait for a reader forever.
    int fd = FileOpen(path, flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    // The flag was needed only for the open itself; the caller gets an ordinary blocking
    // descriptor.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    outstandingFileHandleCount.fetch_add(1);
    return fd;
}

static int FileOpenNarrowed(const char32_t* path, int flags) {
    char* narrow = WCharStringNarrow(path);
    if (!narrow) return -1;
    int fd = FileOpenWriting(narrow, flags);
    free(narrow);
    return fd;
}

// O_EXCL makes the open fail when the name exists, even as a dangling link, so an existing file is
// never touched.
int FileCreateExclusiveBytes(const char* path) { return FileOpenWriting(path, O_WRONLY | O_CREAT | O_EXCL); }
// With O_APPEND the system moves to the end before each write, so a seek does not change where the
// bytes land.
int FileOpenAppendBytes(const char* path) { return FileOpenWriting(path, O_WRONLY | O_CREAT | O_APPEND); }

// The caller must remember what it passed for counted: a counted descriptor goes to FileClose, an
// uncounted one to plain close.
int FileOpenReadBytes(const char* path, bool counted) {
    // Non-blocking so that opening a FIFO without a writer returns at once;
    // anything but a regular file is refused before a read could block.
    int fd = FileOpen(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    if (counted) outstandingFileHandleCount.fetch_add(1);
    return fd;
}

int FileOpenRead(const char32_t* path) {
    char* narrow = WCharStringNarrow(path);
    if (!narrow) return -1;
    int fd = FileOpenReadBytes(narrow, true);
    free(narrow);
    return fd;
}

int FileCreate(const char32_t* path) { return FileOpenNarrowed(path, O_WRONLY | O_CREAT | O_TRUNC); }
// Unlike FileCreate this does not truncate, so the old content stays until it is overwritten, and
// bytes beyond the new data remain.
int FileOpenForSaving(const char32_t* path) { return FileOpenNarrowed(path, O_WRONLY | O_CREAT); }
int FileCreateExclusive(const char32_t* path) { return FileOpenNarrowed(path, O_WRONLY | O_CREAT | O_EXCL); }
int FileOpenAppend(const char32_t* path) { return FileOpenNarrowed(path, O_WRONLY | O_CREAT | O_APPEND); }

// The count drops even if close reports an error. Passing an uncounted descriptor here would lower
// the count without a matching open.
int FileClose(int fd) {
    outstandingFileHandleCount.fetch_sub(1);
    return close(fd);
}

bool FileIsValid(int fd) { return fd >= 0; }

// Measures by seeking to the end, then rewinds. The previous position is lost, and a following
// read starts at the first byte.
bool FileGetSize(int fd, uint64_t* size) {
    *size = 0;
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0 || lseek(fd, 0, SEEK_SET) != 0) return false;
    *size = (uint64_t)end;
    return true;
}

// Loops because read may deliver less than asked. A result below count means the file ended; an
// error gives -1 even if some bytes were already stored in buffer.
int64_t FileReadUpTo(int fd, void* buffer, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        ssize_t got = read(fd, (uint8_t*)buffer + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += (uint64_t)got;
    }
    return (int64_t)done;
}

// Keeps two outcomes apart: a file that ends early returns true with *complete false, while a read
// error returns false. FileReadExact folds both into false.
bool FileRead(int fd, void* buffer, uint64_t count, bool* complete) {
    int64_t got = FileReadUpTo(fd, buffer, count);
    *complete = got == (int64_t)count;
    return got >= 0;
}

bool FileReadExact(int fd, void* buffer, uint64_t count) { return FileReadUpTo(fd, buffer, count) == (int64_t)count; }

bool FileWriteExact(int fd, const void* buffer, uint64_t count) {
    uint64_t done = 0;
    while (done < count) {
        const FileHooks& hooks = FileHooksTable;
        const uint8_t* from = (const uint8_t*)buffer + done;
        ssize_t put = hooks.write ? hooks.write(hooks.user, fd, from, count - done) : ::write(fd, from, count - done);
        if (put < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, since retrying it could loop forever. Bytes
        // written before the failure stay in the file.
        if (put <= 0) return false;
        done += (uint64_t)put;
    }
    return true;
}

bool FileSeekStart(int fd) { return lseek(fd, 0, SEEK_SET) >= 0; }
bool FileSeekEnd(int fd) { return lseek(fd, 0, SEEK_END) >= 0; }
bool FileSeekRelative(int fd, int64_t offset) { return lseek(fd, offset, SEEK_CUR) >= 0; }

void FileDelete(const char32_t* path) {
    char* narrow = WCharStringNarrow(path);
    if (narrow) unlink(narrow);
    free(narrow);
}

// rename replaces an existing newPath in one step, but fails when the two paths lie on different
// file systems. Freeing a null path is harmless, so a failed conversion needs no branch of its
// own.
bool FileRename(const char32_t* oldPath, const char32_t* newPath) {
    char* from = WCharStringNarrow(oldPath);
    char* to = WCharStringNarrow(newPath);
    bool ok = from && to && rename(from, to) == 0;
    free(from);
    free(to);
    return ok;
}

void FolderCreate(const char32_t* path) {
    char* narrow = WCharStringNarrow(path);
    if (narrow) mkdir(narrow, 0775);
    free(narrow);
}

// Creates the levels from the top down: "/a/b" makes "/a" at the second slash and "/a/b" at the
// end. Errors from mkdir are ignored because a level may already exist; the final stat decides
// whether the whole path is a folder.
bool FolderCreateAll(const char* path) {
    std::string partial;
    for (const char* p = path;; p++) {
        if ((*p == '/' || *p == 0) && !partial.empty() && partial != "/") mkdir(partial.c_str(), 0775);
        if (!*p) break;
        partial += *p;
    }
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Returns a malloc'd buffer that the caller frees, or null on failure. The limit is exclusive:
// with limit 5, a file of 4 bytes is read and one of 5 is refused. An empty file succeeds with
// length 0 and a non-null buffer.
uint8_t* FileReadAllBytes(const char* path, uint64_t limit, uint64_t* length, bool counted) {
    *length = 0;
    int fd = FileOpenReadBytes(path, counted);
    if (fd < 0) return nullptr;
    uint64_t size = 0;
    uint8_t* buffer = nullptr;
    if (FileGetSize(fd, &size) && size < limit) {
        // The extra byte holds a terminating zero, so text can be parsed in place; *length does
        // not include it.
        buffer = (uint8_t*)malloc(size + 1);
        if (buffer && FileReadExact(fd, buffer, size)) {
            buffer[size] = 0;
            *length = size;
        } else {
            free(buffer);
            buffer = nullptr;
        }
    }
    if (counted)
        FileClose(fd);
    else
        close(fd);
    return buffer;
}

// FileReadAllBytes with a wide path and an error message. A null errorText fails silently, leaving
// the report to the caller.
uint8_t* FileReadAll(MyPlugin* instance, const char32_t* path, uint64_t limit, const char* errorText,
                     uint64_t* length) {
    *length = 0;
    char* narrow = WCharStringNarrow(path);
    uint8_t* buffer = narrow ? FileReadAllBytes(narrow, limit, length, true) : nullptr;
    free(narrow);
    if (!buffer && errorText) LibraryShowError(instance, errorText);
    return buffer;
}

static const char* FileReasonText(int error) {
    switch (error) {
        case ENOSPC: return "the disk is full";
        case EDQUOT: return "the disk quota is exhausted";
        case EACCES:
        case EPERM: return "permission denied";
        case EROFS: return "the disk is read-only";
        case ENOENT: return "the folder does not exist";
        default: return "the file could not be written";
    }
}

// The digits that end text before end, as a number; false without any.
static bool FileNumberBefore(const char* text, const char** end, uint64_t* number) {
    // Scans backwards and moves *end to the first digit, so the next call continues to the left of
    // this number. More than 18 digits are refused, which keeps the value well inside 64 bits.
    const char* start = *end;
    while (start > text && start[-1] >= '0' && start[-1] <= '9') start--;
    if (start == *end || *end - start > 18) return false;
    *number = strtoull(std::string(start, *end).c_str(), nullptr, 10);
    *end = start;
    return true;
}

// Whether name is a temporary file name of this system whose process is gone.
static bool FileTemporaryIsStale(const char* name) {
    size_t length = strlen(name);
    if (length < 9 || name[0] != '.' || strcmp(name + length - 4, ".tmp") != 0) return false;
    // NAME.PID.N or bank-PID-N (bank-sample-PID-N), read from the end.
    const char* at = name + length - 4;
    // For ".lead.synthpatch.4711.3.tmp" the counter is 3, the separator '.', the pid 4711 and the
    // prefix ".lead.synthpatch". Both separators must be the same character.
    uint64_t counter = 0, pid = 0;
    if (!FileNumberBefore(name, &at, &counter) || at == name) return false;
    char separator = *--at;
    if ((separator != '.' && separator != '-') || !FileNumberBefore(name, &at, &pid) || at == name ||
        *--at != separator)
        return false;
    std::string prefix(name, at);
    if (separator == '-' ? prefix != ".bank" && prefix != ".bank-sample" : prefix.size() < 2) return false;
    // Zero must not reach kill, where it means the caller's own process group. This process's own
    // files are spared because another thread may still be writing one.
    if (pid == 0 || pid > (uint64_t)INT32_MAX || (pid_t)pid == getpid()) return false;
    // Gone: no such process. A process of another user answers EPERM, and
    // one that runs may be writing the file now.
    return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

void FileRemoveStaleTemporaries(const char* folder) {
    DIR* dir = opendir(folder);
    if (!dir) return;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.' || !FileTemporaryIsStale(entry->d_name)) continue;
        // Only plain files: never a folder or what a link points at.
        struct stat info;
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// Writes the data to a temporary file beside the target and renames it over the target, so a
// reader sees the old content or the new, not a mixture. *createFailed is true when it gave up
// before a temporary file existed, false for later failures; *reason is set only on failure. Both
// pointers may be null.
bool FileReplaceContents(const char* path, const void* data, uint64_t length, bool counted, const char** reason,
                         bool* createFailed) {
    const char* ignored;
    bool ignoredFlag;
    if (!reason) reason = &ignored;
    if (!createFailed) createFailed = &ignoredFlag;
    *createFailed = false;
    std::string target = path;
    struct stat info;
    bool keepMode = false;
    mode_t mode = 0644;
    // Renaming over a link would replace the link itself. Resolving it first updates the file it
    // points at, and puts the temporary file in that file's folder.
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        char* resolved = realpath(path, nullptr);
        if (resolved) target = resolved;
        free(resolved);
    }
    if (stat(target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            *reason = "the path is not a regular file";
            *createFailed = true;
            return false;
        }
        // A file the user may not write stays protected even though the
        // folder would allow the rename.
        if (access(target.c_str(), W_OK) != 0) {
            *reason = FileReasonText(errno);
            *createFailed = true;
            return false;
        }
        // The rename installs a new file, so the old permission bits have to be carried over by
        // hand.
        mode = info.st_mode & 07777;
        keepMode = true;
    }
    // The temporary file must share the target's folder, because rename cannot cross file systems.
    // "a" gives folder "." and "/a" gives an empty folder, corrected to "/" below.
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (folder.empty()) folder = "/";
    FileRemoveStaleTemporaries(folder.c_str());
    // A leading '.' keeps the temporary file out of every folder listing.
    // Created with open rather than mkstemp so a new file gets 0644 under
    // the user's umask like any other new file.
    static std::atomic<uint32_t> temporaryCounter;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        char suffix[48];
        // Process id and counter keep names apart between processes and between threads.
        // FileTemporaryIsStale parses this same form, so the two must change together.
        snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", (long)getpid(), temporaryCounter.fetch_add(1));
        // A name near the file-name limit would not leave room for the suffix.
        temporary = folder + "/." + (base.size() > 200 ? std::string("tessary-save") : base) + suffix;
        fd = FileOpen(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // A taken name is retried with the next counter value, up to 100 times; another error
        // would not go away by renaming.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *reason = FileReasonText(errno);
        *createFailed = true;
        return false;
    }
    if (counted) outstandingFileHandleCount.fetch_add(1);
    errno = 0;
    // The order matters: fchmod sets the exact mode, which the umask would have trimmed at open,
    // and fsync puts the data on disk before the rename can make it visible. Otherwise a crash
    // could leave the target name on an incomplete file.
    bool ok = (!keepMode || fchmod(fd, mode) == 0) && FileWriteExact(fd, data, length) && fsync(fd) == 0;
    // Saved before close can overwrite errno. A write that returned 0 sets no errno, so that case
    // is reported as a full disk.
    int error = errno ? errno : ENOSPC;
    if (counted) outstandingFileHandleCount.fetch_sub(1);
    // Some file systems report a failed write only at close, so its result counts too. An earlier
    // error is kept in preference to this one.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        *reason = FileReasonText(error);
        return false;
    }
    // Make the rename itself durable; failing here changes nothing on disk.
    int folderFd = open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

// Locks the folder rather than the file, because FileReplaceContents puts a new file under the
// name and a lock on the old one would no longer protect it. Blocks until the lock is granted. The
// lock is advisory: it holds back only code that also asks for it. Pass the result to
// FileUnlockFolder, which accepts the -1 of a failure.
int FileLockFolderOf(const char* path, bool exclusive) {
    const char* slash = strrchr(path, '/');
    std::string folder = !slash ? std::string(".") : slash == path ? std::string("/") : std::string(path, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return -1;
    while (flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

void FileUnlockFolder(int lock) {
    if (lock < 0) return;
    flock(lock, LOCK_UN);
    close(lock);
}

// Formats local time, 17 characters for a four-digit year. The text is empty when the time cannot
// be converted, and is cut at 23 characters to leave room for the terminator.
void FileDateText(int64_t seconds, char32_t out[24]) {
    time_t when = (time_t)seconds;
    struct tm local;
    char text[64];
    out[0] = 0;
    if (!localtime_r(&when, &local)) return;
    snprintf(text, sizeof text, "%.4d/%.2d/%.2d, %.2d:%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min);
    size_t i = 0;
    for (; text[i] && i < 23; i++) out[i] = WCharFromByte(text[i]);
    out[i] = 0;
}

void FileDirectoryOpen(FileDirectoryIterator* iterator, const char32_t* pattern) {
    memset(iterator, 0, sizeof *iterator);
    char* narrow = WCharStringNarrow(pattern);
    if (!narrow) return;
    size_t length = strlen(narrow);
    narrow[length >= 2 ? length - 2 : 0] = 0;
    iterator->folderPath = narrow;
    iterator->handle = opendir(narrow);
}

// Returns 1 for an entry and 0 at the end. "." and ".." are not filtered out. *name points into
// the iterator and is overwritten by the next call.
int FileDirectoryNext(FileDirectoryIterator* iterator, char32_t** name, bool* isFolder, bool* isFile) {
    *isFolder = *isFile = false;
    if (!iterator->handle) return 0;
    struct dirent* entry = readdir((DIR*)iterator->handle);
    if (!entry) return 0;
    size_t i = 0;
    for (; entry->d_name[i] && i < 255; i++) iterator->name[i] = WCharFromByte(entry->d_name[i]);
    iterator->name[i] = 0;
    iterator->date[0] = 0;
    iterator->device = iterator->inode = 0;
    *name = iterator->name;
    // Built from the raw bytes of the entry, since the name in the iterator is converted and cut
    // at 255 characters.
    std::string full = std::string(iterator->folderPath) + "/" + entry->d_name;
    struct stat info;
    // Some file systems leave the type unknown, and then lstat has to tell whether the entry is a
    // link.
    iterator->link = entry->d_type == DT_LNK ||
                     (entry->d_type == DT_UNKNOWN && lstat(full.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
    // stat follows links, so a link to a folder sets both link and *isFolder. For a dangling link
    // it fails: both flags stay false, the date empty, and device and inode 0.
    if (stat(full.c_str(), &info) == 0) {
        *isFolder = S_ISDIR(info.st_mode);
        *isFile = S_ISREG(info.st_mode);
        iterator->device = (uint64_t)info.st_dev;
        iterator->inode = (uint64_t)info.st_ino;
        FileDateText((int64_t)info.st_mtime, iterator->date);
    }
    return 1;
}

// Clearing the fields makes a second close harmless and lets a later FileDirectoryNext return 0.
void FileDirectoryClose(FileDirectoryIterator* iterator) {
    if (iterator->handle) closedir((DIR*)iterator->handle);
    free(iterator->folderPath);
    iterator->handle = nullptr;
    iterator->folderPath = nullptr;
}
