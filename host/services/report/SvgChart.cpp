/*
 * Draws the report's charts as SVG text. Lines draws time series with optional marks, Columns
 * draws one labelled bar per value, and Bars draws horizontal ranked bars. All three start from
 * Head and share the margins below, and every text that can come from outside goes through Escape
 * before Fill puts it in place. NiceTop picks the round upper end of each y scale. The grid of
 * Lines and Columns labels five steps, at quarters of that top.
 */
#include "SvgChart.h"

#include <algorithm>
#include <cmath>

namespace {

// Margins around the plot area, in SVG units; the left margin leaves room for y labels drawn
// right-aligned at kLeft - 6.
constexpr int kLeft = 52, kRight = 12, kTop = 22, kBottom = 24;
const QString kAxis = QStringLiteral("#9aa0b4");
const QString kGrid = QStringLiteral("#e3e6ef");
const QString kInk = QStringLiteral("#2b2d3a");

/// `pattern` with %1, %2, ... replaced by `args` in one pass, so that a "%1" inside an argument
/// (a name from the chat) stays as it is, unlike chained QString::arg.
QString Fill(const QString& pattern, const QStringList& args)
{
    QString out;
    out.reserve(pattern.size() + 64);
    for (int i = 0; i < pattern.size(); ++i) {
        // A '%' not followed by a digit, or a number outside 1..args.size(), is copied as written.
        // Digits are read greedily, so "%10" is the tenth argument, as Bars needs. For example,
        // "%1-%2" with args {"%2", "x"} gives "%2-x".
        if (pattern.at(i) == QLatin1Char('%') && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            int j = i + 1, n = 0;
            while (j < pattern.size() && pattern.at(j).isDigit())
                n = n * 10 + pattern.at(j++).digitValue();
            if (n >= 1 && n <= args.size()) {
                out += args.at(n - 1);
                i = j - 1;
                continue;
            }
        }
        out += pattern.at(i);
    }
    return out;
}

QString S(const QString& v)
{
    return v;
}
QString S(int v)
{
    return QString::number(v);
}
QString S(double v) = delete; // say how a double is written: N() or Value()

// Writes one decimal place for coordinates, so 12.345 becomes "12.3".
QString N(double v)
{
    return QString::number(v, 'f', 1);
}

QString Head(int width, int height)
{
    return Fill(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" width=\"%1\" height=\"%2\" "
                          "font-family=\"sans-serif\" font-size=\"11\">"), {S(width), S(height)});
}

QString Value(double v)
{
    // Whole numbers print without decimals; others get three significant digits, so 12.5 stays
    // "12.5" and 0.1234 becomes "0.123".
    return std::fabs(v - std::round(v)) < 1e-9 ? QString::number(qint64(std::round(v))) : QString::number(v, 'g', 3);
}

} // namespace

QString SvgChart::Escape(const QString& text)
{
    // toHtmlEscaped covers &, <, > and double quotes; the apostrophe is added so the text cannot
    // end a single-quoted attribute.
    QString out = text.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return out;
}

double SvgChart::NiceTop(double value, double floor)
{
    // A value under the floor is raised to it first. Then, for example, 730 with a floor of 100
    // gives a step of 100 and a top of 800, the first multiple at least 5% above the value.
    value = std::max(value, floor);
    double step = 1;
    while (step * 10 <= value)
        step *= 10;
    // Quarters of these tops are whole numbers above 4: the grid's labels stay round.
    for (double m : {1.0, 2.0, 4.0, 8.0, 10.0}) {
        if (step * m >= value * 1.05)
            return step * m;
    }
    // Reached when the value exceeds step*10/1.05; the top is then step*10, which is still at
    // least the value.
    return step * 10;
}

