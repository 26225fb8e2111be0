// The factory patches by name, for the programs: names are matched the way a
// person types them (case and spacing aside), and a miss suggests the closest
// names. The resource pack must be mapped first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Display names in the table's order ("BA Reese", ...).
std::vector<std::string> AppFactoryNames();
// The row of the factory patch called `typed` (a display name or a row's
// path), or -1 with a message that names the closest patches.
int64_t AppFactoryFind(const char* typed, std::string* message);
