// PNG writer: signature, IHDR, one IDAT of stored deflate blocks, IEND.
#include "ui/graphics/ImageWrite.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr uint32_t kImageWriteDimensionLimit = 1u << 15;
constexpr uint32_t kImageStoredBlockLimit = 65535;

static uint32_t ImageCrcTable(uint32_t n) {
  uint32_t c = n;
  for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  return c;
}

static uint32_t ImageCrc(uint32_t crc, const uint8_t* data, uint64_t size) {
  struct Table {
    uint32_t entries[256];
  };
  static const Table table = [] {
    Table t;
    for (uint32_t n = 0; n < 256; n++) t.entries[n] = ImageCrcTable(n);
    return t;
  }();
  crc = ~crc;
  for (uint64_t i = 0; i < size; i++) crc = table.entries[(crc ^ data[i]) & 255] ^ (crc >> 8);
  return ~crc;
}

static void ImagePut32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

bool ImageEncodePNG(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stridePixels,
                    ImageChannelOrder order, uint8_t** bytes, uint64_t* byteCount, const char** message) {
  *bytes = nullptr;
  *byteCount = 0;
  if (!pixels || width == 0 || height == 0 || stridePixels < width) {
    *message = "image is empty or its stride is smaller than its width";
    return false;
  }
  if (width > kImageWriteDimensionLimit || height > kImageWriteDimensionLimit) {
    *message = "image is larger than 32768 pixels on a side";
    return false;
  }
  uint64_t rowBytes = (uint64_t)width * 4 + 1;
  uint64_t raw = rowBytes * height;
  uint64_t blocks = (raw + kImageStoredBlockLimit - 1) / kImageStoredBlockLimit;
  uint64_t zlibSize = 2 + raw + blocks * 5 + 4;
  uint64_t total = 8 + 25 + 12 + zlibSize + 12;
  uint8_t* out = (uint8_t*)malloc(total);
  uint8_t* rows = (uint8_t*)malloc(raw);
  if (!out || !rows) {
    free(out);
    free(rows);
    *message = "out of memory while encoding a PNG";
    return false;
  }
  for (uint32_t y = 0; y < height; y++) {
    uint8_t* r = rows + y * rowBytes;
    r[0] = 0;  // no filter
    const uint32_t* src = pixels + (uint64_t)y * stridePixels;
    for (uint32_t x = 0; x < width; x++) {
      uint32_t v = src[x];
      uint8_t* px = r + 1 + x * 4;
      if (order == kImageOrderARGB) {
        px[0] = (uint8_t)(v >> 16);
        px[1] = (uint8_t)(v >> 8);
        px[2] = (uint8_t)v;
      } else {
        px[0] = (uint8_t)v;
        px[1] = (uint8_t)(v >> 8);
        px[2] = (uint8_t)(v >> 16);
      }
      px[3] = (uint8_t)(v >> 24);
    }
  }
  uint8_t* p = out;
  static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  memcpy(p, signature, 8);
  p += 8;
  ImagePut32(p, 13);
  memcpy(p + 4, "IHDR", 4);
  ImagePut32(p + 8, width);
  ImagePut32(p + 12, height);
  p[16] = 8;  // bit depth
  p[17] = 6;  // RGBA
  p[18] = p[19] = p[20] = 0;
  ImagePut32(p + 21, ImageCrc(0, p + 4, 17));
  p += 25;
  ImagePut32(p, (uint32_t)zlibSize);
  memcpy(p + 4, "IDAT", 4);
  uint8_t* z = p + 8;
  z[0] = 0x78;
  z[1] = 0x01;
  uint8_t* q = z + 2;
  uint32_t a = 1, b = 0;
  for (uint64_t done = 0; done < raw;) {
    uint32_t n = (uint32_t)(raw - done < kImageStoredBlockLimit ? raw - done : kImageStoredBlockLimit);
    q[0] = done + n == raw ? 1 : 0;
    q[1] = (uint8_t)n;
    q[2] = (uint8_t)(n >> 8);
    q[3] = (uint8_t)~n;
    q[4] = (uint8_t)(~n >> 8);
    memcpy(q + 5, rows + done, n);
    for (uint32_t i = 0; i < n; i++) {
      a = (a + rows[done + i]) % 65521;
      b = (b + a) % 65521;
    }
    q += 5 + n;
    done += n;
  }
  ImagePut32(q, (b << 16) | a);
  q += 4;
  ImagePut32(q, ImageCrc(0, p + 4, 4 + zlibSize));
  q += 4;
  ImagePut32(q, 0);
  memcpy(q + 4, "IEND", 4);
  ImagePut32(q + 8, ImageCrc(0, q + 4, 4));
  q += 12;
  free(rows);
  *bytes = out;
  *byteCount = (uint64_t)(q - out);
  return true;
}

bool ImageWritePNG(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stridePixels,
                   ImageChannelOrder order, const char** message) {
  uint8_t* bytes;
  uint64_t size;
  if (!ImageEncodePNG(pixels, width, height, stridePixels, order, &bytes, &size, message)) return false;
  FILE* f = fopen(path, "wb");
  if (!f) {
    free(bytes);
    *message = "could not open the PNG file for writing";
    return false;
  }
  bool ok = fwrite(bytes, 1, size, f) == size;
  ok = fclose(f) == 0 && ok;
  free(bytes);
  if (!ok) *message = "could not write the PNG file";
  return ok;
}
