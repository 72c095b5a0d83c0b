// The wizard's widgets: fixed geometry on a 400 x 476 window, every control named as the wizard's
// logic and the host's tools look it up.
#include "PhonecastKeys.h"
#include "UI_MirrorSetting.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVariant>

namespace {

/// The wizard's own rules, on top of the settings dialogs' frame.
const char kStyle[] = R"(
QPushButton { min-height: 30px; border-radius: 4px; background: #3C96FF; color: #FFFFFF; font-size: 14px; }
QPushButton:hover { background: #5AA8FF; }
QRadioButton[tab="true"] { font-size: 14px; color: #666666; padding-bottom: 4px; }
QRadioButton[tab="true"]::indicator { width: 0px; height: 0px; }
QRadioButton[tab="true"]:checked { color: #3C96FF; border-bottom: 2px solid #3C96FF; }
QWidget[qr_back="true"] { background: #FFFFFF; border: 1px solid #E2E6EB; }
QLabel { color: #333333; font-size: 13px; }
)";

// Every label in the layout is made here. It gets its object name, fixed geometry and alignment,
// and word wrap is always on, so longer text breaks into more lines inside the same fixed height.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(align);
    label->setWordWrap(true);
    return label;
}

/// A rich-text link label; the wizard opens the link itself (statistics first).
QLabel* MakeLink(QWidget* parent, const QString& name, const QString& html, const QRect& geometry,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    QLabel* label = MakeLabel(parent, name, html, geometry, align);
    label->setTextFormat(Qt::RichText);
    // With external opening off, a click only emits the label's linkActivated signal, which leaves
    // the wizard to decide what the link does.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text, const QRect& geometry)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The "tab" property is what the stylesheet's QRadioButton[tab="true"] rules match. Those rules
// shrink the indicator to zero so only the text shows, and they underline the checked tab in blue.
QRadioButton* MakeTab(QWidget* parent, const QString& name, const QString& text, const QRect& geometry)
{
    auto* tab = new QRadioButton(text, parent);
    tab->setObjectName(name);
    tab->setProperty("tab", true);
    tab->setGeometry(geometry);
    return tab;
}

// The URL is fully encoded and then HTML-escaped before it goes into the double-quoted href, so a
// quote or ampersand cannot end the attribute. The link text is inserted as is, which is why
// callers pass already-escaped text such as &gt;.
QString Anchor(const QUrl& url, const QString& text)
{
    return QStringLiteral("<a href=\"%1\" style=\"color:#3C96FF; text-decoration:none;\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text);
}

/// The QR label on its white back (the back's margin is the code's quiet zone).
QLabel* MakeQrLabel(QWidget* parent, const QString& name)
{
    // The white back is 200 x 200 at x = 100, centred on the 400-wide page. The label inside is
    // inset 16 on every side (16 + 168 + 16 = 200). Only the label is returned; the back stays
    // reachable as a child of parent under name + "_back".
    auto* back = new QWidget(parent);
    back->setObjectName(name + QStringLiteral("_back"));
    back->setProperty("qr_back", true);
    back->setAttribute(Qt::WA_StyledBackground, true);
    back->setGeometry(100, 0, 200, 200);
    auto* label = new QLabel(back);
    label->setObjectName(name);
    label->setGeometry(16, 16, 168, 168);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

QString UI_MirrorSetting::StyleSheet()
{
    return QString::fromLatin1(kStyle);
}

void UI_MirrorSetting::BuildLayout()
{
    QWidget* body = BodyWidget(); // 400 x 436 under the title bar
    // All four panels get the body's full 400 x 436 rectangle and overlap completely, so only
    // their visibility decides which one the user sees.
    panel_1_ = BuildPanel1(body);
    panel_android_ = BuildAndroidPanel(body);
    panel_ios_ = BuildIosPanel(body);
    panel_2_ = BuildPanel2(body);
}

QWidget* UI_MirrorSetting::BuildPanel1(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("panel_1"));
    panel->setGeometry(0, 0, 400, 436);
    MakeLabel(panel, QStringLiteral("panel_1_title_label"), QStringLiteral("请选择手机类型"), QRect(0, 24, 400, 30),
        Qt::AlignCenter);

    // Each choice is an icon-only 150 x 130 radio button with its caption below it. The caption
    // starts 10 px further left and is 20 px wider, so both share a centre at x + 75: 115 for the
    // first choice and 295 for the second.
    auto makeChoice = [panel](const QString& name, const QString& picture, int x, const QString& caption) {
        auto* radio = new QRadioButton(panel);
        radio->setObjectName(name);
        radio->setIcon(QPixmap(picture));
        radio->setIconSize(QSize(120, 120));
        radio->setGeometry(x, 80, 150, 130);
        MakeLabel(panel, name + QStringLiteral("_label"), caption, QRect(x - 10, 215, 170, 40), Qt::AlignCenter);
        return radio;
    };
    android_radio_ = makeChoice(QStringLiteral("android_radio"), QStringLiteral(":/res/android.png"), 40,
        QStringLiteral("仅支持5.0及以上的安卓系统"));
    apple_radio_ = makeChoice(QStringLiteral("apple_radio"), QStringLiteral(":/res/apple.png"), 220,
        QStringLiteral("仅支持9.0及以上iOS系统"));
    // QButtonGroup is exclusive by default, so at most one of the two phone types is checked at a
    // time.
    auto* group = new QButtonGroup(panel);
    group->addButton(android_radio_);
    group->addButton(apple_radio_);

    MakeButton(panel, QStringLiteral("panel_1_next_btn"), QStringLiteral("下一步"), QRect(140, 300, 120, 36));
    MakeLink(panel, QStringLiteral("panel_1_open_help_label"),
        Anchor(WebLink(PhonecastKeys::kHelpPath), QStringLiteral("《Velmar-手机直播教程》")), QRect(0, 370, 400, 24),
        Qt::AlignCenter);
    return panel;
}

QWidget* UI_MirrorSetting::BuildPhonePanel(QWidget* parent, const QString& platform, const QString& tab2Text,
    const char* downloadPath, QWidget* secondPage, PhonePanel panel)
{
    // Every object name under this panel starts with panel_android or panel_ios, except the QR
    // label. That label's name is built from platform alone, for example android_qrshow_label.
    const QString prefix = QStringLiteral("panel_") + platform;
    auto* widget = new QWidget(parent);
    widget->setObjectName(prefix);
    widget->setGeometry(0, 0, 400, 436);
    *panel.tab1 = MakeTab(widget, prefix + QStringLiteral("_tab1_radio"), QStringLiteral("工具APP扫码"),
        QRect(60, 12, 120, 32));
    *panel.tab2 = MakeTab(widget, prefix + QStringLiteral("_tab2_radio"), tab2Text, QRect(220, 12, 120, 32));

    *panel.stack = new QStackedWidget(widget);
    (*panel.stack)->setObjectName(prefix + QStringLiteral("_stack"));
    (*panel.stack)->setGeometry(0, 56, 400, 310);
    // The scan page is created without a parent. addWidget below reparents it and secondPage to
    // the stack, which makes the scan page index 0 and the second tab index 1.
    auto* scan = new QWidget;
    scan->setObjectName(prefix + QStringLiteral("_tab1"));
    *panel.qr = MakeQrLabel(scan, platform + QStringLiteral("_qrshow_label"));
    MakeLabel(scan, prefix + QStringLiteral("_hint_label"),
        QStringLiteral("提示：全程保持电脑与手机同局域网下，使用APPVelmar主播工具扫描上方二维码进行连接。"),
        QRect(30, 210, 340, 48));
    MakeLink(scan, prefix + QStringLiteral("_download_app_label"),
        Anchor(WebLink(downloadPath), QStringLiteral("下载APPVelmar主播工具&gt;")), QRect(30, 262, 340, 24));
    // The caller's page is renamed here, replacing any name it had, so it always reads prefix +
    // _tab2.
    secondPage->setObjectName(prefix + QStringLiteral("_tab2"));
    (*panel.stack)->addWidget(scan);
    (*panel.stack)->addWidget(secondPage);

    // The stack ends at y = 366 (56 + 310), so the two buttons at y = 380 sit below it and stay
    // visible whichever tab is shown.
    MakeButton(widget, prefix + QStringLiteral("_before_btn"), QStringLiteral("上一步"), QRect(60, 380, 120, 36));
    MakeButton(widget, prefix + QStringLiteral("_next_btn"), QStringLiteral("下一步"), QRect(220, 380, 120, 36));
    return widget;
}

QWidget* UI_MirrorSetting::BuildAndroidPanel(QWidget* parent)
{
    auto* others = new QWidget;
    MakeLabel(others, QStringLiteral("panel_android_others_label"),
        QStringLiteral("网络上有关于第三方投屏的方法，此处只介绍三种。"), QRect(30, 20, 340, 40));
    MakeLabel(others, QStringLiteral("panel_android_methods_label"),
        QStringLiteral("1. Total control\n2. 360演示功能\n3. 安卓模拟器，如夜神"), QRect(30, 70, 340, 90),
        Qt::AlignLeft | Qt::AlignTop);
    MakeLink(others, QStringLiteral("panel_android_open_help_label"),
        Anchor(WebLink(PhonecastKeys::kHelpPath), QStringLiteral("《Velmar-手机直播教程》")), QRect(30, 170, 340, 24));
    // The brace list fills PhonePanel with the addresses of the Android members, so
    // BuildPhonePanel stores the tabs, stack and QR label it creates straight into them.
    return BuildPhonePanel(parent, QStringLiteral("android"), QStringLiteral("第三方投屏"),
        PhonecastKeys::kAndroidDownloadPath, others, {&android_tab1_, &android_tab2_, &android_stack_, &android_qr_});
}

QWidget* UI_MirrorSetting::BuildAirPlayStep(QWidget* parent, int step)
{
    // step runs from 1 to 3. For step 2 it names the page panel_ios_airplay_2, picks the picture
    // :/res/ios_2.png and, as step - 1, selects the second text in kSteps.
    const QString name = QStringLiteral("panel_ios_airplay_%1").arg(step);
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    widget->setGeometry(0, 0, 400, 310);
    auto* picture = new QLabel(widget);
    picture->setObjectName(name + QStringLiteral("_picture"));
    picture->setPixmap(QPixmap(QStringLiteral(":/res/ios_%1.png").arg(step)));
    picture->setGeometry(50, 10, 300, 150);
    static const char* const kSteps[] = {
        "第一步：在电脑上启动AirPlay接收程序，",
        "第二步：iPhone从屏幕底部上滑，点按“屏幕镜像”，",
        "第三步：选择本电脑即可开始投屏，",
    };
    // The link target is never used: every step's link opens the local AirPlay receiver.
    MakeLink(widget, name + QStringLiteral("_link"),
        QString::fromUtf8(kSteps[step - 1]) + Anchor(QUrl(QStringLiteral("airplay:")), QStringLiteral("打开Airplay&gt;")),
        QRect(30, 170, 340, 48));
    // Only pages with a neighbour get an arrow: step 1 has just the forward one, step 3 just the
    // back one, and step 2 has both.
    if (step > 1)
        MakeButton(widget, name + QStringLiteral("_front"), QStringLiteral("‹"), QRect(10, 70, 30, 30));
    if (step < 3)
        MakeButton(widget, name + QStringLiteral("_next"), QStringLiteral("›"), QRect(360, 70, 30, 30));
    return widget;
}

QWidget* UI_MirrorSetting::BuildIosPanel(QWidget* parent)
{
    auto* airplay = new QWidget;
    // The steps are stored in order, with airplay_steps_[0] being step 1, and all three overlap
    // inside the shared airplay container.
    for (int step = 1; step <= 3; ++step)
        airplay_steps_[step - 1] = BuildAirPlayStep(airplay, step);
    return BuildPhonePanel(parent, QStringLiteral("ios"), QStringLiteral("AirPlay连接"), PhonecastKeys::kIosDownloadPath,
        airplay, {&ios_tab1_, &ios_tab2_, &ios_stack_, &ios_qr_});
}

QWidget* UI_MirrorSetting::BuildPanel2(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("panel_2"));
    panel->setGeometry(0, 0, 400, 436);
    MakeLabel(panel, QStringLiteral("panel_2_label"), QStringLiteral("投屏连接成功请正常开播吧"), QRect(0, 140, 400, 40),
        Qt::AlignCenter);
    MakeButton(panel, QStringLiteral("panel_2_stop_btn"), QStringLiteral("停止投屏"), QRect(140, 220, 120, 40));
    return panel;
}
