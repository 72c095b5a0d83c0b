/*
 * Turns a ShowRecord into one HTML page. Html builds the head and style, then a row of summary
 * tiles, then one Section per topic, each built from SvgChart drawings and tables. Text from the
 * record goes through a Writer, which masks the given secrets and then escapes. Chart labels are
 * only masked, because SvgChart escapes them itself and escaping twice would show entities. Long
 * health histories are thinned by Thinned before drawing, but totals are taken from the full
 * samples. Write renders the page and saves it through QSaveFile, FileName names the file after
 * the show's start, and Duration formats every time shown.
 */
#include "ShowReport.h"

#include "SvgChart.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {

// Looks the text up in the application's translators under the "ShowReport" context; with no
// translator installed, the source text is returned as written.
QString Tr(const char* text)
{
    return QCoreApplication::translate("ShowReport", text);
}

// Width, in SVG units, of every full-width chart; the two gift bar charts use 420 each instead.
constexpr int kChartWidth = 860;
/// The health charts draw at most this many points: longer shows are summed up per stretch.
constexpr int kMaxHealthPoints = 900;

// One colour per chart series, passed straight into SVG fill and stroke attributes.
const QString kViewers = QStringLiteral("#3b82f6");
const QString kChat = QStringLiteral("#10b981");
const QString kGifts = QStringLiteral("#f59e0b");
const QString kKbps = QStringLiteral("#0ea5e9");
const QString kFps = QStringLiteral("#22c55e");
const QString kDrops = QStringLiteral("#ef4444");
const QString kRtt = QStringLiteral("#f97316");
const QString kLoss = QStringLiteral("#a855f7");

/// Texts that go into the page: secrets masked, then escaped.
class Writer {
public:
    // Keeps only secrets of four or more characters. The list is read once, so every secret must
    // be known when the Writer is made.
    explicit Writer(const QStringList& secrets)
    {
        for (const QString& s : secrets) {
            if (s.size() >= 4) // shorter texts would mask ordinary words
                secrets_ << s;
        }
    }
    // Replaces each kept secret with four asterisks, in list order. Use this on text that SvgChart
    // escapes on its own.
    QString Clean(QString text) const
    {
        for (const QString& s : secrets_)
            text.replace(s, QStringLiteral("****"));
        return text;
    }
    // Masking runs before escaping. If escaping ran first, a secret holding "&", "<" or a quote
    // would turn into entities and no longer match.
    QString T(const QString& text) const { return SvgChart::Escape(Clean(text)); }

private:
    QStringList secrets_;
};

// Colour of a health mark's line and dot. Recovered, and any value not listed, fall through to the
// last return.
QString MarkColour(HealthMark::Kind kind)
{
    switch (kind) {
    case HealthMark::Fault:
        return QStringLiteral("#ef4444");
    case HealthMark::Reconnect:
        return QStringLiteral("#f59e0b");
    case HealthMark::Warning:
        return QStringLiteral("#6366f1");
    case HealthMark::Recovered:
        break;
    }
    return QStringLiteral("#22c55e");
}

// Translated name of a mark's kind, for the chart titles and the event table; it falls through the
// same way as MarkColour.
QString MarkKind(HealthMark::Kind kind)
{
    switch (kind) {
    case HealthMark::Fault:
        return Tr("故障");
    case HealthMark::Reconnect:
        return Tr("重连");
    case HealthMark::Warning:
        return Tr("提醒");
    case HealthMark::Recovered:
        break;
    }
    return Tr("恢复");
}

// One summary box. Label, value and note are inserted as given, so callers pass numbers,
// translated text or text they have already escaped.
QString Tile(const QString& label, const QString& value, const QString& note = QString())
{
    return QStringLiteral("<div class=\"tile\"><div class=\"label\">") + label + QStringLiteral("</div><div class=\"value\">")
           + value + QStringLiteral("</div><div class=\"note\">") + note + QStringLiteral("</div></div>");
}

// Wraps already built HTML under a heading; neither the title nor the body is escaped here.
QString Section(const QString& title, const QString& body)
{
    return QStringLiteral("<section><h2>") + title + QStringLiteral("</h2>") + body + QStringLiteral("</section>\n");
}

