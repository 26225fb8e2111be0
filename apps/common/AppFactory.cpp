/*
 * Finds a factory patch by typed name or path, using a list of display names in row order, so that
 * an index into it is also the row number.
 */
#include "apps/common/AppFactory.h"

#include <cstring>

#include "apps/common/AppCommandLine.h"
#include "library/FactoryFiles.h"

std::vector<std::string> AppFactoryNames() {
    std::vector<std::string> names;
    for (uint64_t row = 0; row < FactoryFileCount(); row++) {
        std::string name;
        // Display names are ASCII, one character a unit.
        for (const char32_t* c = FactoryFileRowGet(row)->displayName; c && *c; c++) name += (char)(*c & 0xFF);
        names.push_back(name);
    }
    return names;
}

int64_t AppFactoryFind(const char* typed, std::string* message) {
    std::vector<std::string> names = AppFactoryNames();
    // A path must match exactly, a display name only after folding; the first row that fits wins.
    for (uint64_t row = 0; row < names.size(); row++)
        if (!strcmp(FactoryFileRowGet(row)->path, typed) || AppNamesMatch(typed, names[row])) return (int64_t)row;
    *message = std::string("no factory patch is called \"") + typed + "\"" + AppDidYouMean(typed, names);
    return -1;
}
