#pragma once

#include <cstdint>
#include <cstdio>

/// The canonical 44-byte RIFF header of a 16 kHz, 16-bit mono PCM file:
///
///   0  "RIFF"          4  data length + 36     8  "WAVE"
///  12  "fmt "         16  16 (fmt size)       20  1 (PCM)     22  1 channel
///  24  16000 Hz       28  32000 bytes/s       32  2 (block)   34  16 bits
///  36  "data"         40  data length
///
/// All numbers little-endian.
namespace WavFile {

constexpr int kHeaderSize = 44;
constexpr uint32_t kSampleRate = 16000;

/// Writes the header with both lengths as given (0 before the data is known). True when written.
bool WriteHeader(FILE* file, uint32_t dataLength);
/// Writes data length + 36 at offset 4 and the data length at offset 40, then returns to the end.
bool PatchLengths(FILE* file, uint32_t dataLength);

} // namespace WavFile
