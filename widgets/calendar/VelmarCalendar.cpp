/*
 * A date field built from a read-only line edit and a button, either of which opens a separate
 * popup calendar. Picks from the popup arrive in HandleSelect, which stores the date, reformats
 * the text and emits DateChange then TextChange. SetDate goes through the same path.
 * SetDateFormate only re-renders the text and emits TextChange.
 */
#include "VelmarCalendar.h"

#include "VelmarCalendarWidget.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

VelmarCalendar::VelmarCalendar(QWidget* parent)
    : QWidget(parent)
    , m_date(QDate::currentDate())
    , m_format(QStringLiteral("yyyy年M月d日"))
{
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("velmar_calendar"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_dateEdit = new QLineEdit(this);
    m_dateEdit->setObjectName(QStringLiteral("date_edit"));
    m_dateEdit->setReadOnly(true);
    m_dateEdit->installEventFilter(this);
    m_popBtn = new QPushButton(this);
    m_popBtn->setObjectName(QStringLiteral("pop_btn"));
    m_popBtn->setStyleSheet(QStringLiteral(
        "QPushButton#pop_btn{background:#373957;min-width:36px;max-width:36px;min-height:40px;"
        "border-radius:2px;image:url(:/res/calendar_icon.png);}"
        "QPushButton#pop_btn:hover{background:#5D6093;}"));
    layout->addWidget(m_dateEdit, 1);
    layout->addWidget(m_popBtn);

    // The popup has no parent, so it is its own top-level window and the destructor must delete it
    // explicitly.
    m_popup = new VelmarCalendarWidget(nullptr);
    connect(m_popBtn, &QPushButton::clicked, this, &VelmarCalendar::ShowPopup);
    connect(m_popup, &VelmarCalendarWidget::SelectDateTimeChange, this, &VelmarCalendar::HandleSelect);

    // The initial text is set without emitting any signal.
    m_dateEdit->setText(m_date.toString(m_format));
}

VelmarCalendar::~VelmarCalendar()
{
    delete m_popup;
}

QDate VelmarCalendar::Date() const
{
    return m_date;
}

QString VelmarCalendar::Text() const
{
    return m_dateEdit->text();
}

QLineEdit* VelmarCalendar::GetDateEdit() const
{
    return m_dateEdit;
}

QPushButton* VelmarCalendar::GetPopBtn() const
{
    return m_popBtn;
}

VelmarCalendarWidget* VelmarCalendar::GetPopWidget() const
{
    return m_popup;
}

void VelmarCalendar::SetDate(QDate date)
{
    // An unchanged date emits nothing. A new date is set at midnight and follows HandleSelect's
    // path.
    if (date == m_date)
        return;
    HandleSelect(QDateTime(date, QTime(0, 0)));
}

void VelmarCalendar::SetDateFormate(QString format)
{
    if (format == m_format)
        return;
    m_format = format;
    m_dateEdit->setText(m_date.toString(m_format));
    emit TextChange(m_dateEdit->text());
}

void VelmarCalendar::ShowPopup()
{
    // The popup opens just below the edit, placed in screen coordinates, and shows the current
    // date.
    m_popup->ShowDate(m_dateEdit->mapToGlobal(m_dateEdit->rect().bottomLeft()), m_date);
}

void VelmarCalendar::HandleSelect(const QDateTime& dt)
{
    // Only the date part is kept. Both signals are emitted even when a pick from the popup equals
    // the current date.
    m_date = dt.date();
    m_dateEdit->setText(m_date.toString(m_format));
    emit DateChange(m_date);
    emit TextChange(m_dateEdit->text());
}

bool VelmarCalendar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dateEdit && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        ShowPopup();
    // The release still reaches the edit, because the base filter does not consume it.
    return QWidget::eventFilter(watched, event);
}
