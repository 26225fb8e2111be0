// tessary-respack: assembles the resource pack and the program's tables of
// where everything lies in it. The pack has no index: the program reads each
// resource at a byte offset compiled into the generated tables, so the pack
// and the tables are always made together, by this tool, from one manifest.
//
//   tessary-respack --pack OUT.dat --header OUT.h --source OUT.cpp MANIFEST...
//
// Manifest lines ('#' starts a comment; fields separated by tabs):
//   block <TAB> NAME <TAB> FILE [<TAB> OFFSET]   a named block, pinned at OFFSET when given
//   factory <TAB> PATH <TAB> FILE                a row of the factory file table
//   image <TAB> PATH <TAB> WIDTH <TAB> HEIGHT <TAB> FILE
//                                                a PNG of the named file table that must
//                                                decode to WIDTH x HEIGHT pixels
//   design <TAB> PATH <TAB> NODE <TAB> WIDTH <TAB> HEIGHT <TAB> FILE
//                                                a design text of the named file table whose
//                                                NODE must render at scales 1-3 to
//                                                s WIDTH x s (HEIGHT - 1) + 1 pixels
//   tutorial <TAB> PATH <TAB> FILE               a tutorial source (TutorialCompile.h), compiled
//                                                into a named file "tutorials/..."
//
// Layout: pinned blocks first, then the other blocks in manifest order, the
// named files in path order and the factory files in path order, each at the
// lowest 16-byte aligned offset where it fits; the pack ends with its last
// block. After writing, the pack is read back and every table entry checked
// against it: its bytes, a patch's header, every image decoded by the
// instrument's own decoder and every design node rendered by its own
// renderer. Same inputs, same bytes.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/respack/TutorialCompile.h"
#include "ui/graphics/Design.h"
#include "ui/graphics/PNG.h"

constexpr uint64_t kRespackSizeLimit = 1ull << 31;
constexpr uint64_t kRespackAlignment = 16;
constexpr uint64_t kRespackNoPin = ~0ull;
constexpr uint64_t kPatchMagic = 0x58F2B8D640265C54ull;
constexpr uint64_t kPatchBlockBytes = 16120;
constexpr uint64_t kPatchSizeLimit = 16777215;
constexpr char kFactoryPrefix[] = "patches/";
constexpr char kFactorySuffix[] = ".synthpatch";

enum RespackKind { kRespackBlock, kRespackFactory, kRespackNamed };

struct RespackEntry {
    RespackKind kind;
    std::string name; // block name, factory path or named file path
    std::string file;
    std::string node;   // designs: the node that must render
    uint64_t width = 0; // images and designs: the expected size at 100 %
    uint64_t height = 0;
    bool image = false;
    bool design = false;
    bool tutorial = false; // compiled from its source when read
    uint64_t pin = kRespackNoPin;
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

static bool RespackFailed(const std::string& text) {
    fprintf(stderr, "tessary-respack: %s\n", text.c_str());
    return false;
}

static bool RespackReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    bool ok = true;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes->insert(bytes->end(), buffer, buffer + n);
        if (bytes->size() > kRespackSizeLimit) ok = false;
    }
    ok = ok && !ferror(f);
    fclose(f);
    return ok;
}

static bool RespackWriteFile(const std::string& path, const void* data, size_t size) {
    std::string temporary = path + ".tmp";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f) return RespackFailed("cannot create " + temporary + ": " + strerror(errno));
    bool ok = fwrite(data, 1, size, f) == size;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) return RespackFailed("cannot write " + path);
    return true;
}

static std::vector<std::string> RespackSplit(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

static bool RespackParseNumber(const std::string& text, uint64_t* value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (uint64_t)(c - '0');
    }
    *value = v;
    return v <= kRespackSizeLimit;
}

// A block name becomes part of a C++ identifier: letters and digits only.
static bool RespackNameIsIdentifier(const std::string& name) {
    if (name.empty() || !(isalpha((unsigned char)name[0]))) return false;
    for (char c : name)
        if (!isalnum((unsigned char)c)) return false;
    return true;
}

