#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

/// The offer to open the show's report, shown in a host's window once a show ended: a line and an
/// "打开报告" button that opens the file in the streamer's browser (QDesktopServices) when pressed.
/// Never a dialog: the streamer may ignore it. Hidden until a report is there; sets its own colours.
class ReportOffer : public QFrame {
    Q_OBJECT
public:
    explicit ReportOffer(QWidget* parent = nullptr);

    /// Offers `path`.
    void Offer(const QString& path);
    /// Says the report could not be written (`error` in words).
    void Failed(const QString& error);
    QString Path() const { return path_; }

signals:
    /// The streamer asked to open the report (before it is handed to the desktop).
    void OpenRequested(const QString& path);

private:
    void HandleOpen();

    QLabel* text_;
    QPushButton* open_;
    QString path_;
};
