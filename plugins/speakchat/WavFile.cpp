/*
 * Writes and later corrects the 44-byte WAV header described in the header, storing every number
 * byte by byte in little-endian order so the bytes do not depend on the host's byte order. A
 * caller writes the header with a zero length, appends the samples, then calls PatchLengths with
 * the final count.
 */
#include "WavFile.h"

#include <cstring>

namespace WavFile {

namespace {

void Put32(unsigned char* at, uint32_t v)
{
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
    at[2] = static_cast<unsigned char>(v >> 16);
    at[3] = static_cast<unsigned char>(v >> 24);
}

void Put16(unsigned char* at, uint16_t v)
{
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}

bool WriteAt(FILE* file, long offset, uint32_t value)
{
    unsigned char bytes[4];
    Put32(bytes, value);
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
}

} // namespace

bool WriteHeader(FILE* file, uint32_t dataLength)
{
    unsigned char h[kHeaderSize];
    std::memcpy(h + 0, "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data, so
    // 3200 bytes of samples give 3236.
    Put32(h + 4, dataLength + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, 1);
    Put32(h + 24, kSampleRate);
    // Bytes per second is the rate times 2 bytes per 16-bit mono sample: 32000.
    Put32(h + 28, kSampleRate * 2);
    Put16(h + 32, 2);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataLength);
    return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

bool PatchLengths(FILE* file, uint32_t dataLength)
{
    const bool ok = WriteAt(file, 4, dataLength + 36) && WriteAt(file, 40, dataLength);
    // Seeks back to the end even after a failed write, so later appends still land after the data.
    std::fseek(file, 0, SEEK_END);
    return ok;
}

} // namespace WavFile
