/*
 * Derives the report's figures from a ShowRecord's raw lists, recomputing on every call. Ranked
 * turns per-name totals into a list ordered by count.
 */
#include "ShowRecord.h"

#include <QMap>

#include <algorithm>

namespace {

QList<QPair<QString, int>> Ranked(const QMap<QString, int>& totals, int n)
{
    QList<QPair<QString, int>> out;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        out << qMakePair(it.key(), it.value());
    // QMap is ordered by name, and the sort is stable: ties stay in name order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // A negative n keeps every entry, as GiftsByKind asks; an n of 0 gives an empty list.
    if (n >= 0 && out.size() > n)
        out = out.mid(0, n);
    return out;
}

} // namespace

QList<int> ShowRecord::Vote::Winners() const
{
    QList<int> winners;
    int best = 0;
    // Counts {3, 5, 5, 0} give winners {1, 2}: 3 starts the list, 5 replaces it, the second 5
    // joins it and 0 is passed over. All zeros leave best at 0 and the list empty.
    for (int i = 0; i < counts.size(); ++i) {
        if (counts.at(i) > best) {
            best = counts.at(i);
            winners = {i};
        } else if (best > 0 && counts.at(i) == best) {
            winners << i;
        }
    }
    return winners;
}

int ShowRecord::PeakViewers() const
{
    int peak = 0;
    for (const auto& v : viewers)
        peak = std::max(peak, v.second);
    return peak;
}

double ShowRecord::AverageViewers() const
{
    if (viewers.isEmpty())
        return 0;
    // Each count stands until the next one, and the last one until the later of the show's end and
    // its own time. Counts (0 ms, 10) and (60000 ms, 20) with durationMs 120000 give (10×60000 +
    // 20×60000) / 120000 = 15.
    const qint64 end = std::max(durationMs, viewers.constLast().first);
    double weighted = 0;
    qint64 span = 0;
    for (int i = 0; i < viewers.size(); ++i) {
        const qint64 until = i + 1 < viewers.size() ? viewers.at(i + 1).first : end;
        // Times out of order would give a negative span, which is counted as 0.
        const qint64 held = std::max<qint64>(0, until - viewers.at(i).first);
        weighted += double(viewers.at(i).second) * double(held);
        span += held;
    }
    if (span == 0) { // every count at the same moment: their plain mean
        double sum = 0;
        for (const auto& v : viewers)
            sum += v.second;
        return sum / viewers.size();
    }
    return weighted / double(span);
}

QVector<int> ShowRecord::ChatPerMinute() const
{
    qint64 end = durationMs;
    for (qint64 at : chat)
        end = std::max(end, at + 1);
    // Minutes are rounded up, so a show of 90000 ms gives two. The end is at least one past the
    // last line, so a line at exactly 120000 ms gives end 120001 and three minutes, and its index
    // 2 exists. Negative times land in minute 0.
    QVector<int> minutes(int((end + 59999) / 60000), 0);
    for (qint64 at : chat)
        ++minutes[int(std::max<qint64>(0, at) / 60000)];
    return minutes;
}

QList<QPair<QString, int>> ShowRecord::GiftsByKind() const
{
    QMap<QString, int> totals;
    for (const Gift& g : gifts)
        totals[g.kind] += g.count;
    return Ranked(totals, -1);
}

QList<QPair<QString, int>> ShowRecord::TopSenders(int n) const
{
    QMap<QString, int> totals;
    for (const Gift& g : gifts)
        totals[g.sender] += g.count;
    return Ranked(totals, n);
}

int ShowRecord::GiftCount() const
{
    int total = 0;
    for (const Gift& g : gifts)
        total += g.count;
    return total;
}

int ShowRecord::MarkCount(HealthMark::Kind kind) const
{
    int n = 0;
    for (const HealthMark& m : marks)
        n += m.kind == kind;
    return n;
}