// The display name of a factory path: the file name without ".synthpatch".
static bool RespackFactoryDisplayName(const std::string& path, std::string* name) {
    size_t prefix = sizeof kFactoryPrefix - 1, suffix = sizeof kFactorySuffix - 1;
    if (path.compare(0, prefix, kFactoryPrefix) != 0 || path.size() <= prefix + suffix ||
        path.compare(path.size() - suffix, suffix, kFactorySuffix) != 0)
        return false;
    size_t slash = path.rfind('/');
    if (slash < prefix || path.find('/', prefix) != slash) return false; // exactly one folder
    *name = path.substr(slash + 1, path.size() - suffix - slash - 1);
    if (name->empty()) return false;
    for (char c : path)
        if (c < 32 || c > 126 || c == '"' || c == '\\') return false;
    return true;
}

static bool RespackNamedPathIsValid(const std::string& path) {
    if (path.empty()) return false;
    for (char c : path)
        if (c < 32 || c > 126 || c == '"' || c == '\\') return false;
    return true;
}

static bool RespackReadManifest(const std::string& manifest, std::vector<RespackEntry>* entries) {
    std::vector<uint8_t> text;
    if (!RespackReadFile(manifest, &text)) return RespackFailed("cannot read " + manifest);
    std::string all(text.begin(), text.end());
    size_t start = 0;
    int lineNumber = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        lineNumber++;
        if (line.empty() || line[0] == '#') continue;
        std::string where = manifest + ":" + std::to_string(lineNumber) + ": ";
        std::vector<std::string> fields = RespackSplit(line);
        RespackEntry entry;
        std::string file;
        if (fields[0] == "block" && (fields.size() == 3 || fields.size() == 4)) {
            entry.kind = kRespackBlock;
            if (!RespackNameIsIdentifier(fields[1])) return RespackFailed(where + "block names are letters and digits");
            if (fields.size() == 4 && !RespackParseNumber(fields[3], &entry.pin))
                return RespackFailed(where + "bad offset " + fields[3]);
            file = fields[2];
        } else if (fields[0] == "factory" && fields.size() == 3) {
            entry.kind = kRespackFactory;
            std::string display;
            if (!RespackFactoryDisplayName(fields[1], &display))
                return RespackFailed(where + "factory paths are patches/<folder>/<name>.synthpatch in printable ASCII");
            file = fields[2];
        } else if (fields[0] == "image" && fields.size() == 5) {
            entry.kind = kRespackNamed;
            entry.image = true;
            if (!RespackParseNumber(fields[2], &entry.width) || !RespackParseNumber(fields[3], &entry.height) ||
                !entry.width || !entry.height || entry.width > PNGDimensionLimit || entry.height > PNGDimensionLimit)
                return RespackFailed(where + "bad image size");
            file = fields[4];
        } else if (fields[0] == "design" && fields.size() == 6) {
            entry.kind = kRespackNamed;
            entry.design = true;
            entry.node = fields[2];
            if (!RespackParseNumber(fields[3], &entry.width) || !RespackParseNumber(fields[4], &entry.height) ||
                !entry.width || entry.height < 2 || entry.width > 1000 || entry.height > 1000)
                return RespackFailed(where + "bad design size");
            file = fields[5];
        } else if (fields[0] == "tutorial" && fields.size() == 3) {
            entry.kind = kRespackNamed;
            entry.tutorial = true;
            if (fields[1].compare(0, 10, "tutorials/") != 0 || fields[1].size() == 10)
                return RespackFailed(where + "tutorial paths are tutorials/<name>");
            file = fields[2];
        } else {
            return RespackFailed(where +
                                 "expected 'block NAME FILE [OFFSET]', 'factory PATH FILE', "
                                 "'image PATH WIDTH HEIGHT FILE', 'design PATH NODE WIDTH HEIGHT FILE' "
                                 "or 'tutorial PATH FILE'");
        }
        if (entry.kind == kRespackNamed && !RespackNamedPathIsValid(fields[1]))
            return RespackFailed(where + "named file paths are printable ASCII without quotes or backslashes");
        entry.name = fields[1];
        entry.file = file;
        if (!RespackReadFile(entry.file, &entry.bytes)) return RespackFailed(where + "cannot read " + entry.file);
        if (entry.tutorial) {
            std::string source(entry.bytes.begin(), entry.bytes.end()), error;
            if (!TutorialCompile(source, &entry.bytes, &error)) return RespackFailed(entry.file + ": " + error);
        }
        for (const RespackEntry& other : *entries)
            if (other.kind == entry.kind && other.name == entry.name)
                return RespackFailed(where + "duplicate entry " + entry.name);
        entries->push_back(std::move(entry));
    }
    return true;
}

