#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// What the vote plug-in's dialog showed in its result area: the answers, each with its count
/// (the progress bar's value) and percentage text, and the seconds left.
struct VoteReading {
    bool seen = false;    ///< the result area of a running vote was read at least once
    bool running = false; ///< the vote was running at the last reading
    bool ended = false;   ///< a vote seen running has ended since
    int secondsLeft = -1; ///< from the dialog's clock; -1 before the first reading
    QStringList answers{QString(), QString(), QString(), QString()};
    QList<int> counts{0, 0, 0, 0};
    QStringList percents{QString(), QString(), QString(), QString()};

    int Total() const
    {
        int total = 0;
        for (int count : counts)
            total += count;
        return total;
    }

    /// "1 无极剑圣" for answer index 0, with the dialog's text; "1" without one.
    QString AnswerName(int index) const
    {
        const QString text = answers.value(index);
        return text.isEmpty() ? QString::number(index + 1) : QStringLiteral("%1 %2").arg(index + 1).arg(text);
    }

    /// Indexes (0-3) of the answers with the most votes; empty while nobody voted.
    QList<int> Leaders() const
    {
        QList<int> leaders;
        int best = 0;
        for (int i = 0; i < counts.size(); ++i) {
            if (counts.at(i) > best) {
                best = counts.at(i);
                leaders = {i};
            } else if (best > 0 && counts.at(i) == best) {
                leaders << i;
            }
        }
        return leaders;
    }
};
