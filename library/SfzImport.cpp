// Map: the import state - the five host functions - running the script.
#include "library/SfzImport.h"

#include "base/Hash.h"
#include "library/File.h"
#include "library/SampleDatabase.h"
#include "library/SampleFile.h"
#include "library/WavImport.h"
#include "library/WideString.h"
#include "script/ScriptHost.h"
#include "script/ScriptRun.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

static const char kSfzTextWaveNotLoaded[] = "A wave file referenced in the sfz file could not be loaded.";
static const char kSfzTextTooLarge[] = "The imported sample is too large (more than 512 MB).";
static const char kSfzTextStepBudget[] =
    "The SFZ file is too complex to import.\r\nIts import stopped at the limit of 16000000 script steps.";
static const char kSfzTextMemoryBudget[] =
    "The SFZ file is too complex to import.\r\nIts import stopped at the limit of 64 MB of script memory.";
static const char kSfzTextWaveReadBudget[] =
    "The SFZ file is too complex to import.\r\nIts zones would read more than 1024 MB of wave files.";
static_assert(kSfzImportStepBudget == 16000000 && kSfzImportMemoryBudget == (uint64_t)64 << 20 &&
                  kSfzImportWaveReadBudget == (uint64_t)1024 << 20,
              "the budget texts quote the budgets");

// One import at a time: the host functions reach it through this record.
struct SfzImportState {
    // Borrowed from the caller for the length of the run; not freed here.
    const uint8_t* text;
    uint64_t length;
    int fd;
    uint32_t noteWord;
    // Seeded from the caller's *id and advanced only for zones written whole.
    uint64_t hash;
    std::string folder; // with its trailing '/', or empty
    bool errorFlag;
    // Outcome of the last zone tried: null after a success, otherwise a constant text that is not
    // freed.
    const char* errorText;
    uint64_t zoneCount; // zones written whole
    // A file that is read again counts again.
    uint64_t waveBytesRead;
    // The wave file read last: regions cut from one long recording name it
    // one after another, and read it once.
    std::string wavePath;
    // Owned, released with free; null means that nothing is cached, whatever wavePath holds.
    uint8_t* wave;
    uint64_t waveSize;
};

static std::mutex sfzImportMutex;
static SfzImportState sfzImport; // guarded by sfzImportMutex for the whole run

// --- Host functions -------------------------------------------------------------

static bool SfzGetDataToImport(ScriptContext* context) {
    if (!ScriptHostPopByFormat(context, "")) return false;
    return ScriptHostReturnString(context, (const char*)sfzImport.text, sfzImport.length);
}

// The script's text goes to standard output only. The flag makes the import fail even when the
// script runs to its end; the caller then gets a zone's errorText if one is set, or else
// kSampleTextNotSfz.
static bool SfzSetErrorMessage(ScriptContext* context) {
    char* text = nullptr;
    if (!ScriptHostPopCStringCopy(context, &text)) return false;
    printf("SampleDatabaseSetErrorMessage('%s')\n", text);
    ScriptHostFreeCString(text);
    sfzImport.errorFlag = true;
    return true;
}

