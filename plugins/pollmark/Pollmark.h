#pragma once

#include "OBSApi.h"

#include <QObject>

class VoteRenderer;

/// The vote overlay source (class "Pollmark"). QObject comes first so it can receive the vote's
/// signals; the host sees the ImageSource part. Settings live in its "data" element.
class Pollmark : public QObject, public ImageSource {
    Q_OBJECT
public:
    /// `data` is owned by the host and outlives the source.
    explicit Pollmark(XElement* data);
    ~Pollmark() override;

    void Tick(float seconds) override;
    void Render(const Vect2& pos, const Vect2& size) override;
    Vect2 GetSize() const override;
    void UpdateSettings() override;

    VoteRenderer* Renderer() const { return renderer_; }
    int Opacity() const { return opacity_; }

public slots:
    void HandleInfoChange();
    void HandleStateChange(bool is_start);

private:
    void UpdateRowsFromHandle();

    XElement* data_;
    int opacity_ = 100;
    int lastSecond_ = -1;
    VoteRenderer* renderer_ = nullptr; ///< from the host allocator, freed with the source
};
