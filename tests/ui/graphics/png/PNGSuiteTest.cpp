// The PngSuite images shipped with Go's sources: every accepted image decodes
// to libpng's pixels, every other one is refused.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "PNGTestSupport.h"

// Compares PNGDecode with libpng over the .png files of an installed Go source tree. The folder
// lookup yields a path, or an empty string that makes both tests skip, and the sorted listing of
// that folder drives their loops. A header check written apart from the decoder predicts whether a
// file must be accepted, so a wrong refusal and a wrong acceptance both show up. Pixels are
// compared only after our decoder has succeeded.
static std::string PNGSuiteFolder() {
    static const char* candidates[] = {"/usr/share/go-1.19/src/image/png/testdata",
                                       "/usr/lib/go-1.19/src/image/png/testdata"};
    for (const char* c : candidates) {
        if (DIR* d = opendir(c)) {
            closedir(d);
            return c;
        }
    }
    return "";
}

static std::vector<std::string> PNGFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The length test comes first because n.size() - 4 would wrap for shorter names.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".png") == 0) names.push_back(folder + "/" + n);
        }
        closedir(d);
    }
    // readdir gives no particular order; sorting makes runs and traces repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// What the decoder must accept, judged from the header alone.
static bool PNGSuiteAccepted(const Bytes& file) {
    // 33 bytes are the signature (8) plus a whole IHDR chunk: length 4, type 4, data 13, CRC 4.
    // The data starts at 16, so after width and height the depth is byte 24.
    if (file.size() < 33) return false;
    int depth = file[24], colourType = file[25], interlace = file[28];
    if (interlace) return false;
    if (colourType == 3) return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    return depth == 8 && (colourType == 0 || colourType == 2 || colourType == 6);
}

TEST(PNGSuite, DecodesLikeLibpngOrRefuses) {
    std::string folder = PNGSuiteFolder();
    if (folder.empty()) GTEST_SKIP() << "golang-1.19-src is not installed";
    std::vector<std::string> files = PNGFilesIn(folder + "/pngsuite");
    // An unreadable folder gives an empty list, and the loop would then pass without testing
    // anything.
    ASSERT_GT(files.size(), 30u);
    int accepted = 0, refused = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        Bytes file = TestReadFile(path);
        Decoded ours = TestDecode(file);
        if (!PNGSuiteAccepted(file)) {
            EXPECT_FALSE(ours.ok);
            // Refused by format: the reason names what was refused.
            EXPECT_TRUE(ours.message.find("interlaced") != std::string::npos ||
                        ours.message.find("bit depth and colour type") != std::string::npos)
                << ours.message;
            refused++;
            continue;
        }
        ASSERT_TRUE(ours.ok) << ours.message;
        Decoded oracle = LibpngDecode(file);
        ASSERT_TRUE(oracle.ok);
        ASSERT_EQ(ours.width, oracle.width);
        ASSERT_EQ(ours.height, oracle.height);
        EXPECT_TRUE(ours.pixels == oracle.pixels);
        accepted++;
    }
    EXPECT_GT(accepted, 10);
    EXPECT_GT(refused, 10);
    EXPECT_EQ(testAllocations.live, 0);
}

// Go's own test images: damaged checksums and a missing IEND are not noticed.
TEST(PNGSuite, GoTestImages) {
    std::string folder = PNGSuiteFolder();
    if (folder.empty()) GTEST_SKIP() << "golang-1.19-src is not installed";
    // The listing does not descend into subfolders, so the pngsuite images are not repeated here.
    for (const std::string& path : PNGFilesIn(folder)) {
        SCOPED_TRACE(path);
        Bytes file = TestReadFile(path);
        Decoded ours = TestDecode(file);
        ASSERT_EQ(ours.ok, PNGSuiteAccepted(file)) << ours.message;
        if (!ours.ok) continue;
        Decoded oracle = LibpngDecode(file);
        // libpng may reject a damaged file that our decoder accepts; there are no reference pixels
        // then.
        if (oracle.ok) {
            EXPECT_TRUE(ours.pixels == oracle.pixels);
        }
    }
    EXPECT_EQ(testAllocations.live, 0);
}
