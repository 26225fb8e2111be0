// Helpers for the sample library, WAV, SFZ and bank tests: WAV files built
// in code, a sample library in a temporary HOME, scripted dialog answers and
// a hash of a whole folder tree.
#pragma once

#include "PatchTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

#include "library/File.h"
#include "library/Hash.h"
#include "library/LibraryDialog.h"
#include "library/SampleDatabase.h"
#include "library/Settings.h"

// --- WAV files ---------------------------------------------------------------------

inline std::string LE16(uint32_t v) { return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF)}; }
inline std::string LE32(uint32_t v) { return LE16(v & 0xFFFF) + LE16(v >> 16); }

inline std::string WavChunk(const std::string& id, const std::string& body, bool pad = true) {
    std::string chunk = id + LE32((uint32_t)body.size()) + body;
    if (pad && body.size() % 2) chunk += '\0';
    return chunk;
}

inline std::string WavFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    uint32_t blockAlign = channels * bits / 8;
    return WavChunk("fmt ", LE16(tag) + LE16(channels) + LE32(rate) + LE32(rate * blockAlign) + LE16(blockAlign) +
                                LE16(bits));
}

inline std::string WavSamples16(const std::vector<int16_t>& samples) {
    std::string bytes;
    for (int16_t s : samples) bytes += LE16((uint16_t)s);
    return bytes;
}

inline std::string WavSamplesFloat(const std::vector<float>& samples) {
    std::string bytes(samples.size() * 4, '\0');
    memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// A sampler chunk with loopCount loops, the first from start to end.
inline std::string WavSampler(uint32_t loopCount, uint32_t start, uint32_t end) {
    std::string body(36, '\0');
    memcpy(&body[28], &loopCount, 4);
    std::string loop(24, '\0');
    memcpy(&loop[8], &start, 4);
    memcpy(&loop[12], &end, 4);
    return WavChunk("smpl", body + loop);
}

// RIFF header around the chunks, its size counting them exactly.
inline std::string WavFile(const std::string& chunks) {
    return "RIFF" + LE32((uint32_t)(4 + chunks.size())) + "WAVE" + chunks;
}

// A 16-bit mono WAV of the given samples at 44.1 kHz.
inline std::string WavMono16(const std::vector<int16_t>& samples, const std::string& extra = "") {
    return WavFile(WavFormat(1, 1, 44100, 16) + extra + WavChunk("data", WavSamples16(samples)));
}

// A ramp of n samples, different for every seed, so files have different ids.
inline std::vector<int16_t> Ramp(size_t n, int seed = 0) {
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; i++) samples[i] = (int16_t)((int)(i * 97 + seed * 131) % 20000 - 10000);
    return samples;
}

// --- Scripted dialogs ------------------------------------------------------------------------

// The whole dialog seam for a test: records every error and question
// (main thread and worker thread), answers questions with answer and
// prompts with promptText. With answerLater, worker questions are kept in
// pending for the test to answer (or never).
struct DialogScript {
    std::mutex mutex;
    std::vector<std::string> messages;   // errors
    std::vector<std::string> questions;
    std::vector<LibraryQuestion*> pending;
    std::vector<std::string> jobPages;
    bool answer = true;
    bool answerLater = false;
    std::string promptText;
    LibraryDialogSeam saved;

    DialogScript() {
        saved = libraryDialog;
        libraryDialog = LibraryDialogSeam{};
        libraryDialog.user = this;
        libraryDialog.showError = [](void* user, MyPlugin*, const char* message) {
            auto* self = (DialogScript*)user;
            std::lock_guard<std::mutex> lock(self->mutex);
            self->messages.push_back(message);
        };
        libraryDialog.showQuestion = [](void* user, MyPlugin*, const char* message) {
            auto* self = (DialogScript*)user;
            std::lock_guard<std::mutex> lock(self->mutex);
            self->questions.push_back(message);
            return self->answer;
        };
        libraryDialog.postQuestionFromWorkerThread = [](void* user, MyPlugin*, LibraryQuestion* question) {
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
        libraryDialog.showTextPrompt = [](void* user, MyPlugin* instance, const char*, const char*,
                                          LibraryPromptDone done, void* doneUser) {
            done(instance, ((DialogScript*)user)->promptText.c_str(), doneUser);
        };
        libraryDialog.openJobPage = [](void* user, MyPlugin*, const char* progressText) {
            ((DialogScript*)user)->jobPages.push_back(progressText);
        };
    }
    ~DialogScript() {
        for (LibraryQuestion* question : pending) LibraryQuestionAnswer(question, false);
        libraryDialog = saved;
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