// Adds one zone to the file; null on success, otherwise the message. The steps are: load or reuse
// the wave file, decode it into memory, check the size, write record, header and samples, then
// extend the hash.
static const char* SfzImportZone(const char* path, double minimumVelocity, double maximumVelocity, double minimumPitch,
                                 double maximumPitch, int64_t rootNote, double gainDecibels, int64_t start, int64_t end,
                                 int64_t loopStart, int64_t loopEnd, bool fixedPitch) {
    std::string full = sfzImport.folder + path;
    // Only zones in a row that name the same path share the buffer: the order A, A, B, A reads A
    // twice and charges it twice.
    if (!sfzImport.wave || full != sfzImport.wavePath) {
        free(sfzImport.wave);
        // Cleared at once because the returns below leave the function early: a stale pointer
        // would be taken for a cached file by the next zone and freed again at the end of the
        // import.
        sfzImport.wave = nullptr;
        // Measured before the read: a file too large for what is left of the
        // budget is not read at all.
        struct stat info;
        // With 1000 MB already read 24 MB are left, so a 30 MB file is refused. When stat fails
        // the read is tried all the same and its result decides.
        if (stat(full.c_str(), &info) == 0 && info.st_size > 0 &&
            (uint64_t)info.st_size > kSfzImportWaveReadBudget - sfzImport.waveBytesRead)
            return kSfzTextWaveReadBudget;
        sfzImport.wave = FileReadAllBytes(full.c_str(), kSampleIndexReadLimit, &sfzImport.waveSize, true);
        if (!sfzImport.wave) return kSfzTextWaveNotLoaded;
        // Recorded only after a successful read, so that the path and the buffer describe the same
        // file.
        sfzImport.wavePath = full;
        sfzImport.waveBytesRead += sfzImport.waveSize;
    }
    // Decibels to a linear factor: 0 gives 1, -20 gives 0.1.
    float gain = (float)std::pow(10.0, gainDecibels / 20.0);
    float* samples = nullptr;
    uint64_t frames = 0;
    SampleFileHeader header = {};
    // With fd -1 the reader hands back samples and header instead of writing them, which lets the
    // zone be measured and its record go first. A loop end other than -1 takes the place of the
    // region's end: with end 48000 and loopEnd 30000 the kept frames stop at 30000.
    const char* error =
        SampleDatabaseReadWAV(sfzImport.wave, sfzImport.waveSize, false, kSampleKindSample, sfzImport.noteWord, -1,
                              nullptr, start, loopEnd != -1 ? loopEnd : end, loopStart, &samples, &frames, &header, gain);
    // The reader leaves samples null on every error, so there is nothing to free.
    if (error) return error;
    // The zone is measured before a byte of it is written: an instrument that
    // would pass the limit of a sample file stops here, not after filling
    // the disk with a file that is then refused.
    uint64_t dataBytes = frames * header.channels * sizeof(float);
    // 48000 stereo frames make 48000 * 2 * 4 = 384000 bytes of samples, plus the two structures.
    uint64_t zoneBytes = sizeof(SampleZoneRecord) + sizeof header + dataBytes;
    // The file position serves as the size so far, including anything the caller wrote before the
    // first zone. A negative result is tested before the cast, which would turn it into a huge
    // size and the wrong message.
    off_t written = lseek(sfzImport.fd, 0, SEEK_CUR);
    if (written < 0 || (uint64_t)written + zoneBytes > kSampleFileSizeLimit) {
        free(samples);
        return written < 0 ? kWavTextWriteFailed : kSfzTextTooLarge;
    }
    // Zeroed first, so any field not set below reaches the file and the hash as 0.
    SampleZoneRecord record = {};
    record.magic = kSampleZoneMagic;
    record.lowestPitch = (float)minimumPitch;
    record.pitchUpperBound = (float)maximumPitch;
    record.lowestVelocity = (float)minimumVelocity;
    record.velocityUpperBound = (float)maximumVelocity;
    record.pitchKeyTrackingOff = fixedPitch ? 1 : 0;
    // Hundredths of a semitone from note 60: root note 69 gives 900, root note 48 gives -1200.
    record.rootPitch = (float)(((double)rootNote - 60.0) * 100.0);
    // The chain stops at the first failed write, which can leave part of a zone in fd that the
    // hash does not cover.
    bool ok = FileWriteExact(sfzImport.fd, &record, sizeof record) &&
              FileWriteExact(sfzImport.fd, &header, sizeof header) &&
              FileWriteExact(sfzImport.fd, samples, dataBytes);
    if (ok) {
        // Same bytes in the same order as written: FNV-1a continued over three pieces equals one
        // pass over all of them.
        sfzImport.hash = HashFNV1a64Continue(sfzImport.hash, &record, sizeof record);
        sfzImport.hash = HashFNV1a64Continue(sfzImport.hash, &header, sizeof header);
        sfzImport.hash = HashFNV1a64Continue(sfzImport.hash, samples, dataBytes);
    }
    free(samples);
    return ok ? nullptr : kWavTextWriteFailed;
}

// False means that the arguments could not be taken. A zone that cannot be imported still returns
// true and gives the script 0, so the script keeps running and the reason waits in errorText.
static bool SfzImportSampleZone(ScriptContext* context) {
    const char* bytes = nullptr;
    uint64_t length = 0;
    double minimumVelocity, maximumVelocity, minimumPitch, maximumPitch, gain;
    int64_t rootNote, start, end, loopStart, loopEnd;
    uint8_t fixedPitch;
    if (!ScriptHostPopByFormat(context, "SFFFFIFIIIIb", &bytes, &length, &minimumVelocity, &maximumVelocity,
                               &minimumPitch, &maximumPitch, &rootNote, &gain, &start, &end, &loopStart, &loopEnd,
                               &fixedPitch))
        return false;
    char* path = nullptr;
    if (!ScriptHostPathCopy(context, bytes, length, &path)) return false;
    const char* error = SfzImportZone(path, minimumVelocity, maximumVelocity, minimumPitch, maximumPitch, rootNote,
                                      gain, start, end, loopStart, loopEnd, fixedPitch != 0);
    ScriptHostFreeCString(path);
    sfzImport.errorText = error;
    if (!error) sfzImport.zoneCount++;
    ScriptHostReturnInt64(context, error ? 0 : 1);
    return true;
}

