/*
 * Exercises the file and folder functions on real files under a temporary home folder, then
 * starting and joining a thread. The file tests hand over wide paths whose buffers the fixture
 * owns. Several compare the shared count of open handles before and after a call, so a failed open
 * that stayed counted would show. The replacement test swaps the write hook to force a failure.
 * The thread test holds its worker at an atomic gate to fix the order of events.
 */
#include "LibraryTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <map>
#include <thread>

#include "library/File.h"
#include "library/Thread.h"
#include "library/WideString.h"

class Files : public TemporaryHome {
protected:
    // The fixture keeps ownership: the pointer stays valid until TearDown, and a test must not
    // free it.
    char32_t* Wide(const std::string& path) {
        wides.push_back(WCharStringFromCString(path.c_str(), -1));
        return wides.back();
    }
    void TearDown() override {
        for (char32_t* w : wides) free(w);
        TemporaryHome::TearDown();
    }
    std::vector<char32_t*> wides;
};

TEST_F(Files, ReadAllNeedsASizeBelowTheLimit) {
    DialogRecorder dialogs;
    std::string path = home + "/ten";
    WriteFileText(path, "0123456789");
    int32_t before = outstandingFileHandleCount.load();
    uint64_t length = 99;
    // The limit is exclusive: ten bytes fail against 10 and pass against 11. Starting length at 99
    // shows that a failed read sets it to 0.
    EXPECT_EQ(FileReadAll(nullptr, Wide(path), 10, "too big", &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"too big"});
    EXPECT_EQ(outstandingFileHandleCount.load(), before);

    uint8_t* data = FileReadAll(nullptr, Wide(path), 11, nullptr, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 10u);
    // One byte past the contents is a zero terminator, so the buffer holds at least length + 1
    // bytes.
    EXPECT_EQ(data[10], 0);
    free(data);
    EXPECT_EQ(outstandingFileHandleCount.load(), before);

    WriteFileText(home + "/empty", "");
    // An empty file still yields a buffer, holding just the terminator, so null is left to mean
    // failure.
    data = FileReadAll(nullptr, Wide(home + "/empty"), 10, nullptr, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data[0], 0);
    free(data);
}

TEST_F(Files, ReadersRefuseFifosFoldersAndDevicesWithoutBlocking) {
    std::string fifo = home + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int32_t before = outstandingFileHandleCount.load();
    // A blocking open of a FIFO without a writer would never return.
    EXPECT_LT(FileOpenRead(Wide(fifo)), 0);
    EXPECT_LT(FileOpenRead(Wide(home)), 0);
    EXPECT_LT(FileOpenRead(Wide("/dev/zero")), 0);
    EXPECT_LT(FileCreate(Wide(fifo)), 0); // a writer would wait for a reader
    EXPECT_LT(FileOpenAppend(Wide(fifo)), 0);
    uint64_t length;
    EXPECT_EQ(FileReadAll(nullptr, Wide(fifo), 1000, nullptr, &length), nullptr);
    EXPECT_EQ(outstandingFileHandleCount.load(), before);
}

TEST_F(Files, OpensAreCountedAndCreatedWithTheirModes) {
    int32_t before = outstandingFileHandleCount.load();
    std::string path = home + "/new";
    int fd = FileCreateExclusive(Wide(path));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(outstandingFileHandleCount.load(), before + 1);
    // Close-on-exec keeps the descriptor from leaking into programs the process starts.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(FileWriteExact(fd, "abc", 3));
    FileClose(fd);
    EXPECT_EQ(outstandingFileHandleCount.load(), before);
    // The path now exists, so exclusive creation must fail, and the failure must leave the handle
    // count alone.
    EXPECT_LT(FileCreateExclusive(Wide(path)), 0);
    EXPECT_EQ(outstandingFileHandleCount.load(), before);

    // The mask can only be read by setting it, so it is zeroed and put back at once. With a mask
    // of 022, the file mode is 0644 and the folder mode 0755.
    mode_t mask = umask(0);
    umask(mask);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);
    FolderCreate(Wide(home + "/folder"));
    ASSERT_EQ(stat((home + "/folder").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0775u & ~mask);

    fd = FileOpenRead(Wide(path));
    uint64_t size = 0;
    EXPECT_TRUE(FileGetSize(fd, &size));
    EXPECT_EQ(size, 3u);
    FileClose(fd);

    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    EXPECT_FALSE(FileGetSize(pipes[0], &size)); // cannot seek: fails, not "size 0"
    close(pipes[0]);
    close(pipes[1]);
}

