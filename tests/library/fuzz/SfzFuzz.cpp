// The SFZ path on hostile instrument texts: the import script and its host
// functions either write zones or answer with a text, never more.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../WavTestFiles.h"
#include "base/Hash.h"
#include "library/File.h"
#include "library/SfzImport.h"
#include "tests/TemporaryFolder.h"

static TemporaryFolder sfzTemporary("tessary-sfz-fuzz");
static std::string sfzFolder;
static int sfzOut = -1;

static void SfzWrite(const std::string& name, const std::string& bytes) {
    FILE* file = fopen((sfzFolder + name).c_str(), "wb");
    if (!file) abort();
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

static void SfzSetUp() {
    if (sfzTemporary.path().empty()) abort();
    sfzFolder = sfzTemporary.string() + "/";
    mkdir((sfzFolder + "Samples").c_str(), 0775);
    SfzWrite("a.wav", WavMono16(Ramp(200), WavSampler(1, 20, 180)));
    SfzWrite("Samples/b.wav", WavMono16(Ramp(100, 1)));
    SfzWrite("bad.wav", "RIFF");
    sfzOut = open((sfzFolder + "out.dat").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (sfzOut < 0) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (SfzSetUp(), true);
    (void)ready;
    if (ftruncate(sfzOut, 0) != 0 || lseek(sfzOut, 0, SEEK_SET) != 0) abort();
    uint64_t id = kHashFNV1a64OffsetBasis;
    const char* error = SampleDatabaseImportInstrument(data, size, sfzFolder.c_str(), sfzOut, 0, &id);
    // Without an error, something was written and the id covers all of it.
    off_t written = lseek(sfzOut, 0, SEEK_CUR);
    if (!error && written <= 0) abort();
    return 0;
}
