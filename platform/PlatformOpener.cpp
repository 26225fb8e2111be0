// Opening folders and web addresses: which texts may be opened, and the
// desktop's opener started without a shell, so no character of a path or an
// address can become a command.
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Platform.h"

extern char** environ;

static std::string NarrowUnits(const char32_t* text) {
    std::string bytes;
    for (size_t i = 0; text && text[i]; i++) bytes += (char)(uint8_t)text[i];
    return bytes;
}

static bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// A path as the path of a file:// address: bytes outside the unreserved set
// and '/' percent-encoded.
static std::string FileAddress(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (unsigned char c : path) {
        if (isalnum(c) || strchr("/-._~", c)) {
            address += (char)c;
        } else {
            address += '%';
            address += hex[c >> 4];
            address += hex[c & 15];
        }
    }
    return address;
}

PlatformOpenKind PlatformOpenTarget(const char32_t* url, char** address) {
    *address = nullptr;
    std::string text = NarrowUnits(url);
    std::string result;
    PlatformOpenKind kind = kPlatformOpenRefused;
    if (!text.empty() && text[0] == '/') {
        struct stat info;
        if (stat(text.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            kind = kPlatformOpenFolder;
            result = FileAddress(text);
        }
    } else if (StartsWithNoCase(text, "http:") || StartsWithNoCase(text, "https:")) {
        kind = kPlatformOpenWeb;
        result = text;
    }
    if (kind == kPlatformOpenRefused) return kind;
    *address = strdup(result.c_str());
    return *address ? kind : kPlatformOpenRefused;
}

bool PlatformOpenerLaunch(const char* address) {
    if (!address) return false;
    char program[] = "xdg-open";
    std::string argument = address;
    char* arguments[] = {program, argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0) return false;
    // The opener hands the address on and exits; it is reaped off the main
    // thread so that no zombie stays behind.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}
