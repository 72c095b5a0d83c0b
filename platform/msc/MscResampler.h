#pragma once

#include <cstdint>
#include <vector>

namespace msc {

/// 16-bit mono PCM from `inRate` to `outRate` Hz through libswresample (band-limited, not sample
/// dropping). Equal rates return the input. False when the resampler cannot be set up.
bool Resample(const std::vector<int16_t>& in, int inRate, int outRate, std::vector<int16_t>* out);

} // namespace msc
