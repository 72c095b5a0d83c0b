#pragma once

#include "DemoPart.h"

#include <QTimer>

/// The gift-thanks part (Thankery): once the room is live the streamer confirms the overlay's
/// settings dialog (three lines at the demo's font size), which gives the item its measured size,
/// and puts it back at its place; from then on the overlay thanks the audience's gifts by itself.
/// A snapshot is taken the first time three thank-you lines are on screen. The summary reports how
/// many thank-you lines the overlay made and what it showed last.
class ThankeryDemo : public DemoPart {
    Q_OBJECT
public:
    static constexpr int kLines = 3;
    static constexpr int kFontSize = 30;

    ThankeryDemo(DemoStage& stage, SceneItem* item, QObject* parent = nullptr);

    void Start() override;
    void Finish() override;

    QString ReportKey() const override { return QStringLiteral("thanks"); }
    QJsonObject ReportJson() const override;
    QStringList ReportLines() const override;

private:
    /// The overlay's own count of thank-you lines and its text, read from its QObject part.
    void Read();

    QTimer poll_;
    bool configured_ = false;
    bool fullSnapshot_ = false;
    int shown_ = 0;
    QString text_;
};