/// The health samples, summed up per stretch when there are too many to draw: rates averaged,
/// drops added, loss and round trip at their worst.
QVector<HealthSample> Thinned(const QVector<HealthSample>& samples)
{
    // Up to kMaxHealthPoints samples are drawn one for one.
    if (samples.size() <= kMaxHealthPoints)
        return samples;
    QVector<HealthSample> out;
    // Stretch length, rounded up so that at most kMaxHealthPoints stretches come out: 2000 samples
    // give per = 3 and 667 points.
    const int per = (samples.size() + kMaxHealthPoints - 1) / kMaxHealthPoints;
    for (int i = 0; i < samples.size(); i += per) {
        HealthSample sum;
        // Starts at -1, the value the charts treat as no reading, so a stretch where no sample has
        // a tunnel reading stays a gap.
        sum.rttMs = sum.lossPercent = -1;
        const int end = std::min(int(samples.size()), i + per);
        for (int j = i; j < end; ++j) {
            const HealthSample& s = samples.at(j);
            sum.kbps += s.kbps;
            sum.fps += s.fps;
            sum.dropped += s.dropped;
            sum.rttMs = std::max(sum.rttMs, s.rttMs);
            sum.lossPercent = std::max(sum.lossPercent, s.lossPercent);
        }
        // Each stretch is placed at the time of its first sample.
        sum.atMs = samples.at(i).atMs;
        // Divides by the stretch's own length, so the last, shorter stretch is a true average too:
        // with 2000 samples it holds samples 1998 and 1999 and divides by 2.
        sum.kbps /= end - i;
        sum.fps /= end - i;
        out << sum;
    }
    return out;
}

} // namespace

