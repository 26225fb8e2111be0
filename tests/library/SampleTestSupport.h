// Helpers for the sample library, WAV, SFZ and bank tests: WAV files built
// in code, a sample library in a temporary HOME, scripted dialog answers and
// a hash of a whole folder tree.
#pragma once

#include "PatchTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/Hash.h"
#include "library/File.h"
#include "library/LibraryDialog.h"
#include "library/SampleDatabase.h"
#include "library/Settings.h"

#include "WavTestFiles.h"

// --- Scripted dialogs ------------------------------------------------------------------------

// The whole dialog seam for a test: records every error and question
// (main thread and worker thread), answers questions with answer and
// prompts with promptText. With answerLater, worker questions are kept in
// pending for the test to answer (or never).
struct DialogScript {
    std::mutex mutex;
    std::vector<std::string> messages; // errors
    std::vector<std::string> questions;
    std::vector<LibraryQuestion*> pending;
    std::vector<std::string> jobPages;
    bool answer = true;
    bool answerLater = false;
    std::string promptText;
    LibraryDialogHooks saved;

    DialogScript() {
        saved = LibraryDialogHooksTable;
        LibraryDialogHooksTable = LibraryDialogHooks{};
        LibraryDialogHooksTable.user = this;
        LibraryDialogHooksTable.showError = [](void* user, MyPlugin*, const char* message) {
            auto* self = (DialogScript*)user;
            std::lock_guard<std::mutex> lock(self->mutex);
            self->messages.push_back(message);
        };
        LibraryDialogHooksTable.showQuestion = [](void* user, MyPlugin*, const char* message) {
            auto* self = (DialogScript*)user;
            std::lock_guard<std::mutex> lock(self->mutex);
            self->questions.push_back(message);
            return self->answer;
        };
        LibraryDialogHooksTable.postQuestionFromWorkerThread = [](void* user, MyPlugin*, LibraryQuestion* question) {
            auto* self = (DialogScript*)user;
            bool answer;
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                self->questions.push_back(LibraryQuestionText(question));
                if (self->answerLater) {
                    self->pending.push_back(question);
                    return true;
                }
                answer = self->answer;
            }
            LibraryQuestionAnswer(question, answer);
            return true;
        };
        LibraryDialogHooksTable.showTextPrompt = [](void* user, MyPlugin* instance, const char*, const char*,
                                                    LibraryPromptDone done, void* doneUser) {
            done(instance, ((DialogScript*)user)->promptText.c_str(), doneUser);
        };
        LibraryDialogHooksTable.openJobPage = [](void* user, MyPlugin*, const char* progressText) {
            ((DialogScript*)user)->jobPages.push_back(progressText);
        };
    }
    ~DialogScript() {
        for (LibraryQuestion* question : pending) LibraryQuestionAnswer(question, false);
        LibraryDialogHooksTable = saved;
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
    std::vector<std::string> Questions() {
        std::lock_guard<std::mutex> lock(mutex);
        return questions;
    }
};

// --- A sample library in the temporary HOME ------------------------------------------

class SampleLibraryTest : public TemporaryHome {
protected:
    std::string library;
    DialogScript* dialogs = nullptr;

    void SetUp() override {
        TemporaryHome::SetUp();
        library = home + "/samples";
        ASSERT_EQ(mkdir(library.c_str(), 0775), 0);
        SetSetting(U"UserContentStore", library);
        SampleDatabaseFreeIndex();
        dialogs = new DialogScript;
    }
    void TearDown() override {
        delete dialogs;
        SampleDatabaseFreeIndex();
        TemporaryHome::TearDown();
    }

    static void SetSetting(const char32_t* key, const std::string& value) {
        std::u32string wide = Wide(value);
        ASSERT_TRUE(SettingsWrite(key, wide.c_str()));
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = home + "/" + name;
        WriteFileText(path, bytes);
        return path;
    }

    // Imports bytes as a plain sample; returns the message ("" on success).
    std::string Import(const std::string& bytes, const std::string& name, uint64_t* id, uint32_t note = 0,
                       uint32_t kind = kSampleKindSample, int32_t subcategory = 0, bool preview = false) {
        std::u32string wide = Wide(name);
        const char* error = SampleDatabaseImport((const uint8_t*)bytes.data(), bytes.size(), wide.c_str(), note,
                                                 subcategory, kind, id, preview, false, "");
        return error ? error : "";
    }

    std::string SampleFilePathOf(uint64_t id) const {
        char name[kSampleFileNameBytes];
        SampleFileName(id, name);
        return library + "/" + name;
    }
    std::string IndexText() const { return ReadFileText(library + "/index.ini"); }
};

// --- Folder trees --------------------------------------------------------------------------

// Every entry below root as "path|kind|content hash", sorted; folders and
// files alike, so a refused import that writes anything at all shows.
inline void TreeCollect(const std::string& root, const std::string& relative, std::vector<std::string>* out) {
    DIR* dir = opendir((root + relative).c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = relative + "/" + name;
        struct stat info;
        if (lstat((root + path).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            out->push_back(path + "|dir");
            TreeCollect(root, path, out);
        } else {
            std::string bytes = ReadFileText(root + path);
            char hash[32];
            snprintf(hash, sizeof hash, "%016llX", (unsigned long long)HashFNV1a64(bytes.data(), bytes.size()));
            out->push_back(path + "|" + std::to_string(bytes.size()) + "|" + hash);
        }
    }
    closedir(dir);
}

inline std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> entries;
    TreeCollect(root, "", &entries);
    std::sort(entries.begin(), entries.end());
    return entries;
}
