// Shared test helpers: a temporary HOME, small file helpers, golden files and
// a recorder for the error dialogs.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "library/File.h"
#include "library/LibraryDialog.h"
#include "tests/TemporaryFolder.h"

// Runs every test with HOME pointing at a fresh temporary folder, so no test
// ever reads or writes the real settings file or user folders.
class TemporaryHome : public ::testing::Test {
protected:
    std::unique_ptr<TemporaryFolder> folder;
    std::string home;
    std::string savedHome;
    bool hadHome = false;

    void SetUp() override {
        folder = std::make_unique<TemporaryFolder>("tessary-library");
        home = folder->string();
        ASSERT_FALSE(home.empty());
        const char* previous = getenv("HOME");
        hadHome = previous != nullptr;
        if (previous) savedHome = previous;
        setenv("HOME", home.c_str(), 1);
    }

    void TearDown() override {
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
        folder.reset();
    }

    std::string SettingsPath() const { return home + "/Library/Preferences/oblin.audio.ini"; }
};

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool FileExists(const std::string& path) {
    std::ifstream in(path);
    return in.good();
}

inline void WriteFileText(const std::string& path, const std::string& text) {
    std::error_code ignored;
    std::filesystem::create_directories(path.substr(0, path.rfind('/')), ignored);
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Compares bytes with a golden file under tests/library/golden. With
// TESSARY_UPDATE_GOLDEN=1 in the environment the golden file is rewritten
// instead (review the diff before committing it).
inline void ExpectMatchesGolden(const std::string& bytes, const std::string& name) {
    std::string path = std::string(TESSARY_TEST_DIR) + "/golden/" + name;
    if (getenv("TESSARY_UPDATE_GOLDEN")) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        return;
    }
    ASSERT_TRUE(FileExists(path)) << "missing golden file " << path << " (run with TESSARY_UPDATE_GOLDEN=1)";
    std::string expected = ReadFileText(path);
    ASSERT_EQ(expected.size(), bytes.size()) << name;
    for (size_t i = 0; i < bytes.size(); i++)
        ASSERT_EQ((unsigned char)expected[i], (unsigned char)bytes[i]) << name << " differs at byte " << i;
}

// Records every error text shown through the library's dialog seam.
struct DialogRecorder {
    std::vector<std::string> messages;
    LibraryDialogHooks saved;

    DialogRecorder() {
        saved = LibraryDialogHooksTable;
        LibraryDialogHooksTable.showError = [](void* user, MyPlugin*, const char* message) {
            ((DialogRecorder*)user)->messages.push_back(message);
        };
        LibraryDialogHooksTable.user = this;
    }
    ~DialogRecorder() { LibraryDialogHooksTable = saved; }
};

// While it lives, opens of files whose path ends with suffix fail with EIO
// (the first `times` of them; -1: every one), as an unreadable disk block
// or a file another program holds locked would. Every other open goes
// through. Main thread sets it up; the opens may come from any thread.
struct OpenFailure {
    std::string suffix;
    int times;
    std::atomic<int> failed{0};
    FileHooks saved;

    explicit OpenFailure(std::string pathSuffix, int count = -1) : suffix(std::move(pathSuffix)), times(count) {
        saved = FileHooksTable;
        FileHooksTable.user = this;
        FileHooksTable.open = [](void* user, const char* path, int flags, mode_t mode) -> int {
            auto* self = (OpenFailure*)user;
            size_t length = strlen(path);
            bool matches = length >= self->suffix.size() &&
                           self->suffix.compare(0, std::string::npos, path + length - self->suffix.size()) == 0;
            if (matches && (self->times < 0 || self->failed.load() < self->times)) {
                self->failed++;
                errno = EIO;
                return -1;
            }
            return open(path, flags, mode);
        };
    }
    ~OpenFailure() { FileHooksTable = saved; }
};
