/*
 * Builds the demo's window, with the canvas on the left taking all spare width and a 380-pixel
 * column on the right. The column holds the chat panel and then any widgets added with
 * AddBelowChat. Closing the window is accepted and reported through the Closed signal.
 */
#include "DemoWindow.h"

#include "CanvasView.h"
#include "DemoChatPanel.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QScreen>

DemoWindow::DemoWindow(const QString& title, QWidget* parent)
    : QWidget(parent)
    , canvas_(new CanvasView(this))
    , chat_(new DemoChatPanel(this))
{
    setObjectName(QStringLiteral("velmar_demo_window"));
    setWindowTitle(title);
    canvas_->setMinimumSize(640, 360);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A stretch of 1 gives the canvas all width the fixed side column leaves free.
    layout->addWidget(canvas_, 1);
    side_ = new QVBoxLayout;
    side_->setContentsMargins(0, 0, 0, 0);
    side_->setSpacing(0);
    side_->addWidget(chat_, 1);
    layout->addLayout(side_);
    chat_->setFixedWidth(380);
    // The canvas at its own size when the screen has room for it, else as large as fits.
    QSize wanted(1280 + 380, 720);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableSize() * 0.95);
    resize(wanted);
}

void DemoWindow::AddBelowChat(QWidget* widget)
{
    widget->setParent(this);
    // The width matches the chat panel so the side column stays one width.
    widget->setFixedWidth(380);
    side_->addWidget(widget);
}

void DemoWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Closed is emitted after the event is accepted, so listeners learn of a close that will
    // happen.
    emit Closed();
}