QString SvgChart::Lines(int width, int height, double xFrom, double xTo, const QVector<Series>& series,
                        const QVector<Mark>& marks, const std::function<QString(double)>& xLabel, const QString& unit)
{
    const double plotW = width - kLeft - kRight, plotH = height - kTop - kBottom;
    // A floor on the span keeps X finite when xFrom equals xTo.
    const double span = std::max(1e-9, xTo - xFrom);
    auto X = [&](double x) { return kLeft + (x - xFrom) / span * plotW; };
    double firstTop = 0;
    if (!series.isEmpty()) {
        firstTop = series.first().top;
        // The first series sets the grid: its own top, or, when that is 0 or less, the NiceTop of
        // its highest point.
        if (firstTop <= 0) {
            double peak = 0;
            for (const QPointF& p : series.first().points)
                peak = std::max(peak, p.y());
            firstTop = NiceTop(peak, 1);
        }
    }
    QString svg = Head(width, height);
    // The y grid with its labels (the first series' scale), the x ticks below.
    for (int i = 0; i <= 4; ++i) {
        const double y = kTop + plotH * (1.0 - i / 4.0);
        svg += Fill(QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"%4\"/>"), {S(kLeft), S(N(y)), S(N(kLeft + plotW)), S(kGrid)});
        svg += Fill(QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" fill=\"%3\">%4</text>"), {S(kLeft - 6), S(N(y + 4)), S(kAxis), S(Escape(Value(firstTop * i / 4.0)))});
    }
    svg += Fill(QStringLiteral("<text x=\"%1\" y=\"12\" fill=\"%2\">%3</text>"), {S(kLeft), S(kAxis), S(Escape(unit))});
    for (int i = 0; i <= 5; ++i) {
        const double x = xFrom + span * i / 5.0;
        svg += Fill(QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\" fill=\"%4\">%5</text>"), {S(N(X(x))), S(height - 6), S(i == 0 ? QStringLiteral("start") : i == 5 ? QStringLiteral("end") : QStringLiteral("middle")), S(kAxis), S(Escape(xLabel(x)))});
    }
    // Legend along the top right.
    double legendX = width - kRight;
    // Legend entries are placed from the right edge leftwards, last series first, so they read in
    // series order; each entry's width is estimated at 11 units per character.
    for (int i = int(series.size()) - 1; i >= 0; --i) {
        const Series& s = series.at(i);
        const double w = 16 + s.label.size() * 11.0;
        legendX -= w;
        svg += Fill(QStringLiteral("<rect x=\"%1\" y=\"4\" width=\"10\" height=\"10\" fill=\"%2\"/>"
                              "<text x=\"%3\" y=\"13\" fill=\"%4\">%5</text>"), {S(N(legendX)), S(Escape(s.colour)), S(N(legendX + 13)), S(kInk), S(Escape(s.label))});
    }
    for (const Series& s : series) {
        // Series without a top of their own share the first series' scale, so their values read
        // against the grid labels.
        double top = s.top > 0 ? s.top : firstTop;
        if (top <= 0)
            top = 1;
        // Values above top are clamped to the plot's upper edge.
        auto Y = [&](double y) { return kTop + plotH * (1.0 - std::min(y, top) / top); };
        if (s.bars) {
            // Each bar takes 80% of an even share of the plot width, and is at least one unit
            // wide.
            const double barW = std::max(1.0, plotW / std::max(1, int(s.points.size())) * 0.8);
            for (const QPointF& p : s.points) {
                // Bars at zero or below are skipped.
                if (p.y() <= 0)
                    continue;
                svg += Fill(QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>"),
                            {N(X(p.x()) - barW / 2), N(Y(p.y())), N(barW), N(kTop + plotH - Y(p.y())), Escape(s.colour)});
            }
            continue;
        }
        QString d;
        bool pen = false;
        for (const QPointF& p : s.points) {
            // A negative value lifts the pen, so the next drawn point starts a new subpath and the
            // line shows a gap.
            if (p.y() < 0) {
                pen = false;
                continue;
            }
            d += Fill(QStringLiteral("%1%2,%3 "), {pen ? QStringLiteral("L") : QStringLiteral("M"), N(X(p.x())), N(Y(p.y()))});
            pen = true;
        }
        if (!d.isEmpty())
            svg += Fill(QStringLiteral("<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"1.6\" stroke-linejoin=\"round\"/>"), {S(d.trimmed()), S(Escape(s.colour))});
    }
    // Each mark is a full-height vertical line with a small triangle at the top, and its title
    // shows as a hover tooltip.
    for (const Mark& m : marks) {
        const double x = X(m.x);
        svg += Fill(QStringLiteral("<g><title>%1</title><line x1=\"%2\" y1=\"%3\" x2=\"%2\" y2=\"%4\" stroke=\"%5\" "
                              "stroke-width=\"1.5\"%6/><path d=\"M%7,%3 L%8,%3 L%2,%9 Z\" fill=\"%5\"/></g>"), {S(Escape(m.title)), S(N(x)), S(kTop), S(N(kTop + plotH)), S(Escape(m.colour)), S(m.dashed ? QStringLiteral(" stroke-dasharray=\"4 3\"") : QString()), S(N(x - 4)), S(N(x + 4)), S(kTop + 6)});
    }
    return svg + QStringLiteral("</svg>");
}

