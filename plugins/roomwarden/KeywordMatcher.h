#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <bitset>

/// Finds which of a list of keywords occurs in a chat line, case-sensitively, answering as a scan of
/// the keywords in order would: the first keyword of the list that occurs anywhere in the line.
/// The line is read once: at each position only the keywords that begin with that character are
/// compared, so a long keyword list costs little more than a short one. Empty keywords are never
/// matched.
class KeywordMatcher {
public:
    void SetKeywords(const QStringList& keywords);
    const QStringList& Keywords() const { return keywords_; }
    bool IsEmpty() const { return keywords_.isEmpty(); }

    /// Index in the list of the first keyword that occurs in `text`, or -1.
    int FirstMatch(const QString& text) const;

private:
    QStringList keywords_;
    std::bitset<65536> firstChars_;          ///< UTF-16 units that begin some keyword
    QHash<ushort, QVector<int>> byFirstChar_; ///< those keywords' indexes, ascending
};
