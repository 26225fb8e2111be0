// tessary-respack: assembles the resource pack. The pack has no index: the
// program reads each resource at a byte offset compiled into its tables, so
// this tool places each input file at the offset it is given and fills the
// rest with zeros.
//
//   tessary-respack OUTPUT SIZE OFFSET=FILE [OFFSET=FILE ...]
//
// Inputs must not overlap or run past SIZE. Same inputs, same bytes.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

constexpr uint64_t kRespackSizeLimit = 1ull << 31;

struct RespackPlacement {
  uint64_t offset;
  std::string path;
  std::vector<uint8_t> bytes;
};

static int RespackFail(const std::string& text) {
  fprintf(stderr, "tessary-respack: %s\n", text.c_str());
  return 1;
}

static bool RespackParseNumber(const char* text, const char* end, uint64_t* value) {
  if (text == end) return false;
  uint64_t v = 0;
  for (const char* p = text; p < end; p++) {
    if (*p < '0' || *p > '9' || v > (kRespackSizeLimit * 10)) return false;
    v = v * 10 + (uint64_t)(*p - '0');
  }
  *value = v;
  return true;
}

static bool RespackReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
    bytes->insert(bytes->end(), buffer, buffer + n);
    if (bytes->size() > kRespackSizeLimit) break;
  }
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

int main(int argc, char** argv) {
  if (argc < 3) return RespackFail("usage: tessary-respack OUTPUT SIZE OFFSET=FILE ...");
  uint64_t size;
  if (!RespackParseNumber(argv[2], argv[2] + strlen(argv[2]), &size) || size == 0 || size > kRespackSizeLimit)
    return RespackFail(std::string("pack size must be 1 to 2147483648 bytes: ") + argv[2]);
  std::vector<RespackPlacement> placements;
  for (int i = 3; i < argc; i++) {
    const char* equals = strchr(argv[i], '=');
    RespackPlacement p;
    if (!equals || !RespackParseNumber(argv[i], equals, &p.offset))
      return RespackFail(std::string("expected OFFSET=FILE: ") + argv[i]);
    p.path = equals + 1;
    if (!RespackReadFile(p.path, &p.bytes)) return RespackFail("cannot read " + p.path);
    if (p.offset > size || p.bytes.size() > size - p.offset)
      return RespackFail(p.path + " (" + std::to_string(p.bytes.size()) + " bytes at " + std::to_string(p.offset) +
                         ") runs past the pack size " + std::to_string(size));
    placements.push_back(std::move(p));
  }
  std::sort(placements.begin(), placements.end(),
            [](const RespackPlacement& a, const RespackPlacement& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < placements.size(); i++)
    if (placements[i - 1].offset + placements[i - 1].bytes.size() > placements[i].offset)
      return RespackFail(placements[i - 1].path + " overlaps " + placements[i].path);
  std::vector<uint8_t> pack(size, 0);
  for (const RespackPlacement& p : placements) std::copy(p.bytes.begin(), p.bytes.end(), pack.begin() + p.offset);
  std::string temporary = std::string(argv[1]) + ".tmp";
  FILE* f = fopen(temporary.c_str(), "wb");
  if (!f) return RespackFail("cannot create " + temporary + ": " + strerror(errno));
  bool ok = fwrite(pack.data(), 1, pack.size(), f) == pack.size();
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(temporary.c_str(), argv[1]) != 0) return RespackFail(std::string("cannot write ") + argv[1]);
  return 0;
}