// Fails as a full disk would; the replacement has to turn errno into the reason text.
static ssize_t DiskFullWrite(void*, int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

TEST_F(Files, ReplacementKeepsTheOldFileOnFailureAndItsModeOnSuccess) {
    std::string path = home + "/keep.synthpatch";
    WriteFileText(path, "old contents");
    // A mode that differs from the usual 0644 shows whether the replacement kept it.
    chmod(path.c_str(), 0600);
    const char* reason = nullptr;
    FileHooksTable.write = DiskFullWrite;
    EXPECT_FALSE(FileReplaceContents(path.c_str(), "new", 3, true, &reason));
    // Null brings back ordinary writing, which the successful replacements below depend on.
    FileHooksTable.write = nullptr;
    EXPECT_STREQ(reason, "the disk is full");
    EXPECT_EQ(ReadFileText(path), "old contents");

    EXPECT_TRUE(FileReplaceContents(path.c_str(), "new", 3, true, &reason));
    EXPECT_EQ(ReadFileText(path), "new");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Through a symlink the link survives and its target changes.
    std::string link = home + "/link";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_TRUE(FileReplaceContents(link.c_str(), "linked", 6, true, &reason));
    // lstat looks at the link itself, where stat would follow it to the target.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFileText(path), "linked");
}

TEST_F(Files, DirectoryIteration) {
    // Nothing else here makes the list folder, so this write has to come first and create it.
    WriteFileText(home + "/list/a.txt", "x");
    mkdir((home + "/list/sub").c_str(), 0775);
    ASSERT_EQ(symlink("/nonexistent/target", (home + "/list/dangling").c_str()), 0);
    FileDirectoryIterator iterator;
    FileDirectoryOpen(&iterator, Wide(home + "/list/*"));
    char32_t* name;
    bool isFolder, isFile;
    std::map<std::string, std::string> seen;
    while (FileDirectoryNext(&iterator, &name, &isFolder, &isFile)) {
        char* narrow = WCharStringNarrow(name);
        std::string date;
        // The date ends at a zero and must be empty for an entry without one, or the dangling link
        // would show its predecessor's date.
        for (size_t i = 0; iterator.date[i]; i++) date += (char)iterator.date[i];
        seen[narrow] = std::string(isFolder ? "folder" : isFile ? "file" : "none") + (date.empty() ? "" : " dated");
        if (!date.empty()) {
            EXPECT_EQ(date.size(), 17u) << date; // "2026/12/17, 04:06"
        }
        free(narrow);
    }
    FileDirectoryClose(&iterator);
    EXPECT_EQ(seen["a.txt"], "file dated");
    EXPECT_EQ(seen["sub"], "folder dated");
    EXPECT_EQ(seen["dangling"], "none"); // stat fails: still listed, no flags, no date
    EXPECT_EQ(seen.count("."), 1u);

    FileDirectoryOpen(&iterator, Wide(home + "/missing/*"));
    // A missing folder shows up as an iteration with no entries, and closing the iterator is still
    // allowed.
    EXPECT_EQ(FileDirectoryNext(&iterator, &name, &isFolder, &isFile), 0);
    FileDirectoryClose(&iterator);
}

// Atomic because the test thread sets it while the worker polls it.
static std::atomic<int> threadGate;

// The argument carries the address of an int, which must outlive the thread.
static void WaitForGate(uint64_t argument) {
    while (!threadGate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    *(int*)argument = 42;
}

TEST(Threads, TryJoinDoesNotBlockWhileTheWorkerRuns) {
    ThreadRecord record = {};
    int result = 0;
    threadGate = 0;
    ASSERT_EQ(ThreadCreate(&record, WaitForGate, (uint64_t)&result), 0);
    EXPECT_TRUE(ThreadWasStarted(&record));
    // The gate is still closed, so the worker cannot have finished. A join that blocked here would
    // hang, since the gate opens only afterwards.
    EXPECT_FALSE(ThreadTryJoin(&record));
    threadGate = 1;
    ThreadJoin(&record);
    EXPECT_TRUE(ThreadTryJoin(&record));
    // Reading result is free of a race because the join has already waited for the worker's write.
    EXPECT_EQ(result, 42);
    ThreadRelease(&record);
    EXPECT_FALSE(ThreadWasStarted(&record));
}
