#pragma once

#include "OBSApi.h"
#include "ThankeryLines.h"

#include <QObject>

class Danmu_GiftMessage;

/// The gift-thanks source (class "ThankeryPlugin"): a thank-you line for every gift sent to the
/// streamer's room, drawn by the host's text source (OneTextShow, keys "thankery_..."). QObject
/// comes first so it can receive the chat system's gifts; the host sees the ImageSource part.
class ThankeryPlugin : public QObject, public ImageSource {
    Q_OBJECT
    /// Thank-you lines made since the source was created (for the host's own accounting).
    Q_PROPERTY(int thanksShown READ ThanksShown)
public:
    /// `data` is the source's "data" element, owned by the host and outliving the source.
    explicit ThankeryPlugin(XElement* data);
    ~ThankeryPlugin() override;

    void Preprocess() override;
    void Tick(float seconds) override;
    void Render(const Vect2& pos, const Vect2& size) override;
    /// ("thankery_baseSizeCX", "thankery_baseSizeCY"), 0 when unset.
    Vect2 GetSize() const override;
    void UpdateSettings() override;

    /// The text the source currently shows (lines joined by "\n").
    Q_INVOKABLE QString Text() const;
    int ThanksShown() const { return thanksShown_; }
    const ThankeryLines& Lines() const { return lines_; }
    OneTextShow* TextShow() const { return text_; }

public slots:
    void HandleGift(Danmu_GiftMessage& msg);

private:
    void ReadCounts();
    void Rebuild();

    XElement* data_;
    OneTextShow* text_ = nullptr; ///< from the host allocator, freed with the source
    QString template_;
    int roomId_ = 0; ///< the streamer's room when the source was made (0 before a login)
    int thanksShown_ = 0;
    ThankeryLines lines_;
};
