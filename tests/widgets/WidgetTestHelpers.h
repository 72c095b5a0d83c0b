#pragma once
// Helpers shared by the widget tests: real mouse input through the window (so grabs, propagation and
// event filters behave as on screen) and answering modal dialogs without a human (VelmarTest::WindowAnswerer).

#include "SignalWaits.h"

#include <QApplication>
#include <QCoreApplication>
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

/// Runs action once on the modal widget named object_name (any modal widget when empty) as soon as
/// it is shown. The returned flag says whether it ran. If no such box shows up within timeout_ms,
/// any modal widget still up is closed so that the test cannot hang.
inline std::shared_ptr<bool> answerModal(const QString& object_name, std::function<void(QWidget*)> action,
                                         int timeout_ms = 5000)
{
    auto done = std::make_shared<bool>(false);
    auto* answerer = new VelmarTest::WindowAnswerer(object_name, [done, action](QWidget* modal) {
        *done = true;
        action(modal);
    }, timeout_ms);
    answerer->DeleteWhenDone();
    return done;
}

} // namespace wt
