// 32-bit float stereo WAV writer: every field is written byte by byte in
// little-endian order, so the file is the same on every machine.
#include "apps/render/WavWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Samples are written in chunks of this size rather than per render block.
constexpr size_t kWavWriteChunkBytes = 1u << 20;

// Writes the low 16 bits, low byte first: 0x0102 becomes 02 01. Higher bits are dropped.
void WavPutU16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back((uint8_t)value);
    out->push_back((uint8_t)(value >> 8));
}

void WavPutU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back((uint8_t)(value >> shift));
}

// Copies exactly four characters and no terminator, so tag must have at least four; "fmt " needs
// its space.
void WavPutTag(std::vector<uint8_t>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

// write may take fewer bytes than asked, so the loop goes on from where it stopped until nothing
// is left.
bool WavWriteAll(int fd, const uint8_t* data, size_t size) {
    while (size) {
        ssize_t put = write(fd, data, size);
        // A signal interrupted the call before anything was written; the same bytes are tried
        // again.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A return of 0 sets no error code, yet WavFail reads errno, so a full disk is
            // reported.
            if (put == 0) errno = ENOSPC;
            return false;
        }
        data += put;
        size -= (size_t)put;
    }
    return true;
}

// Reads errno, so it has to run before any cleanup that could change it. It returns false so that
// callers can pass the result straight on.
bool WavFail(const WavFile* wav, std::string* message, const char* what) {
    *message = std::string(what) + " " + wav->target + ": " + std::strerror(errno);
    return false;
}

bool WavFlush(WavFile* wav, std::string* message) {
    if (!WavWriteAll(wav->fd, wav->pending.data(), wav->pending.size())) return WavFail(wav, message, "cannot write");
    wav->pending.clear();
    return true;
}

} // namespace

std::vector<uint8_t> WavHeaderFloatStereo(uint64_t frameCount, uint32_t sampleRate) {
    const uint32_t channels = 2, bytesPerSample = 4;
    // The size fields hold 32 bits, so the frame count is capped before the byte count is worked
    // out.
    if (frameCount > WAV_MAXIMUM_FRAMES) frameCount = WAV_MAXIMUM_FRAMES;
    uint32_t dataBytes = (uint32_t)(frameCount * channels * bytesPerSample);
    std::vector<uint8_t> out;
    out.reserve(WAV_HEADER_BYTES);
    WavPutTag(&out, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes.
    WavPutU32(&out, WAV_HEADER_BYTES - 8 + dataBytes);
    WavPutTag(&out, "WAVE");
    WavPutTag(&out, "fmt ");
    // 16 bytes of format fields plus the 2-byte extension length written at the end of this chunk.
    WavPutU32(&out, 18);
    WavPutU16(&out, 3); // IEEE float
    WavPutU16(&out, channels);
    WavPutU32(&out, sampleRate);
    // Bytes per second, then bytes per frame, then bits per sample: at 48000 Hz these are 384000,
    // 8 and 32.
    WavPutU32(&out, sampleRate * channels * bytesPerSample);
    WavPutU16(&out, channels * bytesPerSample);
    WavPutU16(&out, 8 * bytesPerSample);
    WavPutU16(&out, 0); // no extension
    WavPutTag(&out, "fact");
    WavPutU32(&out, 4);
    // The fact chunk counts frames, not single samples of both channels.
    WavPutU32(&out, (uint32_t)frameCount);
    WavPutTag(&out, "data");
    WavPutU32(&out, dataBytes);
    return out;
}

void WavAppendSamples(std::vector<uint8_t>* out, const float* interleaved, uint64_t frameCount) {
    for (uint64_t i = 0; i < frameCount * 2; i++) {
        uint32_t bits;
        // Copies the bit pattern of the float; a cast would convert the number, and reading it
        // through an integer pointer would break the aliasing rules.
        std::memcpy(&bits, &interleaved[i], 4);
        WavPutU32(out, bits);
    }
}

// A link is followed so that the link itself survives the rename.
static std::string WavResolveTarget(const char* path) {
    struct stat info;
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        char* resolved = realpath(path, nullptr);
        if (resolved) {
            std::string target = resolved;
            free(resolved);
            return target;
        }
    }
    return path;
}

