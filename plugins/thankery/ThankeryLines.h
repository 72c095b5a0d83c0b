#pragma once

#include <QList>
#include <QString>

/// The thank-you lines of one source: the entries, oldest first, and the text they make. No I/O and
/// no clock of its own: the source feeds it gifts and elapsed frame time.
class ThankeryLines {
public:
    struct Entry {
        QString text;
        int remainingMs = 0;
        bool active = true;
    };

    /// Entries this close to their end (ms) are made inactive on the next Age.
    static constexpr int kEndMarginMs = 100;

    /// The template with every placeholder replaced, kind after kind (nickname, count, gift name); a
    /// kind is searched over the whole line, so text inserted by an earlier kind is searched too.
    static QString Fill(const QString& templ, const QString& nickname, int count, const QString& giftName);

    void SetMaxLines(int lines) { maxLines_ = lines; }
    int MaxLines() const { return maxLines_; }
    void SetShowTime(int ms) { showTimeMs_ = ms; }
    int ShowTime() const { return showTimeMs_; }
    void SetIdleText(const QString& text) { idleText_ = text; }
    void SetIdleEnabled(bool enabled) { idleEnabled_ = enabled; }

    /// Appends an active entry that lasts the show time.
    void Add(const QString& text);
    /// Ages every entry by `seconds` (truncated to whole ms); true when an entry became inactive.
    bool Age(float seconds);
    /// Drops the oldest entry when there are more than MaxLines, then returns exactly MaxLines lines
    /// joined by "\n": blank lines (" ") first when there are fewer entries, an inactive entry as " ",
    /// and the idle text appended to the last line when no entry is active (and idle is enabled).
    QString Rebuild();

    const QList<Entry>& Entries() const { return entries_; }

private:
    QList<Entry> entries_;
    int maxLines_ = 3;
    int showTimeMs_ = 10000;
    QString idleText_;
    bool idleEnabled_ = true;
};
