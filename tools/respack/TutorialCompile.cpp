// The tutorial source compiler of the pack builder.
#include "tools/respack/TutorialCompile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Turns the line-based source into one binary block in two passes. The first reads each line into
// the latest Step and stops at the first error; the second runs once every step is known to be
// complete, and writes a 16-byte header and fixed-size records through Put. The output vector is
// untouched until all checks have passed, so a failed compile leaves its old content.
constexpr uint64_t kTutorialMagic = 0xE7DA0624ECEA1CCEull;
constexpr size_t kStepBytes = 336;
constexpr size_t kTextOffset = 32;
// Text starts at byte 32 and the flags at 328, which leaves 296 bytes: 295 of text and at least
// one zero after it.
constexpr size_t kTextLimit = 295;
constexpr uint64_t kTabMaskStart = 0x40100;

namespace {

struct Step {
    uint32_t page = 0;
    int32_t popup = 0;
    uint64_t tabs = kTabMaskStart;
    int32_t target[4] = {};
    bool hasTarget = false;
    uint64_t flags = 0;
    std::string text;
};

// Writes the low bytes first, whatever the host's byte order: 0x40100 in 8 bytes becomes 00 01 04
// 00 00 00 00 00. The caller must have sized the vector.
void Put(std::vector<uint8_t>* out, size_t at, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; i++) (*out)[at + i] = (uint8_t)(value >> (8 * i));
}

// Base 0 takes decimal, 0x hexadecimal and, with a leading 0, octal: "010" is 8. Trailing
// characters and overflow are refused, and *value is then left alone.
bool Number(const std::string& word, long long low, long long high, long long* value) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(word.c_str(), &end, 0);
    if (errno || *end || v < low || v > high) return false;
    *value = v;
    return true;
}

} // namespace

bool TutorialCompile(const std::string& source, std::vector<uint8_t>* out, std::string* message) {
    std::vector<Step> steps;
    std::istringstream lines(source);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& text) {
        *message = "line " + std::to_string(number) + ": " + text;
        return false;
    };
    while (std::getline(lines, line)) {
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#') continue;
        if (key == "step") {
            steps.emplace_back();
            continue;
        }
        if (steps.empty()) return fail("'" + key + "' before the first step");
        Step& step = steps.back();
        std::vector<std::string> args;
        for (std::string word; words >> word;) args.push_back(word);
        long long v[4];
        if (key == "target") {
            if (args.size() != 4) return fail("target takes X Y W H");
            // All four are checked before any is stored; X and Y may be negative, W and H may not.
            for (int i = 0; i < 4; i++)
                if (!Number(args[i], i < 2 ? -10000 : 0, 10000, &v[i])) return fail("bad target " + args[i]);
            for (int i = 0; i < 4; i++) step.target[i] = (int32_t)v[i];
            step.hasTarget = true;
        } else if (key == "page" || key == "popup" || key == "tabs") {
            long long low = key == "popup" ? -8 : 0, high = key == "tabs" ? 0xFFFFFFFFll : key == "popup" ? 1 : 255;
            if (args.size() != 1 || !Number(args[0], low, high, &v[0])) return fail("bad " + key);
            if (key == "page") step.page = (uint32_t)v[0];
            if (key == "popup") step.popup = (int32_t)v[0];
            if (key == "tabs") step.tabs = (uint64_t)v[0];
        } else if (key == "init" || key == "advance") {
            if (!args.empty()) return fail(key + " takes nothing");
            step.flags |= key == "init" ? 1 : 2;
        } else if (key == "text") {
            // Cut from the raw line, not from args, so runs of spaces between words survive.
            size_t start = line.find("text") + 4;
            while (start < line.size() && line[start] == ' ') start++;
            std::string text = line.substr(start);
            // Bytes above 127 fail either way: negative where char is signed, over 126 where it is
            // not.
            for (char c : text)
                if (c < 32 || c > 126) return fail("texts are printable ASCII");
            if (!step.text.empty()) step.text += ' ';
            step.text += text;
            if (step.text.size() > kTextLimit) return fail("the step's text is longer than 295 bytes");
        } else {
            return fail("unknown word '" + key + "'");
        }
    }
    if (steps.empty()) return fail("no step");
    // Only now can a missing part be known, so the message counts steps from 1 instead of naming a
    // line.
    for (size_t i = 0; i < steps.size(); i++)
        if (!steps[i].hasTarget || steps[i].text.empty()) {
            *message = "step " + std::to_string(i + 1) + " needs a target and a text";
            return false;
        }
    // Two steps give 16 + 2 * 336 = 688 bytes. The zero fill also supplies the padding after each
    // text.
    out->assign(16 + steps.size() * kStepBytes, 0);
    Put(out, 0, kTutorialMagic, 8);
    for (size_t i = 0; i < steps.size(); i++) {
        const Step& s = steps[i];
        size_t at = 16 + i * kStepBytes;
        Put(out, at, s.page, 4);
        // A negative popup is stored in two's complement: -1 becomes FF FF FF FF.
        Put(out, at + 4, (uint32_t)s.popup, 4);
        Put(out, at + 8, s.tabs, 8);
        for (int k = 0; k < 4; k++) Put(out, at + 16 + 4 * k, (uint32_t)s.target[k], 4);
        memcpy(out->data() + at + kTextOffset, s.text.data(), s.text.size());
        Put(out, at + 328, s.flags, 8);
    }
    return true;
}
