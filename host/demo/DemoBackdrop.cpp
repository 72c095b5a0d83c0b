#include "DemoBackdrop.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

const wchar_t DemoBackdrop::kClassName[] = L"DemoBackdrop";

namespace {

ImageSource* OBS_STDCALL CreateBackdrop(XElement*)
{
    return new DemoBackdrop;
}

bool OBS_STDCALL ConfigureBackdrop(XElement*, bool)
{
    return false; // nothing to set
}

} // namespace

void DemoBackdrop::Register()
{
    if (!API->GetImageSourceClass(kClassName))
        API->RegisterImageSourceClass(kClassName, L"演示背景", CreateBackdrop, ConfigureBackdrop);
}

DemoBackdrop::DemoBackdrop()
    : title_(QStringLiteral("Velmar 演示直播间"))
{
    viewers_.SetFont(L"微软雅黑");
    viewers_.SetFontSize(22);
    viewers_.SetColor(0xFFE8E8F0);
    Paint();
}

DemoBackdrop::~DemoBackdrop() = default;

QString DemoBackdrop::BadgeText(Show show)
{
    switch (show) {
    case Show::Preparing:
        return QStringLiteral("准备中");
    case Show::Live:
        return QStringLiteral("● LIVE");
    case Show::Reconnecting:
        return QStringLiteral("重连中");
    case Show::Ended:
        return QStringLiteral("已下播");
    }
    return QString();
}

void DemoBackdrop::SetShow(Show show)
{
    if (show == show_)
        return;
    show_ = show;
    Paint();
}

Vect2 DemoBackdrop::GetSize() const
{
    return GS ? GS->GetCanvasSize() : Vect2();
}

void DemoBackdrop::Paint()
{
    if (!GS)
        return;
    const Vect2 canvas = GS->GetCanvasSize();
    const int w = int(canvas.x), h = int(canvas.y);
    const qreal k = qreal(h) / 720.0; // laid out for 720 lines
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0.0, QColor(0x1b, 0x1f, 0x3b));
    sky.setColorAt(0.55, QColor(0x2a, 0x1f, 0x4f));
    sky.setColorAt(1.0, QColor(0x0f, 0x3b, 0x52));
    painter.fillRect(image.rect(), sky);
    // Soft rings, the "scene" of the stream.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        painter.setBrush(QColor(255, 255, 255, 10 + 4 * i));
        const qreal r = (320 - 50 * i) * k;
        painter.drawEllipse(QPointF(w * 0.36, h * 0.55), r, r);
    }
    // The LIVE badge and the room's title at the top left, the kit's name at the top right: the
    // bottom of the canvas is the overlays' (thanks, song).
    painted_.clear();
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(int(18 * k));
    font.setBold(true);
    painter.setFont(font);
    // The badge keeps its place whatever it says, so the overlays' layout never depends on it.
    const QRectF badge(32 * k, 28 * k, 78 * k, 32 * k);
    QColor fill(0x5a, 0x5f, 0x78); // not on air: a quiet grey-blue
    if (show_ == Show::Live)
        fill = QColor(0xe5, 0x39, 0x35);
    else if (show_ == Show::Reconnecting)
        fill = QColor(0xc7, 0x7c, 0x12);
    painter.setBrush(fill);
    painter.drawRoundedRect(badge, 6 * k, 6 * k);
    painted_ << TextRect{QStringLiteral("badge"), badge.toAlignedRect()};
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, BadgeText(show_));
    font.setPixelSize(int(26 * k));
    painter.setFont(font);
    // A long title is cut short before the top centre, where the phone's picture goes.
    const qreal titleWidth = w * 0.5 - 126 * k - 160 * k;
    const QString title = QFontMetricsF(font).elidedText(title_, Qt::ElideRight, titleWidth);
    QRectF ink;
    painter.drawText(QRectF(126 * k, 24 * k, titleWidth, 40 * k), Qt::AlignVCenter | Qt::AlignLeft, title, &ink);
    painted_ << TextRect{QStringLiteral("title"), ink.toAlignedRect()};
    font.setPixelSize(int(16 * k));
    font.setBold(false);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 120));
    painter.drawText(QRectF(w - 32 * k - w * 0.4, 28 * k, w * 0.4, 32 * k), Qt::AlignVCenter | Qt::AlignRight,
                     QStringLiteral("Velmar streamer kit · demo scene"), &ink);
    painted_ << TextRect{QStringLiteral("footer"), ink.toAlignedRect()};
    painter.end();
    picture_.reset(GS->CreateTextureFromImage(image));
}

void DemoBackdrop::Render(const Vect2& pos, const Vect2& size)
{
    if (!picture_)
        return;
    GS->DrawSprite(picture_.get(), 0xFFFFFFFF, pos.x, pos.y, pos.x + size.x, pos.y + size.y);
    if (*viewers_.GetText()) {
        viewers_.UpdateTexture();
        const QRect at = ViewersRect(size.y);
        viewers_.Render(0xFFFFFFFF, pos.x + float(at.x()), pos.y + float(at.y()), float(at.width()),
                        float(at.height()));
    }
}

QRect DemoBackdrop::ViewersRect(float height) const
{
    const float k = height / 720.0f;
    return QRect(int(34 * k), int(72 * k), int(float(viewers_.TextWidth()) * k + 0.5f),
                 int(float(viewers_.TextHeight()) * k + 0.5f));
}

QList<DemoBackdrop::TextRect> DemoBackdrop::TextRects() const
{
    QList<TextRect> rects = painted_;
    // The count as last drawn; before its first frame its texture, and so its size, is not made yet.
    if (*viewers_.GetText() && viewers_.TextWidth() > 0)
        rects << TextRect{QStringLiteral("viewers"), ViewersRect(GetSize().y)};
    return rects;
}

void DemoBackdrop::SetInt(CTSTR name, int value)
{
    if (std::wstring(name) == L"viewers")
        viewers_.SetText(QStringLiteral("观众 %L1").arg(value).toStdWString().c_str());
}

void DemoBackdrop::SetString(CTSTR name, CTSTR value)
{
    if (std::wstring(name) != L"title" || !value)
        return;
    title_ = QString::fromWCharArray(value);
    Paint();
}
