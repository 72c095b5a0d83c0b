#pragma once
// Helpers shared by the widget tests: real mouse input through the window (so grabs, propagation and
// event filters behave as on screen) and answering modal dialogs without a human.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

namespace wt {

// Window geometry reaches QWindow through queued window-system events; deliver them before
// translating a global point into the window.
inline QPoint toWindow(QWidget* top, QPoint global)
{
    QCoreApplication::processEvents();
    return top->windowHandle()->mapFromGlobal(global);
}

inline void press(QWidget* top, QPoint global, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(top->windowHandle(), button, Qt::NoModifier, toWindow(top, global));
}

inline void move(QWidget* top, QPoint global)
{
    QTest::mouseMove(top->windowHandle(), toWindow(top, global));
}

inline void release(QWidget* top, QPoint global, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseRelease(top->windowHandle(), button, Qt::NoModifier, toWindow(top, global));
}

inline void drag(QWidget* top, QPoint from, QPoint to)
{
    press(top, from);
    move(top, from + (to - from) / 2);
    move(top, to);
    release(top, to);
}

/// Waits (polling every 10 ms, at most timeout_ms) for a modal widget named object_name and runs
/// action on it once. The returned flag says whether it ran. If no such box shows up in time, any
/// modal widget still up is rejected so that the test cannot hang.
inline std::shared_ptr<bool> answerModal(const QString& object_name, std::function<void(QWidget*)> action,
                                         int timeout_ms = 5000)
{
    auto done = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && (object_name.isEmpty() || modal->objectName() == object_name)) {
            timer->stop();
            timer->deleteLater();
            *done = true;
            action(modal);
        } else if (clock->elapsed() > timeout_ms) {
            timer->stop();
            timer->deleteLater();
            if (modal)
                modal->close();
        }
    });
    timer->start();
    return done;
}

} // namespace wt
