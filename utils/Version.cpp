/*
 * Parses version text into a lead number plus either a date or three numbers, and orders versions
 * by them. Every constructor calls Init first, so input that does not parse keeps the defaults:
 * text 0.0.0, numbered, lead 0. ParseVer picks the form from the text's shape, and compare reads
 * lead, kind, date and parts in that order.
 */
#include "Version.h"

#include "JsonReaders.h"

#include <QStringList>

Version::Version()
{
    Init();
}

Version::Version(QString text)
{
    Init();
    ParseVer(text);
}

Version::Version(QJsonObject obj)
{
    Init();
    ParseVer(obj);
}

void Version::Init()
{
    lead_ = 0;
    kind_ = 1;
    text_ = QStringLiteral("0.0.0");
    parts_ = {0, 0, 0};
    date_ = QDate();
}

QString Version::toString() const
{
    return text_;
}

void Version::ParseVer(QString s)
{
    // Texts shorter than two characters leave every field at its default.
    if (s.size() < 2)
        return;
    text_ = s;
    if (s.startsWith(QLatin1Char('v'))) {
        kind_ = 0;
        const QString rest = s.mid(1);
        const int dot = rest.indexOf(QLatin1Char('.'));
        lead_ = rest.left(dot).toInt();
        date_ = dot < 0 ? QDate() : QDate::fromString(rest.mid(dot + 1), QStringLiteral("yy.MM.dd"));
    } else if (s.contains(QLatin1Char('-'))) {
        kind_ = 0;
        lead_ = 1;
        const int cut = s.indexOf(QLatin1String("--"));
        // For "2018-01-01--beta" only "2018-01-01" is parsed, and every dashed text gets lead 1.
        date_ = QDate::fromString(cut < 0 ? s : s.left(cut), QStringLiteral("yyyy-MM-dd"));
    } else {
        const QStringList pieces = s.split(QLatin1Char('.'));
        // Any other piece count keeps the new text but leaves lead and parts at their defaults.
        if (pieces.size() == 3) {
            kind_ = 1;
            // The lead is the whole first number, so that 10.0.0 comes after 9.0.0.
            lead_ = pieces[0].toInt();
            parts_ = {pieces[0].toInt(), pieces[1].toInt(), pieces[2].toInt()};
        }
    }
}

void Version::ParseVer(QJsonObject obj)
{
    // When both keys are present, datetime is used.
    if (obj.contains(QLatin1String("datetime")))
        ParseVer(GetJsonString(obj, QStringLiteral("datetime"), QString()));
    else if (obj.contains(QLatin1String("ver")))
        ParseVer(GetJsonString(obj, QStringLiteral("ver"), QString()));
}

int Version::compare(const Version& other) const
{
    if (lead_ != other.lead_)
        return lead_ < other.lead_ ? -1 : 1;
    if (kind_ != other.kind_)
        return 0;
    if (kind_ == 0) {
        if (date_ == other.date_)
            return 0;
        return date_ < other.date_ ? -1 : 1;
    }
    // The first number is represented by the lead; the second and third decide.
    for (int i = 1; i < 3; ++i) {
        // Example: 3.2.1 against 3.10.0 stops at index 1, where 2 < 10 gives -1.
        if (parts_.value(i) != other.parts_.value(i))
            return parts_.value(i) < other.parts_.value(i) ? -1 : 1;
    }
    return 0;
}

bool Version::operator<=(const Version& other) const { return compare(other) <= 0; }
bool Version::operator>(const Version& other) const { return compare(other) > 0; }
bool Version::operator>=(const Version& other) const { return compare(other) >= 0; }
