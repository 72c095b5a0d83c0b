#pragma once

#include "DemoPart.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <string>

/// The music overlay's part (Tunebar): as the scene is built the streamer sets the overlay up
/// through its own settings dialog (font size, bold, then "确定", which also sizes the item) and
/// puts it back at its place. From the part's creation on it follows the line the overlay shows,
/// read from the text the overlay keeps in its settings, so the summary lists the titles the stream
/// showed, in order and when.
class TunebarDemo : public DemoPart {
    Q_OBJECT
public:
    /// The overlay's font size in the demo (the dialog's default is 36).
    static constexpr int kFontSize = 40;
    /// How often the shown line is read, ms (the overlay changes it at most once a second).
    static constexpr int kSampleMs = 100;

    struct Shown {
        qint64 ms = 0; ///< since the part was created (the scene was built)
        QString text;
    };

    TunebarDemo(DemoStage& stage, SceneItem* item, QObject* parent = nullptr);

    void Start() override;
    void Finish() override;

    QString ReportKey() const override { return QStringLiteral("music"); }
    /// {"configured", "shown": [{"ms", "text"}...], "titles": [distinct lines, first shown first]}
    QJsonObject ReportJson() const override;
    QStringList ReportLines() const override;

    const QList<Shown>& Lines() const { return lines_; }
    /// Distinct lines shown, first appearance order.
    QStringList Titles() const;

private:
    /// Reads the line now; a changed line is recorded. Cheap: one string comparison.
    void Sample();
    /// Opens the overlay's dialog through the host, sets the look and confirms; once per run.
    void Configure();

    QElapsedTimer clock_;
    QTimer poll_;
    bool tried_ = false;
    bool configured_ = false;
    std::wstring last_; ///< as the settings hold it, so a check converts nothing
    QList<Shown> lines_;
};
