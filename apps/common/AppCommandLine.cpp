/*
 * Splits a command line into options and words, prints messages, moves whole files in and out with
 * a readable reason on failure, and compares typed names with known ones. The parser keeps its
 * state in the caller's cursor, so a program calls it in a loop until it reports the end or an
 * error. The functions that end a run return the exit status instead of exiting, so main can
 * return their result directly. Matching and suggestions fold names the same way, so both ignore
 * case and spacing alike.
 */
#include "apps/common/AppCommandLine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/Version.h"
#include "library/File.h"

// --- Arguments ---

AppArgumentCursor AppArgumentsBegin(int argc, char** argv) { return AppArgumentCursor{argc, argv, 1, false}; }

static AppArgument AppArgumentError(std::string message) {
    return AppArgument{kAppArgumentError, -1, nullptr, std::move(message)};
}

// Each call moves the cursor past what it used, so a value given as its own word is not reported
// again. Values and words point into argv; they are not copied.
AppArgument AppArgumentsNext(AppArgumentCursor* cursor, const AppOption* options, int optionCount) {
    if (cursor->next >= cursor->argc) return AppArgument{kAppArgumentEnd, -1, nullptr, {}};
    const char* word = cursor->argv[cursor->next++];
    if (!cursor->optionsEnded && !strcmp(word, "--")) {
        cursor->optionsEnded = true;
        // Goes one level deep at most, because optionsEnded is now set: a second "--" comes back
        // as a plain word.
        return AppArgumentsNext(cursor, options, optionCount);
    }
    if (cursor->optionsEnded || word[0] != '-' || !word[1]) return AppArgument{kAppArgumentWord, -1, word, {}};

    // "--name=value", "--name value", "-x value", "-xvalue" or a flag.
    const char* equals = word[1] == '-' ? strchr(word, '=') : nullptr;
    // For "--midi=a.mid" this is 6, the length of "--midi". Only long options are split at '=', so
    // "-x=3" gives the value "=3".
    size_t nameLength = equals ? (size_t)(equals - word) : strlen(word);
    int found = -1;
    for (int i = 0; i < optionCount && found < 0; i++) {
        const AppOption& option = options[i];
        if (word[1] == '-') {
            // Length and characters must both agree, so a shortened "--mid" does not pass for
            // "--midi".
            if (strlen(option.name) == nameLength && !strncmp(option.name, word, nameLength)) found = i;
        } else if (option.letter && option.letter == word[1]) {
            found = i;
        }
    }
    std::string name = word[1] == '-' ? std::string(word, nameLength) : std::string(word, 2);
    if (found < 0) return AppArgumentError("unknown option " + name);
    const AppOption& option = options[found];
    if (!option.takesValue) {
        // Flags cannot be bundled either: in "-hq" the "q" counts as a value for -h and is
        // refused.
        if (equals || (word[1] != '-' && word[2])) return AppArgumentError(name + " takes no value");
        return AppArgument{kAppArgumentOption, found, nullptr, {}};
    }
    // "--name=" gives an empty value, not a null one, so the next word is left alone.
    const char* value = equals ? equals + 1 : word[1] != '-' && word[2] ? word + 2 : nullptr;
    if (!value) {
        if (cursor->next >= cursor->argc) return AppArgumentError(name + " needs a value");
        // The next word is taken whatever it looks like: "--save --help" makes "--help" the value.
        value = cursor->argv[cursor->next++];
    }
    return AppArgument{kAppArgumentOption, found, value, {}};
}

// --- Messages ---

int AppPrintVersion(const char* program) {
    printf("%s %s\n", program, TESSARY_VERSION_TEXT);
    return kAppExitSuccess;
}

int AppUsageError(const char* program, const std::string& message) {
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, message.c_str(), program);
    return kAppExitUsage;
}

int AppFail(const char* program, const std::string& message) {
    fprintf(stderr, "%s: %s\n", program, message.c_str());
    return kAppExitFailure;
}

void AppWarn(const char* program, const std::string& message) {
    fprintf(stderr, "%s: warning: %s\n", program, message.c_str());
}

// --- Files ---

