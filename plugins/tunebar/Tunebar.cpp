/*
 * Bridges the host's source interface to a song scanner and a host-allocated text object. The
 * constructor wires the scanner's TextChange to HandleTextChange. Each Tick runs a scan, which the
 * scanner itself rate-limits, before advancing the text. Drawing and settings calls are forwarded
 * to the text object while it exists.
 */
#include "Tunebar.h"

#include "PlayerTitles.h"
#include "PluginFrame.h"
#include "SoundNameShow.h"
#include "TunebarKeys.h"

Tunebar::Tunebar(XElement* data)
    : ImageSource()
    , QObject(nullptr)
    , data_(data)
{
    text_ = PluginFrame::HostNew<OneTextShow>(TunebarKeys::kPrefix, data_);
    scanner_ = new SoundNameShow(this);
    QObject::connect(scanner_, &SoundNameShow::TextChange, this,
                     [this](const QString& text) { HandleTextChange(text); });
    scanner_->SetPlayers(PlayerTitles::Players());
    scanner_->SetRunning(true);
}

Tunebar::~Tunebar()
{
    // Disconnects before the text object is freed, so a TextChange arriving during teardown cannot
    // write into it; the scanner is a QObject child and is deleted with this object afterwards.
    QObject::disconnect(scanner_, nullptr, this, nullptr);
    PluginFrame::HostDelete(text_);
    text_ = nullptr;
}

void Tunebar::HandleTextChange(const QString& text)
{
    if (!text_)
        return;
    text_->SetString(TunebarKeys::kText, ToWide(text).c_str());
    text_->SaveSettings();
}

void Tunebar::Preprocess()
{
    if (text_)
        text_->Preprocess();
}

void Tunebar::Tick(float seconds)
{
    scanner_->Scan();
    if (text_)
        text_->Tick(seconds);
}

void Tunebar::Render(const Vect2& pos, const Vect2& size)
{
    if (text_)
        text_->Render(pos, size);
}

Vect2 Tunebar::GetSize() const
{
    return text_ ? text_->GetSize() : Vect2(0, 0);
}

void Tunebar::UpdateSettings()
{
    if (text_)
        text_->UpdateSettings();
}