QString ShowReport::Duration(qint64 ms)
{
    // Works in whole seconds, with negative values clamped to zero. The hour field appears only
    // from one hour on: 3723000 ms gives "1:02:03" and 123000 ms gives "2:03".
    const qint64 s = std::max<qint64>(0, ms / 1000);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString ShowReport::FileName(const ShowRecord& record)
{
    // A record without a start time is named after the moment of writing instead.
    const QDateTime at = record.started.isValid() ? record.started : QDateTime::currentDateTime();
    return QStringLiteral("report-%1.html").arg(at.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
}

// Builds the page from top to bottom; the order of the appends is the order in which the sections
// appear.
QString ShowReport::Html(const ShowRecord& r, const QStringList& secrets)
{
    const Writer w(secrets);
    // The time charts run from zero to the show's end. The end is at least one second, so a show
    // of zero length still has a span.
    const qint64 end = std::max<qint64>(r.durationMs, 1000);
    // Chart x values are milliseconds; this lambda turns them into duration labels for the axis.
    const auto showTime = [](double ms) { return Duration(qint64(ms)); };

    QString title = Tr("直播报告");
    // The streamer's name is escaped along with the rest of the title when the title is written
    // through w.T.
    if (!r.streamer.isEmpty())
        title = Tr("%1 的直播报告").arg(r.streamer);
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                           "<title>") + w.T(title) + QStringLiteral("</title><style>\n"
        "body{margin:0;background:#f4f5f9;color:#1f2230;font:14px/1.5 sans-serif}\n"
        "main{max-width:900px;margin:0 auto;padding:24px 16px 48px}\n"
        "h1{font-size:24px;margin:0 0 4px}h2{font-size:17px;margin:0 0 10px}\n"
        ".sub{color:#5b6070;margin-bottom:18px}\n"
        ".tiles{display:flex;flex-wrap:wrap;gap:10px;margin-bottom:18px}\n"
        ".tile{background:#fff;border-radius:8px;padding:10px 14px;min-width:120px;box-shadow:0 1px 2px #0001}\n"
        ".tile .label{color:#5b6070;font-size:12px}.tile .value{font-size:22px;font-weight:600}"
        ".tile .note{color:#5b6070;font-size:12px}\n"
        "section{background:#fff;border-radius:8px;padding:14px 16px;margin-bottom:14px;box-shadow:0 1px 2px #0001}\n"
        "svg{max-width:100%;height:auto;display:block}\n"
        "table{border-collapse:collapse;width:100%}td,th{text-align:left;padding:4px 8px;border-bottom:1px solid #eceef4}"
        "th{color:#5b6070;font-weight:normal}\n"
        ".win{font-weight:600;color:#b45309}.dot{display:inline-block;width:10px;height:10px;border-radius:5px;margin-right:6px}\n"
        ".two{display:flex;gap:14px;flex-wrap:wrap}.two>div{flex:1;min-width:300px}\n"
        "</style></head><body><main>\n");
    html += QStringLiteral("<h1>") + w.T(title) + QStringLiteral("</h1><div class=\"sub\">");
    QStringList sub;
    // Subtitle parts are joined by a middle dot. The room and the start time appear only when
    // known; the duration always appears.
    if (!r.room.isEmpty())
        sub << Tr("房间 %1").arg(w.T(r.room));
    if (r.started.isValid())
        sub << Tr("开播 %1").arg(r.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    sub << Tr("时长 %1").arg(Duration(r.durationMs));
    html += sub.join(QStringLiteral(" · ")) + QStringLiteral("</div>\n");

    // The show at a glance.
    const QVector<int> perMinute = r.ChatPerMinute();
    // Average chat lines per minute over the whole show: 300 lines in 30 minutes (1800000 ms) give
    // 10.0.
    const double chatRate = r.durationMs > 0 ? r.chat.size() * 60000.0 / r.durationMs : 0;
    const int faults = r.MarkCount(HealthMark::Fault);
    const int reconnects = r.MarkCount(HealthMark::Reconnect);
    html += QStringLiteral("<div class=\"tiles\">");
    html += Tile(Tr("时长"), Duration(r.durationMs));
    html += Tile(Tr("观众峰值"), QString::number(r.PeakViewers()), Tr("平均 %1").arg(r.AverageViewers(), 0, 'f', 1));
    html += Tile(Tr("弹幕"), QString::number(r.chat.size()), Tr("每分钟 %1").arg(chatRate, 0, 'f', 1));
    html += Tile(Tr("礼物"), QString::number(r.GiftCount()), Tr("%1 位送礼").arg(r.TopSenders(-1).size()));
    // The note under bans and welcomes appears only when releases were counted.
    html += Tile(Tr("禁言 / 欢迎"), QStringLiteral("%1 / %2").arg(r.bans.size()).arg(r.welcomes.size()),
                 r.releases > 0 ? Tr("解封 %1").arg(r.releases) : QString());
    html += Tile(Tr("投票"), QString::number(r.votes.size()));
    html += Tile(Tr("语音播报"), QString::number(r.spoken),
                 Tr("跳过 %1 · 失败 %2").arg(r.skipped).arg(r.speechFailed));
    html += Tile(Tr("故障 / 重连"), QStringLiteral("%1 / %2").arg(faults).arg(reconnects));
    html += QStringLiteral("</div>\n");

    // Audience.
    {
        // Series fields, in order: label, colour, points, bars flag, top. A top of 0 lets Lines
        // scale the first series to its own peak.
        SvgChart::Series s{Tr("观众"), kViewers, {}, false, 0};
        for (int i = 0; i < r.viewers.size(); ++i) {
            s.points << QPointF(r.viewers.at(i).first, r.viewers.at(i).second);
            // Each count holds until the next: a step, not a slope.
            const qint64 until = i + 1 < r.viewers.size() ? r.viewers.at(i + 1).first : end;
            // Each count gives two points. For example, 10 viewers at 0 s and then 25 at 60 s, in
            // a 120 s show, give (0,10), (60000,10), (60000,25), (120000,25).
            s.points << QPointF(until, r.viewers.at(i).second);
        }
        const QString note = QStringLiteral("<p>") + Tr("峰值 %1，平均 %2").arg(r.PeakViewers()).arg(r.AverageViewers(), 0, 'f', 1)
                             + QStringLiteral("</p>");
        html += Section(Tr("观众人数"), note + SvgChart::Lines(kChartWidth, 200, 0, end, {s}, {}, showTime, Tr("人")));
    }

    // Chat.
    {
        QVector<double> values;
        QStringList labels;
        for (int i = 0; i < perMinute.size(); ++i) {
            values << perMinute.at(i);
            // Column i stands for minute i of the show, counted from zero.
            labels << Tr("%1分").arg(i);
        }
        html += Section(Tr("每分钟弹幕"), SvgChart::Columns(kChartWidth, 200, values, labels, kChat, Tr("条/分钟")));
    }

    // Gifts.
    {
        QList<QPair<QString, int>> kinds = r.GiftsByKind();
        QList<QPair<QString, int>> senders = r.TopSenders(10);
        // Gift and sender names are only masked here, because Bars escapes its labels itself.
        for (auto& k : kinds)
            k.first = w.Clean(k.first);
        for (auto& s : senders)
            s.first = w.Clean(s.first);
        html += Section(Tr("礼物"), QStringLiteral("<div class=\"two\"><div><h3>") + Tr("按礼物") + QStringLiteral("</h3>")
                                        + SvgChart::Bars(420, kinds, kGifts) + QStringLiteral("</div><div><h3>")
                                        + Tr("送礼最多的观众") + QStringLiteral("</h3>") + SvgChart::Bars(420, senders, kGifts)
                                        + QStringLiteral("</div></div>"));
    }

    // Votes.
    {
        QString body;
        if (r.votes.isEmpty())
            body = QStringLiteral("<p>") + Tr("本场没有投票") + QStringLiteral("</p>");
        for (const ShowRecord::Vote& v : r.votes) {
            // Every index in the winner list gets a highlighted row with the star, so a tie shows
            // several winners.
            const QList<int> winners = v.Winners();
            int total = 0;
            for (int c : v.counts)
                total += c;
            body += QStringLiteral("<h3>") + (v.question.isEmpty() ? Tr("投票") : w.T(v.question))
                    + QStringLiteral(" <small>") + Tr("%1 – %2，%3 票").arg(Duration(v.startedMs), Duration(v.endedMs)).arg(total)
                    + QStringLiteral("</small></h3><table><tr><th>") + Tr("选项") + QStringLiteral("</th><th>") + Tr("票数")
                    + QStringLiteral("</th><th>") + Tr("占比") + QStringLiteral("</th></tr>");
            for (int i = 0; i < v.counts.size(); ++i) {
                // Slots with neither an answer text nor a vote are left out; answers.value(i)
                // yields an empty text past the end of the list.
                if (v.answers.value(i).isEmpty() && v.counts.at(i) == 0)
                    continue;
                const bool win = winners.contains(i);
                // Options are numbered from 1, followed by their escaped answer text.
                const QString name = QStringLiteral("%1 %2").arg(i + 1).arg(w.T(v.answers.value(i)));
                // Shares use integer division, so they may not add up to 100: counts 1 and 2 show
                // 33% and 66%. With no votes every share is 0.
                body += QStringLiteral("<tr%1><td>%2%3</td><td>%4</td><td>%5%</td></tr>")
                            .arg(win ? QStringLiteral(" class=\"win\"") : QString(), name,
                                 win ? QStringLiteral(" ★ ") + Tr("胜出") : QString(), QString::number(v.counts.at(i)),
                                 QString::number(total > 0 ? v.counts.at(i) * 100 / total : 0));
            }
            body += QStringLiteral("</table>");
        }
        html += Section(Tr("投票"), body);
    }

    // Room management.
    {
        QString body = QStringLiteral("<p>") + Tr("禁言 %1 人，解封 %2 人，欢迎 %3 位观众").arg(r.bans.size()).arg(r.releases).arg(r.welcomes.size())
                       + QStringLiteral("</p>");
        if (!r.bans.isEmpty()) {
            body += QStringLiteral("<table><tr><th>") + Tr("时间") + QStringLiteral("</th><th>") + Tr("观众")
                    + QStringLiteral("</th><th>") + Tr("操作人") + QStringLiteral("</th><th>") + Tr("原因") + QStringLiteral("</th></tr>");
            // Ban times are offsets into the show, shown as durations; every text in the row is
            // masked and escaped.
            for (const ShowRecord::Ban& b : r.bans)
                body += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                            .arg(Duration(b.atMs), w.T(b.name), w.T(b.by), w.T(b.reason));
            body += QStringLiteral("</table>");
        }
        if (!r.welcomes.isEmpty()) {
            QStringList names;
            for (const ShowRecord::Welcome& wl : r.welcomes)
                names << w.T(wl.name);
            body += QStringLiteral("<p>") + Tr("欢迎了：") + names.join(QStringLiteral("、")) + QStringLiteral("</p>");
        }
        html += Section(Tr("房管：禁言与欢迎"), body);
    }

    // Speech.
    html += Section(Tr("语音播报"), QStringLiteral("<p>") + Tr("播报 %1 句，跳过 %2 句（队列已满或等待过久），失败 %3 句")
                                                        .arg(r.spoken).arg(r.skipped).arg(r.speechFailed)
                                        + QStringLiteral("</p>"));

    // Stream health over the whole show, with every fault and reconnect.
    {
        // Only the drawing uses the thinned samples; the drop total below reads the full history.
        const QVector<HealthSample> samples = Thinned(r.health);
        QVector<SvgChart::Mark> marks;
        // Mark titles are only masked, because Lines escapes them. Recoveries and warnings are
        // drawn dashed; faults and reconnects are drawn solid.
        for (const HealthMark& m : r.marks)
            marks << SvgChart::Mark{double(m.atMs), MarkColour(m.kind),
                                    QStringLiteral("%1 %2 %3").arg(Duration(m.atMs), MarkKind(m.kind), w.Clean(m.text)),
                                    m.kind == HealthMark::Recovered || m.kind == HealthMark::Warning};
        SvgChart::Series kbps{Tr("码率 kbps"), kKbps, {}, false, 0};
        SvgChart::Series fps{Tr("帧率 fps"), kFps, {}, false, 0};
        SvgChart::Series drops{Tr("丢帧"), kDrops, {}, true, 0};
        SvgChart::Series rtt{Tr("隧道往返 ms"), kRtt, {}, false, 0};
        SvgChart::Series loss{Tr("丢包 %"), kLoss, {}, false, 0};
        // Peaks start at the pusher's targets, so a target always lies inside the scale even when
        // the stream never reaches it. NiceTop also gives these axes floors of 100 kbps and 10
        // fps.
        double peakKbps = r.targetKbps, peakFps = r.targetFps, peakRtt = 0, peakLoss = 0;
        qint64 totalDrops = 0;
        bool tunnel = false;
        for (const HealthSample& s : samples) {
            kbps.points << QPointF(s.atMs, s.kbps);
            fps.points << QPointF(s.atMs, s.fps);
            drops.points << QPointF(s.atMs, double(s.dropped));
            rtt.points << QPointF(s.atMs, s.rttMs);
            loss.points << QPointF(s.atMs, s.lossPercent);
            peakKbps = std::max(peakKbps, s.kbps);
            peakFps = std::max(peakFps, s.fps);
            peakRtt = std::max(peakRtt, s.rttMs);
            peakLoss = std::max(peakLoss, s.lossPercent);
            // The tunnel charts are drawn only if at least one sample carries a round trip of zero
            // or more; -1 stands for no reading.
            tunnel = tunnel || s.rttMs >= 0;
        }
        // Summed from the raw samples, so the total does not depend on thinning.
        for (const HealthSample& s : r.health)
            totalDrops += s.dropped;
        kbps.top = SvgChart::NiceTop(peakKbps, 100);
        // Dropped frames per second share the frame rate's scale: the same unit.
        fps.top = SvgChart::NiceTop(peakFps, 10);
        QString body = QStringLiteral("<p>") + Tr("故障 %1 次，重连 %2 次，恢复 %3 次，提醒 %4 次；共丢帧 %5")
                                                   .arg(faults).arg(reconnects).arg(r.MarkCount(HealthMark::Recovered))
                                                   .arg(r.MarkCount(HealthMark::Warning)).arg(totalDrops)
                       + QStringLiteral("</p>");
        body += SvgChart::Lines(kChartWidth, 200, 0, end, {kbps}, marks, showTime, Tr("kbps"));
        body += SvgChart::Lines(kChartWidth, 180, 0, end, {fps, drops}, marks, showTime, Tr("fps / 丢帧"));
        if (tunnel) {
            rtt.top = SvgChart::NiceTop(peakRtt, 100);
            loss.top = SvgChart::NiceTop(peakLoss, 5);
            // Round trip and loss get separate charts, each scaled to its own peak, because their
            // units differ.
            body += SvgChart::Lines(kChartWidth, 160, 0, end, {rtt}, marks, showTime, Tr("隧道往返 ms"));
            body += SvgChart::Lines(kChartWidth, 160, 0, end, {loss}, marks, showTime, Tr("隧道丢包 %"));
        }
        // The event table lists every mark, masked and escaped, in the order the record holds
        // them.
        if (!r.marks.isEmpty()) {
            body += QStringLiteral("<table><tr><th>") + Tr("时间") + QStringLiteral("</th><th>") + Tr("事件")
                    + QStringLiteral("</th><th>") + Tr("说明") + QStringLiteral("</th></tr>");
            for (const HealthMark& m : r.marks)
                body += QStringLiteral("<tr><td>%1</td><td><span class=\"dot\" style=\"background:%2\"></span>%3</td><td>%4</td></tr>")
                            .arg(Duration(m.atMs), MarkColour(m.kind), MarkKind(m.kind), w.T(m.text));
            body += QStringLiteral("</table>");
        }
        html += Section(Tr("推流健康"), body);
    }
    html += QStringLiteral("<p class=\"sub\">") + Tr("由 Velmar 主播工具生成") + QStringLiteral("</p></main></body></html>\n");
    return html;
}

// error must point to a QString; it is written only on failure.
bool ShowReport::Write(const ShowRecord& record, const QStringList& secrets, const QString& path, QString* error)
{
    QSaveFile file(path);
    // The page is written as UTF-8, matching the charset declared in its head.
    const QByteArray data = Html(record, secrets).toUtf8();
    // QSaveFile writes to a temporary file and replaces path only on commit. A failed open, a
    // short write or a failed commit therefore leaves any earlier file at path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
