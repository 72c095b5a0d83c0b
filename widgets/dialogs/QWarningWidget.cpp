/*
 * Shows short-lived warning toasts. showText() rejects calls off the GUI thread and texts already
 * on screen, builds one widget per call, places it at the given or screen centre stacked against
 * the live ones, registers it in g_live and defers work() by one timer shot. work() shows it fully
 * transparent and starts the clock and the 50 ms timer; updateAnimated() then sets the opacity
 * from opacityAt() until that turns negative, and the warning hides, emits endWork(), schedules
 * its deletion and leaves the list. g_live, under g_listMutex, is the state all instances share,
 * read for duplicates and stacking.
 */
#include "QWarningWidget.h"

#include "VelmarWidgetsLog_p.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {
constexpr int kLineLength = 200;     // characters per line before a break is inserted
constexpr int kStackGap = 20;        // pixels between stacked warnings
constexpr int kAnimationStep = 50;   // ms between opacity updates

// The live warnings, guarded by their mutex.
QMutex g_listMutex;
// Holds each warning from its creation in showText() until its fade-out ends or it is destroyed;
// both the duplicate check and the stacking read it.
QList<QWarningWidget*> g_live;
} // namespace

// Default (0, 0), which showText() treats as the centre of the active window's screen until the
// owner sets it.
QPoint QWarningWidget::currentCenter;