QString SvgChart::Columns(int width, int height, const QVector<double>& values, const QStringList& labels,
                          const QString& colour, const QString& unit)
{
    const double plotW = width - kLeft - kRight, plotH = height - kTop - kBottom;
    double peak = 0;
    for (double v : values)
        peak = std::max(peak, v);
    const double top = NiceTop(peak, 1);
    QString svg = Head(width, height);
    for (int i = 0; i <= 4; ++i) {
        const double y = kTop + plotH * (1.0 - i / 4.0);
        svg += Fill(QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"%4\"/>"), {S(kLeft), S(N(y)), S(N(kLeft + plotW)), S(kGrid)});
        svg += Fill(QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" fill=\"%3\">%4</text>"), {S(kLeft - 6), S(N(y + 4)), S(kAxis), S(Escape(Value(top * i / 4.0)))});
    }
    svg += Fill(QStringLiteral("<text x=\"%1\" y=\"12\" fill=\"%2\">%3</text>"), {S(kLeft), S(kAxis), S(Escape(unit))});
    // Using at least one slot avoids dividing by zero when there are no values; in that case only
    // the grid and unit are drawn.
    const int n = std::max(1, int(values.size()));
    const double slot = plotW / n;
    // Keeps the x labels to about 12: 90 columns give every = 8, labelling columns 0, 8, 16 and so
    // on.
    const int every = std::max(1, int(std::ceil(n / 12.0)));
    for (int i = 0; i < values.size(); ++i) {
        // Heights stay within the plot, because top is at least the peak.
        const double h = plotH * values.at(i) / top;
        svg += Fill(QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"><title>%6: %7</title></rect>"), {S(N(kLeft + slot * i + slot * 0.1)), S(N(kTop + plotH - h)), S(N(std::max(1.0, slot * 0.8))), S(N(h)), S(Escape(colour)), S(Escape(labels.value(i))), Escape(Value(values.at(i)))});
        if (i % every == 0)
            svg += Fill(QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"%3\">%4</text>"), {S(N(kLeft + slot * (i + 0.5))), S(height - 6), S(kAxis), S(Escape(labels.value(i)))});
    }
    return svg + QStringLiteral("</svg>");
}

QString SvgChart::Bars(int width, const QList<QPair<QString, int>>& items, const QString& colour)
{
    constexpr int kRow = 24, kLabel = 150, kValue = 50;
    // Each row is 24 units, plus a small margin; with no items, one row is kept for the
    // placeholder.
    const int height = std::max(1, int(items.size())) * kRow + 8;
    QString svg = Head(width, height);
    if (items.isEmpty())
        return svg + Fill(QStringLiteral("<text x=\"4\" y=\"20\" fill=\"%1\">无</text></svg>"), {S(kAxis)});
    // Starting at 1 keeps the division below safe when every count is zero.
    int peak = 1;
    for (const auto& item : items)
        peak = std::max(peak, item.second);
    const double barSpace = width - kLabel - kValue - 8;
    for (int i = 0; i < items.size(); ++i) {
        const double y = 4 + i * kRow;
        QString label = items.at(i).first;
        // Names longer than 14 characters are cut to 13 and an ellipsis.
        if (label.size() > 14)
            label = label.left(13) + QStringLiteral("…");
        // Bar width is proportional to the largest count, with at least 2 units so a small count
        // still shows.
        const double w = std::max(2.0, barSpace * items.at(i).second / peak);
        svg += Fill(QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" fill=\"%3\">%4</text>"
                              "<rect x=\"%5\" y=\"%6\" width=\"%7\" height=\"16\" rx=\"3\" fill=\"%8\"/>"
                              "<text x=\"%9\" y=\"%2\" fill=\"%3\">%10</text>"), {S(kLabel - 8), S(N(y + 13)), S(kInk), S(Escape(label)), S(kLabel), S(N(y + 2)), S(N(w)), S(Escape(colour)), S(N(kLabel + w + 6)), S(items.at(i).second)});
    }
    return svg + QStringLiteral("</svg>");
}
