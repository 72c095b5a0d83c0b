#pragma once
// What the live benchmarks share: the moving scene they push, the time stamp drawn into it, and
// the figures' arithmetic.

#include <QImage>
#include <QString>

#include <vector>

namespace benchlive {

/// A scene that keeps x264 busy the way an overlaid show does: a drifting gradient, a moving
/// chequered band and blocks crossing the picture. Frame `frame` of it, painted over `canvas`.
void PaintScene(QImage* canvas, qint64 frame);

/// The composition time in a picture's top-left strip, laid out as the phone demo's stand-in phone
/// writes it: the low 24 bits of a time in milliseconds, bit 0 first, one black (0) or white (1)
/// block of kStampBlock x kStampHeight pixels per bit. The blocks are large enough to come through
/// x264 at 2.5 Mbit/s unchanged.
constexpr int kStampBits = 24;
constexpr int kStampBlock = 16;
constexpr int kStampHeight = 16;
constexpr qint64 kStampMask = (qint64(1) << kStampBits) - 1;
void DrawStamp(QImage* canvas, qint64 ms);
/// The stamp in `picture`, -1 when the strip is not a stamp (a block neither black nor white).
qint64 ReadStamp(const QImage& picture);
/// Milliseconds from the stamp `stamp` to `nowMs` on the same clock, modulo the stamp's range.
qint64 StampAgeMs(qint64 stamp, qint64 nowMs);

/// Nearest-rank percentile (0..100) of `values`, 0 when there are none.
double Percentile(std::vector<double> values, double p);

/// The first three fields of /proc/loadavg ("1.23 1.10 0.98"), empty elsewhere.
QString LoadAverage();

} // namespace benchlive