bool AppReadFile(const char* path, uint64_t limitInBytes, std::vector<uint8_t>* bytes, std::string* message) {
    uint64_t length = 0;
    // Cleared so that an old error is not blamed for this failure.
    errno = 0;
    uint8_t* data = FileReadAllBytes(path, limitInBytes + 1, &length, false);
    if (data) {
        bytes->assign(data, data + length);
        free(data);
        return true;
    }
    // The reader says only that it failed: find out why for the message.
    int error = errno;
    struct stat info;
    std::string reason;
    // This may overwrite errno, hence the copy above. Directories are tested before other
    // non-regular files, or they would get the vaguer text.
    if (stat(path, &info) != 0) {
        reason = strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        reason = strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
    } else if ((uint64_t)info.st_size > limitInBytes) {
        char text[64];
        snprintf(text, sizeof text, "larger than the limit of %" PRIu64 " bytes", limitInBytes);
        reason = text;
    } else {
        // EIO stands in when the reader left errno at 0, so the message never reports success as
        // the reason.
        reason = strerror(error ? error : EIO);
    }
    *message = std::string(path) + ": " + reason;
    return false;
}

bool AppWriteFile(const char* path, const void* data, uint64_t sizeInBytes, std::string* message) {
    // Starts null so that a failure without a reason falls back to the general text.
    const char* reason = nullptr;
    if (FileReplaceContents(path, data, sizeInBytes, false, &reason)) return true;
    *message = std::string("cannot write ") + path + ": " + (reason ? reason : "the file could not be written");
    return false;
}

// --- Names ---

// Lower case, single spaces, no spaces at the ends.
static std::string AppNameFold(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            // Adds a space only after another character, which drops leading blanks and joins
            // runs. One trailing space can remain and is removed after the loop.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool AppNamesMatch(const std::string& typed, const std::string& name) {
    return AppNameFold(typed) == AppNameFold(name);
}

// Edits (insert, delete, change, swap two neighbours) from a to b.
static size_t AppEditDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. The edges
    // are i deletions or j insertions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        for (size_t j = 1; j <= b.size(); j++) {
            size_t change = d[i - 1][j - 1] + (a[i - 1] != b[j - 1]);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, change});
            // A swap costs one edit: "swa" to "saw" scores 1, where two changes would score 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::vector<std::string> AppNameSuggestions(const std::string& typed, const std::vector<std::string>& names,
                                            size_t limit) {
    std::string want = AppNameFold(typed);
    struct Candidate {
        size_t score;
        // Index into names, so that the caller gets the original spelling and not the folded one.
        size_t order;
    };
    std::vector<Candidate> close;
    for (size_t i = 0; i < names.size() && !want.empty(); i++) {
        std::string name = AppNameFold(names[i]);
        size_t distance = AppEditDistance(want, name);
        // A third of the typed length, at least 1: five letters allow 1 edit, twelve allow 4.
        size_t allowed = std::max<size_t>(1, want.size() / 3);
        // Contained names score from allowed + 1, behind the matches within the edit limit.
        // "cutoff" allows 2 edits and "filter cutoff" has 7 more characters, so it scores 2 + 1 +
        // 7 / 8 = 3.
        bool contained =
            want.size() >= 3 && (name.find(want) != std::string::npos || want.find(name) != std::string::npos);
        // A part of the name ("cutoff" for "Filter Cutoff") ranks with a typo.
        if (distance <= allowed)
            close.push_back({distance, i});
        else if (contained)
            close.push_back({allowed + 1 + (name.size() > want.size() ? name.size() - want.size() : 0) / 8, i});
    }
    // Stable, so equal scores stay in the order of names.
    std::stable_sort(close.begin(), close.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    std::vector<std::string> out;
    for (size_t i = 0; i < close.size() && out.size() < limit; i++) out.push_back(names[close[i].order]);
    return out;
}

std::string AppDidYouMean(const std::string& typed, const std::vector<std::string>& names) {
    std::vector<std::string> close = AppNameSuggestions(typed, names, 3);
    if (close.empty()) return "";
    std::string text = " (did you mean ";
    for (size_t i = 0; i < close.size(); i++) {
        // Three names read "A", "B" or "C"; two read "A" or "B".
        if (i) text += i + 1 == close.size() ? " or " : ", ";
        text += "\"" + close[i] + "\"";
    }
    return text + "?)";
}
