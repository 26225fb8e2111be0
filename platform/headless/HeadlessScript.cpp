// The headless backend's script of expected interactions, its transcript
// and its failures.
#include <cstdio>
#include <cstring>

#include "platform/PlatformBackend.h"
#include "platform/headless/HeadlessState.h"

// The one state that all headless functions share, built on the first call, so it does not depend
// on the order in which other statics are initialised.
HeadlessState& Headless() {
    static HeadlessState state;
    return state;
}

void HeadlessRecord(const std::string& line) { Headless().transcript.push_back(line); }

// Keeps the failure for HeadlessFailure, marks its place in the transcript, then reports it to the
// handler or, without one, to stderr. It returns normally, so callers must still choose their own
// fallback answer.
void HeadlessFail(const std::string& text) {
    HeadlessState& state = Headless();
    state.failures.push_back(text);
    HeadlessRecord("  FAILURE: " + text);
    if (state.failureHandler)
        state.failureHandler(state.failureUser, text.c_str());
    else
        fprintf(stderr, "headless platform: %s\n", text.c_str());
}

// Escapes quotes, backslashes and newlines in the way SplitLine undoes them, so a text copied from
// the transcript can be used in a script line.
std::string HeadlessQuote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string HeadlessNarrow(const char32_t* text) { return PlatformNarrow(text); }

std::u32string HeadlessWiden(const std::string& text) { return PlatformWiden(text); }

std::string HeadlessQuoteWide(const char32_t* text) { return HeadlessQuote(HeadlessNarrow(text)); }

// ---------------------------------------------------------------------------
// Script lines

static const struct {
    const char* word;
    HeadlessKind kind;
    // -2 means none or one, which lets an error line leave out the expected message.
    int texts; // texts the line takes: 0, 1, or -1 for one or more
} kinds[] = {
    {"menu", HeadlessKind::Menu, -1},
    {"menu-cancel", HeadlessKind::MenuCancel, 0},
    {"prompt", HeadlessKind::Prompt, 1},
    {"prompt-cancel", HeadlessKind::PromptCancel, 0},
    {"file", HeadlessKind::File, 1},
    {"file-cancel", HeadlessKind::FileCancel, 0},
    {"file-remote", HeadlessKind::FileRemote, 0},
    {"folder", HeadlessKind::Folder, 1},
    {"folder-cancel", HeadlessKind::FolderCancel, 0},
    {"folder-remote", HeadlessKind::FolderRemote, 0},
    {"question", HeadlessKind::Question, 1},
    {"error", HeadlessKind::Error, -2},
};

static const char* KindWord(HeadlessKind kind) {
    for (const auto& k : kinds)
        if (k.kind == kind) return k.word;
    return "?";
}

// Splits a line into words and quoted texts. False for an unclosed quote.
static bool SplitLine(const char* line, std::vector<std::string>* words) {
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        if (!*p) return true;
        std::string word;
        // A quote opens a quoted text only at the start of a word; inside a bare word it is an
        // ordinary character.
        if (*p == '"') {
            p++;
            while (*p && *p != '"') {
                // The p[1] test keeps a backslash at the very end of the line from moving p past
                // the terminator. It is taken as a plain character, and the missing quote is then
                // reported.
                if (*p == '\\' && p[1]) {
                    p++;
                    word += *p == 'n' ? '\n' : *p;
                } else {
                    word += *p;
                }
                p++;
            }
            if (*p != '"') return false;
            p++;
        } else {
            while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') word += *p++;
        }
        // An empty quoted text is kept as a word, so prompt "" is a valid line that answers with
        // an empty text.
        words->push_back(word);
    }
}