static bool RespackPlace(std::vector<RespackEntry>* entries, uint64_t* packSize) {
    struct Range {
        uint64_t begin, end;
        const RespackEntry* entry;
    };
    std::vector<Range> used;
    auto overlaps = [&](uint64_t begin, uint64_t end) -> const Range* {
        for (const Range& r : used)
            if (begin < r.end && r.begin < end) return &r;
        return nullptr;
    };
    for (RespackEntry& e : *entries) {
        if (e.pin == kRespackNoPin) continue;
        uint64_t end = e.pin + e.bytes.size();
        if (end > kRespackSizeLimit) return RespackFailed(e.name + " runs past the largest pack");
        if (const Range* r = overlaps(e.pin, end)) return RespackFailed(e.name + " overlaps " + r->entry->name);
        e.offset = e.pin;
        used.push_back({e.pin, end, &e});
    }
    std::vector<RespackEntry*> floating;
    for (RespackEntry& e : *entries)
        if (e.pin == kRespackNoPin && e.kind == kRespackBlock) floating.push_back(&e);
    auto byName = [](const RespackEntry* a, const RespackEntry* b) { return a->name < b->name; };
    for (RespackKind kind : {kRespackNamed, kRespackFactory}) {
        std::vector<RespackEntry*> sorted;
        for (RespackEntry& e : *entries)
            if (e.kind == kind) sorted.push_back(&e);
        std::sort(sorted.begin(), sorted.end(), byName);
        floating.insert(floating.end(), sorted.begin(), sorted.end());
    }
    for (RespackEntry* e : floating) {
        uint64_t size = e->bytes.size();
        uint64_t at = 0;
        while (const Range* r = overlaps(at, at + std::max<uint64_t>(size, 1)))
            at = (r->end + kRespackAlignment - 1) / kRespackAlignment * kRespackAlignment;
        if (at + size > kRespackSizeLimit) return RespackFailed("the pack would exceed its largest size");
        e->offset = at;
        used.push_back({at, at + std::max<uint64_t>(size, 1), e});
    }
    *packSize = 0;
    for (const RespackEntry& e : *entries) *packSize = std::max(*packSize, e.offset + e.bytes.size());
    *packSize = (*packSize + kRespackAlignment - 1) / kRespackAlignment * kRespackAlignment;
    if (*packSize == 0) *packSize = kRespackAlignment;
    return true;
}

