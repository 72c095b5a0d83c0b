#pragma once

#include "PluginSettingDialog.h"

#include <QString>
#include <QTimer>
#include <QUrl>

class MirrorFeed;
class QLabel;
class QRadioButton;
class QStackedWidget;
class QWidget;

/// The phone-mirroring wizard (object name "win_mobilescreen_setting", 400 x 476, title "手机直播").
/// Pages, kept in the dynamic property "page":
///   0 "panel_1": choose the phone type;
///   1 / 2 "panel_android", tab "工具APP扫码" (QR code) / "第三方投屏";
///   3 / 4 "panel_ios", tab "工具APP扫码" (QR code) / "AirPlay连接" (three steps);
///   5 "panel_2": a phone is casting, with the stop button.
/// Finishes with 0 once a phone connected (or Next saw one casting) and with 1 when closed or when
/// the receiver's thread ended.
class UI_MirrorSetting : public PluginSettingDialog {
    Q_OBJECT
public:
    /// `element` is the source's configuration element; `creating` is cleared once a phone connects.
    /// `feed` is the receiver (HandlerFeed() when null) and outlives the dialog.
    UI_MirrorSetting(XElement* element, bool creating, MirrorFeed* feed = nullptr, QWidget* parent = nullptr);
    ~UI_MirrorSetting() override;

    int Page() const;
    /// Shows page `page` (0 to 5); nothing happens when it is already the current one.
    void ShowPage(int page);
    bool Creating() const { return creating_; }
    /// "Android", "iOS", or empty before a QR page was shown with the receiver listening.
    QString PhoneType() const { return phone_type_; }
    bool Waiting() const { return waiting_; }
    /// The next check of the receiver for a connected phone is scheduled (every second while
    /// Waiting on a QR page with the receiver listening); only such a check finishes the wizard.
    bool ConnectionCheckPending() const { return connect_timer_.isActive(); }

    /// A page of the platform's web site: the kit's web-site address ("api/base_url") with `path`.
    static QUrl WebLink(const char* path);

private:
    /// The wizard's rules on top of the frame's: blue buttons, tab-like radio buttons, the QR back.
    static QString StyleSheet();
    void BuildLayout();
    QWidget* BuildPanel1(QWidget* parent);
    /// Where BuildPhonePanel puts the widgets the wizard drives.
    struct PhonePanel {
        QRadioButton** tab1;
        QRadioButton** tab2;
        QStackedWidget** stack;
        QLabel** qr;
    };
    /// The frame both phone panels share ("panel_<platform>"): two tabs, the scan page with the QR
    /// code, hint and download link, the caller's second page, and the back and next buttons.
    QWidget* BuildPhonePanel(QWidget* parent, const QString& platform, const QString& tab2Text,
                             const char* downloadPath, QWidget* secondPage, PhonePanel panel);
    QWidget* BuildAndroidPanel(QWidget* parent);
    QWidget* BuildIosPanel(QWidget* parent);
    QWidget* BuildPanel2(QWidget* parent);
    QWidget* BuildAirPlayStep(QWidget* parent, int step);
    void ConnectControls();

    /// Pages 1 and 3: the receiver's address as a QR code in the page's label.
    void ShowQrCode(int page);
    void StartWaiting();
    void StopWaiting();
    /// One check of Waiting for the connection.
    void CheckConnection();
    /// Next on the Android (false) or iOS (true) panel.
    void HandleNext(bool ios);
    void ShowAirPlayStep(int step);
    /// Adds usage event `n` when the statistics flag allows the dialog's events.
    static void AddStatistic(int n);
    static void OpenLink(const QUrl& url);

    bool creating_;
    MirrorFeed* feed_;
    QString phone_type_;
    QTimer connect_timer_;
    bool waiting_ = false;
    int qr_retries_left_ = 0;

    QWidget* panel_1_ = nullptr;
    QWidget* panel_android_ = nullptr;
    QWidget* panel_ios_ = nullptr;
    QWidget* panel_2_ = nullptr;
    QRadioButton* android_radio_ = nullptr;
    QRadioButton* apple_radio_ = nullptr;
    QRadioButton* android_tab1_ = nullptr;
    QRadioButton* android_tab2_ = nullptr;
    QRadioButton* ios_tab1_ = nullptr;
    QRadioButton* ios_tab2_ = nullptr;
    QStackedWidget* android_stack_ = nullptr;
    QStackedWidget* ios_stack_ = nullptr;
    QLabel* android_qr_ = nullptr;
    QLabel* ios_qr_ = nullptr;
    QWidget* airplay_steps_[3] = {nullptr, nullptr, nullptr};
};