QWarningWidget::QWarningWidget()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowTransparentForInput)
{
    setObjectName(QStringLiteral("Form_background_warning"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* all = new QWidget(this);
    all->setObjectName(QStringLiteral("widget_all"));
    // Its own colours: a warning shows over any host (OBS Studio's theme, a program without a style
    // sheet), and an unpainted translucent window is black or invisible.
    all->setAttribute(Qt::WA_StyledBackground, true);
    all->setStyleSheet(QStringLiteral("QWidget#widget_all{border-radius:5px;background:#2B2D47;}"
                                      "QLabel{background:transparent;color:#FFFFFF;}"));
    outer->addWidget(all);

    auto* row = new QHBoxLayout(all);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    m_icon = new QLabel(all);
    m_icon->setObjectName(QStringLiteral("label_icon"));
    m_icon->setFixedSize(16, 16);
    m_icon->setPixmap(QPixmap(QStringLiteral(":/res/warning_info.png")));
    m_icon->setStyleSheet(QStringLiteral("QLabel{background:transparent;}"));
    m_label = new QLabel(all);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setStyleSheet(QStringLiteral("QLabel{background:transparent;color:#FFFFFF;}"));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1);

    // Parented to the warning, so it goes with it; each tick runs updateAnimated().
    m_animTimer = new QTimer(this);
    m_animTimer->setInterval(kAnimationStep);
    connect(m_animTimer, &QTimer::timeout, this, &QWarningWidget::updateAnimated);
}

QWarningWidget::~QWarningWidget()
{
    removeFromList();
}

void QWarningWidget::removeFromList()
{
    QMutexLocker lock(&g_listMutex);
    g_live.removeAll(this);
}

QString QWarningWidget::text() const
{
    return m_text;
}

QPoint QWarningWidget::screenCenter()
{
    QScreen* screen = nullptr;
    if (QWidget* active = QApplication::activeWindow())
        screen = QGuiApplication::screenAt(active->frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // A null point when Qt reports no screen at all.
    return screen ? screen->geometry().center() : QPoint();
}

QString QWarningWidget::breakLongLines(const QString& text)
{
    QString out;
    // Room for one extra break per kLineLength characters.
    out.reserve(text.size() + text.size() / kLineLength);
    int run = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        out.append(c);
        run = (c == QLatin1Char('\n')) ? 0 : run + 1;
        // No break at the very end or right before an existing one: it would only add an empty line.
        if (run == kLineLength && i + 1 < text.size() && text.at(i + 1) != QLatin1Char('\n')) {
            out.append(QLatin1Char('\n'));
            run = 0;
        }
    }
    return out;
}

qreal QWarningWidget::opacityAt(qint64 t, int fade_in_ms, int hold_ms, int fade_out_ms)
{
    // Example with fade-in 300, hold 2000 and fade-out 500: t 150 gives 0.5, t 1000 gives 1.0, t
    // 2550 gives (2800 - 2550) / 500 = 0.5, and t 2900 gives -1. A zero fade-in or fade-out jumps
    // straight to 1 or 0.
    if (t <= fade_in_ms)
        return fade_in_ms > 0 ? qreal(t) / fade_in_ms : 1.0;
    if (t - fade_in_ms <= hold_ms)
        return 1.0;
    if (t - fade_in_ms - hold_ms <= fade_out_ms)
        return fade_out_ms > 0 ? qreal(fade_in_ms + hold_ms + fade_out_ms - t) / fade_out_ms : 0.0;
    return -1.0;
}

void QWarningWidget::showText(QString text, int hold_ms, QPoint center, int fade_in_ms, int fade_out_ms)
{
    if (text.isEmpty())
        return;
    // Widgets can only be made on the GUI thread; without an application object there is none.
    if (!qApp || QThread::currentThread() != qApp->thread()) {
        qCDebug(lcVelmarWidgets) << "illegal gui thread";
        return;
    }
    {
        QMutexLocker lock(&g_listMutex);
        for (QWarningWidget* w : qAsConst(g_live)) {
            if (w->m_text == text) {
                qCDebug(lcVelmarWidgets).noquote() << "QWarningWidget::showText duplicated " + text;
                return;
            }
        }
    }
    qCDebug(lcVelmarWidgets).noquote() << "QWarningWidget showText " + text;

    if (center == QPoint(0, 0))
        center = screenCenter();

    const QString shown = breakLongLines(text);
    auto* w = new QWarningWidget;
    w->m_text = text;
    // Measured on the text with its breaks, so this is the width of the longest line plus 20.
    const int textWidth = w->m_label->fontMetrics().size(0, shown).width() + 20;
    w->m_label->setMinimumWidth(textWidth <= 150 ? textWidth : 170);
    w->m_label->setText(shown);
    w->resize(w->m_label->sizeHint() + QSize(60, 40));

    {
        QMutexLocker lock(&g_listMutex);
        // Sentinels, replaced by the first live warning. Example: centre y 500 and live warnings
        // spanning 480 to 520 are 20 away on both sides, which is not less, so the new one goes
        // below with its top at 540.
        int top = 10000;
        int bottom = -10000;
        for (QWarningWidget* other : qAsConst(g_live)) {
            top = std::min(top, other->geometry().top());
            bottom = std::max(bottom, other->geometry().bottom());
        }
        QRect r(QPoint(0, 0), w->size());
        r.moveCenter(center);
        if (!g_live.isEmpty()) {
            if (std::abs(top - center.y()) < std::abs(bottom - center.y()))
                r.moveBottom(top - kStackGap);
            else
                r.moveTop(bottom + kStackGap);
        }
        w->move(r.topLeft());
        w->m_fadeIn = fade_in_ms;
        w->m_hold = hold_ms;
        w->m_fadeOut = fade_out_ms;
        g_live.append(w);
    }
    // Showing waits for the event loop; with w as the context, the call is dropped if w is deleted
    // first.
    QTimer::singleShot(1, w, &QWarningWidget::work);
}

void QWarningWidget::work()
{
    setWindowOpacity(0.0);
    show();
    // Started only after show(), so the fade is timed from the moment the warning appears.
    m_clock.start();
    m_animTimer->start();
}

void QWarningWidget::updateAnimated()
{
    const qreal opacity = opacityAt(m_clock.elapsed(), m_fadeIn, m_hold, m_fadeOut);
    if (opacity >= 0) {
        setWindowOpacity(opacity);
        return;
    }
    hide();
    m_animTimer->stop();
    emit endWork();
    deleteLater();
    // Removed now rather than in the destructor, so the same text can be shown again and new
    // warnings stop stacking against this one while deletion waits for the event loop.
    removeFromList();
}