static uint64_t RespackHash(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

static uint64_t RespackReadU64(const std::vector<uint8_t>& bytes, uint64_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | bytes[at + (uint64_t)i];
    return v;
}

static void* RespackAllocate(size_t size) { return malloc(size ? size : 1); }

// An image decodes, with the instrument's decoder, to exactly its size.
static bool RespackCheckImage(const RespackEntry& e, const uint8_t* bytes) {
    PNGReader reader = {};
    reader.data = bytes;
    reader.size = e.bytes.size();
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
    if (!PNGDecode(&reader, &pixels, &width, &height, RespackAllocate, free))
        return RespackFailed(e.name + " does not decode: " + reader.message);
    free(pixels);
    if (width != e.width || height != e.height)
        return RespackFailed(e.name + " is " + std::to_string(width) + " x " + std::to_string(height) + ", not " +
                             std::to_string(e.width) + " x " + std::to_string(e.height));
    return true;
}

// A design's node renders, with the instrument's renderer, at every image
// scale of the skin to its size, and draws something, whichever layer and
// position the frame variables ask for.
static bool RespackCheckDesign(const RespackEntry& e, const uint8_t* bytes) {
    static const char* const scales[] = {"1", "2", "3"};
    static const char* const layers[][2] = {{"true", "false"}, {"false", "true"}};
    for (int s = 0; s < 3; s++)
        for (const auto& layer : layers) {
            const DesignVariable variables[] = {
                {"AUTO_GRADIENT", "0.3,0.3,0.4,1,0;0.9,0.5,0.5,1,0.5;0.6,0.3,0.9,1,1.0;"},
                {"AUTO_ROTATION", "0.500000"},
                {"AUTO_HANDLE_Y", "-56.500000"},
                {"AUTO_MAIN_LAYER", layer[0]},
                {"AUTO_MOD_LAYER", layer[1]},
                {"RENDER_HEIGHT_EXTRA", "1"},
                {"RENDER_Y_OFFSET", "0.9"},
                {"RENDER_SCALE", scales[s]},
            };
            std::vector<char> text(bytes, bytes + e.bytes.size());
            DesignImage image = {};
            if (!DesignRender(text.data(), text.size(), e.node.c_str(), variables, 8, &image))
                return RespackFailed(e.name + " has no node named " + e.node);
            uint64_t width = (s + 1) * e.width, height = (s + 1) * (e.height - 1) + 1;
            bool drawn = false;
            for (uint64_t k = 0; image.pixels && k < (uint64_t)image.width * image.height && !drawn; k++)
                drawn = image.pixels[k] >> 24 != 0;
            free(image.pixels);
            if (image.width != width || image.height != height || !drawn)
                return RespackFailed(e.name + " " + e.node + " at scale " + scales[s] + " (" + layer[0] + "/" +
                                     layer[1] + ") renders " + std::to_string(image.width) + " x " +
                                     std::to_string(image.height) + (drawn ? "" : " and draws nothing") + ", not " +
                                     std::to_string(width) + " x " + std::to_string(height));
        }
    return true;
}

// Reads the written pack back and checks every entry of the tables against it.
static bool RespackVerify(const std::string& path, uint64_t packSize, const std::vector<RespackEntry>& entries) {
    std::vector<uint8_t> pack;
    if (!RespackReadFile(path, &pack)) return RespackFailed("cannot read back " + path);
    if (pack.size() != packSize) return RespackFailed(path + " has the wrong size");
    for (const RespackEntry& e : entries) {
        if (e.offset > pack.size() || e.bytes.size() > pack.size() - e.offset)
            return RespackFailed(e.name + " lies outside the pack");
        if (!std::equal(e.bytes.begin(), e.bytes.end(), pack.begin() + (ptrdiff_t)e.offset))
            return RespackFailed(e.name + " differs from its bytes in the pack");
        if (e.kind == kRespackFactory && (e.bytes.size() < kPatchBlockBytes || e.bytes.size() > kPatchSizeLimit ||
                                          RespackReadU64(pack, e.offset) != kPatchMagic))
            return RespackFailed(e.name + " is not a patch file");
        const uint8_t* bytes = pack.data() + e.offset;
        if (e.image && !RespackCheckImage(e, bytes)) return false;
        if (e.design && !RespackCheckDesign(e, bytes)) return false;
    }
    return true;
}

static std::string RespackHex(uint64_t v) {
    char text[32];
    snprintf(text, sizeof text, "0x%016llXull", (unsigned long long)v);
    return text;
}

static bool RespackWriteTables(const std::string& headerPath, const std::string& sourcePath, uint64_t packSize,
                               uint64_t hash, const std::vector<RespackEntry>& entries) {
    std::vector<const RespackEntry*> blocks, factory, named;
    for (const RespackEntry& e : entries)
        (e.kind == kRespackFactory ? factory : e.kind == kRespackNamed ? named : blocks).push_back(&e);
    auto byName = [](const RespackEntry* a, const RespackEntry* b) { return a->name < b->name; };
    std::sort(factory.begin(), factory.end(), byName);
    std::sort(named.begin(), named.end(), byName);
    std::string h;
    h += "// Generated by tessary-respack with respack.dat from the sources in resources/.\n";
    h += "// Do not edit: the offsets hold only for the pack built with them.\n";
    h += "#pragma once\n\n#include <cstdint>\n\n#include \"library/FactoryFiles.h\"\n\n";
    h += "constexpr uint64_t kResPackSize = " + std::to_string(packSize) + "ull;\n";
    h += "constexpr uint64_t kResPackHash = " + RespackHex(hash) + ";  // FNV-1a 64 of the whole pack\n\n";
    h += "struct ResPackBlockEntry {\n  const char* name;\n  uint64_t offset;\n  uint64_t size;\n};\n";
    h += "constexpr uint64_t kResPackBlockCount = " + std::to_string(blocks.size()) + ";\n";
    h += "extern const ResPackBlockEntry ResPackBlocks[];\n";
    for (const RespackEntry* e : blocks) {
        h += "#define TESSARY_RESPACK_HAS_" + e->name + " 1\n";
        h += "constexpr uint64_t kResPackBlock" + e->name + "Offset = " + std::to_string(e->offset) + "ull;\n";
        h += "constexpr uint64_t kResPackBlock" + e->name + "Size = " + std::to_string(e->bytes.size()) + "ull;\n";
    }
    h += "\n// Named files (skin images, design texts), ordered by path for binary search.\n";
    h += "struct ResPackNamedFile {\n  const char* path;\n  uint64_t offset;\n  uint64_t size;\n};\n";
    h += "constexpr uint64_t kResPackNamedFileCount = " + std::to_string(named.size()) + ";\n";
    h += "extern const ResPackNamedFile ResPackNamedFiles[];\n";
    h += "\n// The factory file table: rows ordered by path, offsets parallel to them.\n";
    h += "constexpr uint64_t kResPackFactoryFileCount = " + std::to_string(factory.size()) + ";\n";
    h += "extern const FactoryFileRow FactoryFileTable[];\n";
    h += "extern const uint64_t FactoryFileOffsets[];\n";

    std::string c;
    c += "// Generated by tessary-respack: do not edit.\n#include \"resources/ResPackLayout.h\"\n\n";
    c += "const ResPackBlockEntry ResPackBlocks[] = {\n";
    for (const RespackEntry* e : blocks)
        c += "    {\"" + e->name + "\", " + std::to_string(e->offset) + "ull, " + std::to_string(e->bytes.size()) +
             "ull},\n";
    if (blocks.empty()) c += "    {\"\", 0, 0},\n";
    c += "};\n\nconst ResPackNamedFile ResPackNamedFiles[] = {\n";
    for (const RespackEntry* e : named)
        c += "    {\"" + e->name + "\", " + std::to_string(e->offset) + "ull, " + std::to_string(e->bytes.size()) +
             "ull},\n";
    if (named.empty()) c += "    {\"\", 0, 0},\n";
    c += "};\n\nconst FactoryFileRow FactoryFileTable[] = {\n";
    for (const RespackEntry* e : factory) {
        std::string display;
        RespackFactoryDisplayName(e->name, &display);
        c += "    {" + std::to_string(e->bytes.size()) + "ull, \"" + e->name + "\", U\"" + display + "\"},\n";
    }
    if (factory.empty()) c += "    {0, \"\", U\"\"},\n";
    c += "};\n\nconst uint64_t FactoryFileOffsets[] = {\n";
    for (const RespackEntry* e : factory) c += "    " + std::to_string(e->offset) + "ull,\n";
    if (factory.empty()) c += "    0,\n";
    c += "};\n";
    return RespackWriteFile(headerPath, h.data(), h.size()) && RespackWriteFile(sourcePath, c.data(), c.size());
}

int main(int argc, char** argv) {
    std::string packPath, headerPath, sourcePath;
    std::vector<std::string> manifests;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "--pack" || a == "--header" || a == "--source") && i + 1 < argc) {
            (a == "--pack" ? packPath : a == "--header" ? headerPath : sourcePath) = argv[++i];
        } else {
            manifests.push_back(a);
        }
    }
    if (packPath.empty() || headerPath.empty() || sourcePath.empty() || manifests.empty()) {
        RespackFailed("usage: tessary-respack --pack OUT.dat --header OUT.h --source OUT.cpp MANIFEST...");
        return 1;
    }
    std::vector<RespackEntry> entries;
    for (const std::string& m : manifests)
        if (!RespackReadManifest(m, &entries)) return 1;
    uint64_t packSize;
    if (!RespackPlace(&entries, &packSize)) return 1;
    std::vector<uint8_t> pack(packSize, 0);
    for (const RespackEntry& e : entries) std::copy(e.bytes.begin(), e.bytes.end(), pack.begin() + (ptrdiff_t)e.offset);
    if (!RespackWriteFile(packPath, pack.data(), pack.size())) return 1;
    if (!RespackVerify(packPath, packSize, entries)) return 1;
    if (!RespackWriteTables(headerPath, sourcePath, packSize, RespackHash(pack), entries)) return 1;
    return 0;
}
