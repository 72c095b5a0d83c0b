#pragma once

#include "OBSApi.h"

/// One answer row of the overlay: its label, its share bar and its percentage. Positions are in the
/// background image's pixel space.
class VoteOptionItem {
public:
    static constexpr DWORD kPercentColour = 0xFF2E9ECA;
    static constexpr DWORD kLeadingColour = 0xFFBD3A26;

    VoteOptionItem(int number, Vect2 labelPos, Vect2 barPos, Vect2 percentPos, Vect2 barSize);

    /// Sets the label to "弹幕发送 \"n\" 代表 <answer>" when it differs; true when it changed.
    bool SetAnswer(const QString& answer);
    /// Applies a share; nothing happens (false) when all three equal the stored ones.
    bool Update(int count, int total, bool leading);

    int Number() const { return number_; }
    bool visible = false;
    float Ratio() const { return ratio_; }
    bool Leading() const { return leading_; }
    Vect2 LabelPos() const { return labelPos_; }
    Vect2 BarPos() const { return barPos_; }
    Vect2 BarSize() const { return barSize_; }
    Vect2 PercentPos() const { return percentPos_; }
    SimpleTextShow& Label() { return label_; }
    SimpleTextShow& Percent() { return percent_; }

private:
    int number_;
    Vect2 labelPos_;
    Vect2 barPos_;
    Vect2 percentPos_;
    Vect2 barSize_;
    SimpleTextShow label_;
    SimpleTextShow percent_;
    std::wstring answer_;
    bool labelSet_ = false;
    int lastCount_ = -1; ///< -1 so that the first update always applies
    int lastTotal_ = 0;
    float ratio_ = 0.0f;
    bool leading_ = false;
};
