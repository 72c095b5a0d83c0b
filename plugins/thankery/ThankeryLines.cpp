/*
 * Keeps one source's timed thank-you lines and turns them into display text. Add appends an entry
 * with the full show time; Age counts each entry down and marks it inactive once it is within the
 * end margin; Rebuild trims the list and lays out exactly MaxLines lines. Inactive entries stay in
 * the list and hold a blank slot until newer entries push them out.
 */
#include "ThankeryLines.h"

#include "ThankeryKeys.h"

#include <QStringList>

QString ThankeryLines::Fill(const QString& templ, const QString& nickname, int count, const QString& giftName)
{
    // QString::replace continues after each inserted text, so a placeholder inside the inserted
    // nickname is only found by the following kinds, never by its own.
    QString line = templ;
    line.replace(QString::fromWCharArray(ThankeryKeys::kNickname), nickname);
    line.replace(QString::fromWCharArray(ThankeryKeys::kCount), QString::number(count));
    line.replace(QString::fromWCharArray(ThankeryKeys::kGiftName), giftName);
    return line;
}

void ThankeryLines::Add(const QString& text)
{
    entries_.append(Entry{text, showTimeMs_, true});
}

bool ThankeryLines::Age(float seconds)
{
    // Truncated to whole milliseconds: a 0.0166 s frame counts as 16 ms.
    const int elapsedMs = int(seconds * 1000.0f);
    bool changed = false;
    for (Entry& entry : entries_) {
        // With a 10000 ms show time and 100 ms frames, the entry reaches 100 after 99 frames and
        // goes inactive on the next Age; changed is set only on that first pass.
        if (entry.remainingMs <= kEndMarginMs) {
            if (entry.active) {
                entry.active = false;
                changed = true;
            }
        } else {
            entry.remainingMs -= elapsedMs;
        }
    }
    return changed;
}

QString ThankeryLines::Rebuild()
{
    // Removes at most one entry per call; if more are still over the limit, the loop below starts
    // past them.
    if (entries_.size() > maxLines_ && !entries_.isEmpty())
        entries_.removeFirst();
    const QString blank = QStringLiteral(" ");
    QStringList lines;
    int start = 0;
    if (entries_.size() > maxLines_) {
        // Example: MaxLines 3 with 4 entries left shows entries 1 to 3.
        start = entries_.size() - maxLines_;
    } else {
        // Padding goes first, so the newest lines sit at the bottom: one entry with MaxLines 3
        // gives two blanks, then the entry.
        for (int i = entries_.size(); i < maxLines_; ++i)
            lines << blank;
    }
    bool anyActive = false;
    for (int i = start; i < entries_.size(); ++i) {
        const Entry& entry = entries_.at(i);
        if (entry.active) {
            lines << entry.text;
            anyActive = true;
        } else {
            lines << blank;
        }
    }
    QString text = lines.join(QLatin1Char('\n'));
    if (!anyActive && idleEnabled_)
        text += idleText_;
    return text;
}