// Tests by opening the file, under the same folder prefix that SfzImportZone uses, and closes it
// at once.
static bool SfzIsSamplePresent(ScriptContext* context) {
    char* path = nullptr;
    if (!ScriptHostPopPathCopy(context, &path)) return false;
    int fd = FileOpenReadBytes((sfzImport.folder + path).c_str(), true);
    ScriptHostFreeCString(path);
    if (fd >= 0) FileClose(fd);
    ScriptHostReturnInt64(context, fd >= 0 ? 1 : 0);
    return true;
}

// Answers with the first match in the order the folder is listed, not a sorted one, and with an
// empty string when there is none.
static bool SfzGetFirstSubFolder(ScriptContext* context) {
    char* inner = nullptr;
    if (!ScriptHostPopPathCopy(context, &inner)) return false;
    std::string pattern = sfzImport.folder + inner + "/*";
    ScriptHostFreeCString(inner);
    std::string found;
    char32_t* widePattern = WCharStringFromCString(pattern.c_str(), -1);
    if (widePattern) {
        FileDirectoryIterator iterator;
        FileDirectoryOpen(&iterator, widePattern);
        char32_t* name;
        bool isFolder, isFile;
        // found is tested first, so the iterator does not advance past the folder taken. A name
        // that cannot be narrowed leaves found empty and the search goes on.
        while (found.empty() && FileDirectoryNext(&iterator, &name, &isFolder, &isFile)) {
            // The leading dot rules out "." and ".." as well as hidden folders.
            if (!isFolder || name[0] == '.') continue;
            char* narrow = WCharStringNarrow(name);
            if (narrow) found = narrow;
            free(narrow);
        }
        FileDirectoryClose(&iterator);
        free(widePattern);
    }
    return ScriptHostReturnString(context, found.data(), found.size());
}

// --- Running the script -------------------------------------------------------------

const char* SampleDatabaseImportInstrument(const uint8_t* text, uint64_t length, const char* folder, int fd,
                                           uint32_t noteWord, uint64_t* id) {
    // Paired with functions by index: a new host function needs its entry at the same position in
    // both arrays, and count follows from this one.
    static const char* const names[] = {"SampleDatabaseGetDataToImport", "SampleDatabaseSetErrorMessage",
                                        "SampleDatabaseImportSampleZone", "SampleDatabaseIsSamplePresent",
                                        "SampleDatabaseGetFirstSubFolder"};
    static const ScriptHostFunction functions[] = {SfzGetDataToImport, SfzSetErrorMessage, SfzImportSampleZone,
                                                   SfzIsSamplePresent, SfzGetFirstSubFolder};
    std::lock_guard<std::mutex> lock(sfzImportMutex);
    // Reset under the lock, so flags, counters and the cached file of an earlier import cannot
    // leak into this one.
    sfzImport = SfzImportState{};
    sfzImport.text = text;
    sfzImport.length = length;
    sfzImport.fd = fd;
    sfzImport.noteWord = noteWord;
    sfzImport.hash = *id;
    sfzImport.folder = folder;
    ScriptRunRequest request;
    request.source = kSfzImportScriptSource;
    request.length = kSfzImportScriptLength;
    request.hostFunctions = functions;
    request.names = names;
    request.count = sizeof names / sizeof names[0];
    ScriptRunOutcome outcome = {};
    request.outcome = &outcome;
    request.stepBudget = kSfzImportStepBudget;
    request.memoryBudget = kSfzImportMemoryBudget;
    // The hash is handed back through *id even when the import fails; it then covers just the
    // zones completed before the failure.
    int failed = ScriptRunRequestRun(&request);
    *id = sfzImport.hash;
    // A spent budget wins over a zone's message, and a zone's message over the general one. A
    // script that fails after a missing wave file reports that file; one that runs out of steps
    // reports the step limit even if errorText is set.
    const char* error = nullptr;
    if (failed && outcome.stepBudgetSpent)
        error = kSfzTextStepBudget;
    else if (failed && outcome.memoryBudgetSpent)
        error = kSfzTextMemoryBudget;
    else if (failed || sfzImport.errorFlag || sfzImport.errorText)
        error = sfzImport.errorText ? sfzImport.errorText : kSampleTextNotSfz;
    else if (sfzImport.zoneCount == 0)
        error = kSampleTextNotSfz; // an empty instrument would enter a sample that holds nothing
    // Must come before the reset, which overwrites the only pointer to the buffer.
    free(sfzImport.wave);
    sfzImport = SfzImportState{};
    return error;
}