bool WavFileTargetIdentity(const char* path, dev_t* device, ino_t* inode) {
    struct stat info;
    // stat follows links, so two different paths to one file give the same device and inode.
    // False, with the outputs untouched, when the path cannot be examined.
    if (stat(path, &info) != 0) return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

// Nothing appears under the target name yet: samples go to an unnamed file, or to a hidden
// temporary one, and WavFileFinish moves it into place. An empty wav->temporary marks the unnamed
// kind.
bool WavFileCreate(WavFile* wav, const char* path, uint32_t sampleRate, std::string* message) {
    wav->target = WavResolveTarget(path);
    wav->sampleRate = sampleRate;
    wav->frameCount = 0;
    wav->temporary.clear();
    mode_t mode = 0644;
    struct stat info;
    if (stat(wav->target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            *message = "cannot write " + wav->target + ": not a regular file";
            return false;
        }
        // A rename needs write access to the folder, not to the file it replaces, so without this
        // test a read-only file would be overwritten.
        if (access(wav->target.c_str(), W_OK) != 0) return WavFail(wav, message, "cannot write");
        mode = info.st_mode & 07777;
    }
    size_t slash = wav->target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : wav->target.substr(0, slash);
    std::string base = slash == std::string::npos ? wav->target : wav->target.substr(slash + 1);

    // An unnamed file needs a name at the end, given through /proc.
    wav->fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    // These errors concern the folder itself and would stop a named file as well. Other errors,
    // such as a file system without unnamed files, fall through to the named attempt.
    if (wav->fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS))
        return WavFail(wav, message, "cannot create");
    // WavFileFinish links the unnamed file through this /proc path. If it cannot be reached, it is
    // better to learn that now and use a named file than after the whole render.
    if (wav->fd >= 0 && access(("/proc/self/fd/" + std::to_string(wav->fd)).c_str(), F_OK) != 0) {
        close(wav->fd);
        wav->fd = -1;
    }
    for (int attempt = 0; wav->fd < 0 && attempt < 100; attempt++) {
        // A leading '.' keeps it out of folder listings; only a killed
        // program on a file system without unnamed files leaves it behind.
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%ld.%d.tmp", (long)getpid(), attempt);
        // A long base name is replaced so that the dot and suffix still fit the usual limit of 255
        // bytes for a file name.
        wav->temporary = folder + "/." + (base.size() > 200 ? std::string("tessary-render") : base) + suffix;
        wav->fd = open(wav->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // O_EXCL refuses a name that exists, so another file is not overwritten; the next attempt
        // number is tried. Any other error would repeat, so it ends the loop.
        if (wav->fd < 0 && errno != EEXIST) break;
    }
    if (wav->fd < 0) {
        // The last name tried was not created here, so it must be forgotten before WavFileAbandon
        // could delete it.
        wav->temporary.clear();
        return WavFail(wav, message, "cannot create");
    }
    // The finished file replaces the old one, so it takes over the old one's permissions.
    if (mode != 0644) fchmod(wav->fd, mode);
    // The header is written last, with the real length: until then the
    // first bytes hold an empty file's header.
    std::vector<uint8_t> header = WavHeaderFloatStereo(0, sampleRate);
    if (!WavWriteAll(wav->fd, header.data(), header.size())) {
        // The message comes first, because closing and deleting the file may change errno.
        WavFail(wav, message, "cannot write");
        WavFileAbandon(wav);
        return false;
    }
    // The extra room takes the block that carries pending past the chunk size; up to 8192 frames
    // of 8 bytes fit without a reallocation.
    wav->pending.reserve(kWavWriteChunkBytes + 65536);
    return true;
}

bool WavFileAppend(WavFile* wav, const float* interleaved, uint64_t frameCount, std::string* message) {
    WavAppendSamples(&wav->pending, interleaved, frameCount);
    wav->frameCount += frameCount;
    // Below the chunk size nothing is written and the call succeeds, so a disk error may show up
    // only in a later append or in WavFileFinish.
    return wav->pending.size() < kWavWriteChunkBytes || WavFlush(wav, message);
}

bool WavFileTruncate(WavFile* wav, uint64_t frameCount, std::string* message) {
    if (frameCount >= wav->frameCount) return true;
    // The waiting samples must reach the file first; otherwise they would be written after the
    // cut.
    if (!WavFlush(wav, message)) return false;
    // ftruncate does not move the write position. Without the seek a later append would start past
    // the new end and leave a gap of zeros.
    if (ftruncate(wav->fd, (off_t)(WAV_HEADER_BYTES + frameCount * 8)) != 0 || lseek(wav->fd, 0, SEEK_END) < 0)
        return WavFail(wav, message, "cannot write");
    wav->frameCount = frameCount;
    return true;
}

bool WavFileFinish(WavFile* wav, std::string* message) {
    std::vector<uint8_t> header = WavHeaderFloatStereo(wav->frameCount, wav->sampleRate);
    bool ok = WavFlush(wav, message);
    // pwrite puts the real header over the empty one without moving the write position. fsync
    // comes before the rename so that the target name does not point to data that is still
    // unwritten.
    if (ok && (pwrite(wav->fd, header.data(), header.size(), 0) != (ssize_t)header.size() || fsync(wav->fd) != 0))
        ok = WavFail(wav, message, "cannot write");
    if (ok && wav->temporary.empty()) {
        // Give the unnamed file a hidden name of its own, then rename that:
        // a link cannot replace an existing file.
        size_t slash = wav->target.rfind('/');
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : wav->target.substr(0, slash);
        std::string descriptor = "/proc/self/fd/" + std::to_string(wav->fd);
        for (int attempt = 0; attempt < 100; attempt++) {
            char name[64];
            std::snprintf(name, sizeof name, "/.tessary-render.%ld.%d.tmp", (long)getpid(), attempt);
            // The /proc entry is a symbolic link to the open file; AT_SYMLINK_FOLLOW makes linkat
            // name the file rather than the link.
            if (linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, (folder + name).c_str(), AT_SYMLINK_FOLLOW) == 0) {
                wav->temporary = folder + name;
                break;
            }
            if (errno != EEXIST) break;
        }
        if (wav->temporary.empty()) ok = WavFail(wav, message, "cannot write");
    }
    // close can report a late write error, so its result counts. After an earlier failure the file
    // is closed without a check, as the message is already set.
    if (ok && close(wav->fd) != 0)
        ok = WavFail(wav, message, "cannot write");
    else if (!ok)
        close(wav->fd);
    // Marks the descriptor as closed, so WavFileAbandon below does not close it a second time.
    wav->fd = -1;
    // rename replaces the target in one step: a reader finds either the old file or the complete
    // new one.
    if (ok && std::rename(wav->temporary.c_str(), wav->target.c_str()) != 0) ok = WavFail(wav, message, "cannot write");
    if (ok) {
        wav->temporary.clear();
        return true;
    }
    WavFileAbandon(wav);
    return false;
}

// Removes the named temporary file if there is one; an unnamed file vanishes when it is closed.
// The fields are reset, so a second call does nothing.
void WavFileAbandon(WavFile* wav) {
    if (wav->fd >= 0) close(wav->fd);
    wav->fd = -1;
    if (!wav->temporary.empty()) unlink(wav->temporary.c_str());
    wav->temporary.clear();
    wav->pending.clear();
}