// Checks one script line and appends it to the queue. On failure nothing is queued and message, if
// given, points to a constant string; on success message is left alone.
bool HeadlessExpect(const char* line, const char** message) {
    std::vector<std::string> words;
    if (!line || !SplitLine(line, &words)) {
        if (message) *message = "a quoted text is not closed";
        return false;
    }
    if (words.empty()) {
        if (message) *message = "the line names no interaction";
        return false;
    }
    for (const auto& k : kinds) {
        if (words[0] != k.word) continue;
        HeadlessEntry entry;
        entry.kind = k.kind;
        // The first word names the interaction and the rest are its texts: menu "Bank" "Lead"
        // gives the two steps that MenuWalk follows.
        entry.texts.assign(words.begin() + 1, words.end());
        size_t n = entry.texts.size();
        bool fits = k.texts == -1 ? n >= 1 : k.texts == -2 ? n <= 1 : n == (size_t)k.texts;
        if (!fits) {
            if (message) *message = "wrong number of texts for this interaction";
            return false;
        }
        if (k.kind == HeadlessKind::Question) {
            if (entry.texts[0] != "yes" && entry.texts[0] != "no") {
                if (message) *message = "a question is answered yes or no";
                return false;
            }
            entry.yes = entry.texts[0] == "yes";
        }
        Headless().script.push_back(entry);
        return true;
    }
    if (message) *message = "unknown interaction (menu, prompt, file, folder, question, error and their -cancel forms)";
    return false;
}

// Appends to the script already queued and stops at the first bad line, leaving the lines before
// it queued. Null text loads nothing and succeeds.
bool HeadlessScriptLoad(const char* text, const char** message) {
    if (!text) return true;
    const char* p = text;
    while (*p) {
        const char* end = strchr(p, '\n');
        std::string line(p, end ? (size_t)(end - p) : strlen(p));
        // A last line without a newline moves p to the terminator, which ends the loop.
        p = end ? end + 1 : p + line.size();
        size_t first = line.find_first_not_of(" \t\r");
        // Counting \r as blank lets empty lines with Windows line ends be skipped too.
        if (first == std::string::npos || line[first] == '#') continue;
        if (!HeadlessExpect(line.c_str(), message)) return false;
    }
    return true;
}

// Anything left at the end of a run is an interaction the script expected but that did not happen.
uint64_t HeadlessScriptPending() { return Headless().script.size(); }

static std::string Describe(const HeadlessEntry& entry) {
    std::string text = KindWord(entry.kind);
    for (const std::string& t : entry.texts) text.append(" ").append(HeadlessQuote(t));
    return text;
}

// Matches a request against the front entry only, so interactions must come in script order.
// wanted lists the kinds that can answer it.
bool HeadlessTake(std::initializer_list<HeadlessKind> wanted, const std::string& request, HeadlessEntry* entry) {
    HeadlessState& state = Headless();
    if (state.script.empty()) {
        HeadlessFail("unexpected " + request + " (the script is empty)");
        return false;
    }
    for (HeadlessKind kind : wanted) {
        if (state.script.front().kind == kind) {
            *entry = state.script.front();
            state.script.pop_front();
            return true;
        }
    }
    // The entry that did not match stays at the front, so later requests keep failing until one of
    // its kind arrives. The caller's entry is left untouched.
    HeadlessFail("unexpected " + request + " (the script expects: " + Describe(state.script.front()) + ")");
    return false;
}

// ---------------------------------------------------------------------------
// Transcript and failures

const char* HeadlessTranscript() {
    HeadlessState& state = Headless();
    // The text is joined into the shared state so that the returned pointer outlives this call.
    // The next call rebuilds it, so callers must copy it to keep it.
    state.joined.clear();
    for (const std::string& line : state.transcript) state.joined += line + "\n";
    return state.joined.c_str();
}

uint64_t HeadlessTranscriptLineCount() { return Headless().transcript.size(); }

// Null past the end. The pointer is good only until the transcript changes.
const char* HeadlessTranscriptLine(uint64_t index) {
    const auto& transcript = Headless().transcript;
    return index < transcript.size() ? transcript[index].c_str() : nullptr;
}

void HeadlessTranscriptClear() { Headless().transcript.clear(); }

uint64_t HeadlessFailureCount() { return Headless().failures.size(); }

const char* HeadlessFailure(uint64_t index) {
    const auto& failures = Headless().failures;
    return index < failures.size() ? failures[index].c_str() : nullptr;
}

void HeadlessSetFailureHandler(HeadlessFailureFunction handler, void* user) {
    Headless().failureHandler = handler;
    Headless().failureUser = user;
}

// Starts a fresh run: waiting sheets are dropped without calling their callbacks, and the calling
// thread becomes the main thread. The failure handler is kept.
void HeadlessReset() {
    HeadlessState& state = Headless();
    state.script.clear();
    state.transcript.clear();
    state.failures.clear();
    state.sheets.clear();
    state.mainThread = std::this_thread::get_id();
    PlatformQuestionsCancel(nullptr);
}
