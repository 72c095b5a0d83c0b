#pragma once

#include "OBSApi.h"

#include <QObject>

class SoundNameShow;

/// The music-title source (class "Tunebar"): the host's text object with the "musictitle_" keys
/// draws the line the scanner finds. ImageSource comes first, QObject second; settings live in
/// its "data" element, where the text object also keeps the line shown.
class Tunebar : public ImageSource, public QObject {
public:
    /// `data` is owned by the host and outlives the source.
    explicit Tunebar(XElement* data);
    ~Tunebar() override;

    void Preprocess() override;
    /// Scans for the playing song (at most once a second), then lets the text scroll.
    void Tick(float seconds) override;
    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override;
    void UpdateSettings() override;

    SoundNameShow* Scanner() const { return scanner_; }
    OneTextShow* Text() const { return text_; }

    /// Shows `text` and keeps it in the settings, so a reloaded scene shows it at once.
    void HandleTextChange(const QString& text);

private:
    XElement* data_;
    OneTextShow* text_ = nullptr;      ///< from the host allocator, freed with the source
    SoundNameShow* scanner_ = nullptr; ///< child QObject
};
