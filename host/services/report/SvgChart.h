#pragma once

#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

/// Small SVG charts for the show's report, written as text to sit inline in one HTML file: a line
/// chart over time with marks, columns, and horizontal bars with labels. Every text that goes in
/// (labels, names from the chat, mark titles) is escaped here. Sizes in CSS pixels; the charts
/// scale with the page (viewBox).
class SvgChart {
public:
    struct Series {
        QString label;
        QString colour;        ///< "#rrggbb"
        QVector<QPointF> points; ///< x on the chart's x scale, y >= 0; a y below 0 breaks the line
        bool bars = false;     ///< drawn as thin columns instead of a line
        double top = 0;        ///< the top of this series' scale; 0: from the first series
    };
    struct Mark {
        double x = 0;
        QString colour;
        QString title; ///< shown on hover
        bool dashed = false;
    };

    /// Lines (and bars) over x in [xFrom, xTo]. The y scale (left labels, `unit`) is the first
    /// series'; `xLabel` writes the x ticks.
    static QString Lines(int width, int height, double xFrom, double xTo, const QVector<Series>& series,
                         const QVector<Mark>& marks, const std::function<QString(double)>& xLabel, const QString& unit);
    /// One column per value, labelled below every few columns.
    static QString Columns(int width, int height, const QVector<double>& values, const QStringList& labels,
                           const QString& colour, const QString& unit);
    /// One bar per item, its label on the left and its value on the right; "无" when empty.
    static QString Bars(int width, const QList<QPair<QString, int>>& items, const QString& colour);

    /// Text fit for HTML and SVG (&, <, >, quotes).
    static QString Escape(const QString& text);
    /// A scale top above `value`: 1, 2, 4 or 8 times a power of ten, at least `floor`.
    static double NiceTop(double value, double floor);
};
