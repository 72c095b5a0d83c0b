/*
 * Indexes the keywords by their first UTF-16 unit, so that a line is scanned once and compared
 * only against keywords that could start at each position. SetKeywords must be called to rebuild
 * both indexes, and FirstMatch reads them.
 */
#include "KeywordMatcher.h"

void KeywordMatcher::SetKeywords(const QStringList& keywords)
{
    keywords_ = keywords;
    firstChars_.reset();
    byFirstChar_.clear();
    for (int i = 0; i < keywords_.size(); ++i) {
        const QString& keyword = keywords_.at(i);
        if (keyword.isEmpty())
            continue;
        const ushort first = keyword.at(0).unicode();
        firstChars_.set(first);
        // Indexes are appended in list order, so each bucket stays ascending, which FirstMatch
        // relies on.
        byFirstChar_[first].append(i);
    }
}

int KeywordMatcher::FirstMatch(const QString& text) const
{
    int best = -1;
    const int length = text.size();
    const QChar* data = text.constData();
    for (int pos = 0; pos < length; ++pos) {
        const ushort unit = data[pos].unicode();
        // The bitset rejects most positions without a hash lookup. A set bit guarantees that the
        // bucket exists.
        if (!firstChars_.test(unit))
            continue;
        const auto bucket = byFirstChar_.constFind(unit);
        for (int index : bucket.value()) {
            if (best >= 0 && index >= best)
                break; // the bucket is ascending: nothing earlier in the list is left here
            const QString& keyword = keywords_.at(index);
            if (keyword.size() <= length - pos
                && QStringView(data + pos, keyword.size()) == QStringView(keyword)) {
                best = index;
                break;
            }
        }
        // Index 0 cannot be beaten, so the scan stops early. With keywords ["cd", "b"] and the
        // text "bcd", position 0 finds index 1, and position 1 then finds "cd" at index 0 and
        // returns.
        if (best == 0)
            return 0;
    }
    return best;
}
