#pragma once

#include "OBSApi.h"
#include "VoteOptionItem.h"

#include <map>
#include <memory>

/// Everything the vote overlay draws: the four images (loaded at construction; a missing one stays
/// null and is not drawn), the title, status and seconds texts and the four answer rows. Positions
/// are in the background's pixel space and scaled to the target rectangle at render time.
class VoteRenderer {
public:
    VoteRenderer();
    ~VoteRenderer();
    VoteRenderer(const VoteRenderer&) = delete;
    VoteRenderer& operator=(const VoteRenderer&) = delete;

    void SetTitle(const QString& title);
    /// Sets the status line ("投票已结束" / "距投票结束还有") when it differs.
    void SetStatus(const QString& status);
    /// Sets the seconds text when it differs; true when it changed.
    bool SetSeconds(const QString& seconds);
    VoteOptionItem& Row(int number) { return *rows_.at(number); }
    const std::map<int, std::unique_ptr<VoteOptionItem>>& Rows() const { return rows_; }

    /// Draws the whole overlay into the rectangle with one colour (its alpha is the opacity).
    void Render(const Vect2& pos, const Vect2& size, DWORD colour);
    /// The background's pixel size; (0, 0) without it.
    Vect2 BackgroundSize() const;

    QString StatusText() const { return FromWide(status_.GetText()); }
    QString SecondsText() const { return FromWide(seconds_.GetText()); }
    QString TitleText() const { return FromWide(title_.GetText()); }

private:
    std::unique_ptr<Texture> back_;
    std::unique_ptr<Texture> track_;
    std::unique_ptr<Texture> blue_;
    std::unique_ptr<Texture> orange_;
    SimpleTextShow title_;
    SimpleTextShow status_;
    SimpleTextShow seconds_;
    std::map<int, std::unique_ptr<VoteOptionItem>> rows_;
};
