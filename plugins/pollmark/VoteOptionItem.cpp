/*
 * Keeps one answer row's label and percentage texts in step with the vote, rebuilding a text's
 * texture only when its content actually changes. SetAnswer owns the label and Update owns the
 * share. Update stores the ratio and leading flag that the renderer later reads to size and colour
 * the bar.
 */
#include "VoteOptionItem.h"

#include <cwchar>

VoteOptionItem::VoteOptionItem(int number, Vect2 labelPos, Vect2 barPos, Vect2 percentPos, Vect2 barSize)
    : number_(number)
    , labelPos_(labelPos)
    , barPos_(barPos)
    , percentPos_(percentPos)
    , barSize_(barSize)
{
    label_.SetFontSize(14);
    label_.SetColor(0xFF555555);
    percent_.SetFontSize(12);
    percent_.SetColor(kPercentColour);
}

bool VoteOptionItem::SetAnswer(const QString& answer)
{
    // The label is formatted into 128 wide characters; longer answers are cut (the dialog's input
    // limits keep answers 1-3 well inside).
    wchar_t buffer[128] = {};
    const std::wstring text = answer.toStdWString();
    std::swprintf(buffer, 128, L"弹幕发送 \"%d\" 代表 %ls", number_, text.c_str());
    // swprintf with a size limit cuts a long answer; this keeps the last character a terminator
    // whatever it wrote.
    buffer[127] = 0;
    // The first call always sets the label, even when the formatted text happens to equal the
    // default text.
    if (labelSet_ && std::wstring(buffer) == label_.GetText())
        return false;
    labelSet_ = true;
    label_.SetText(buffer);
    label_.UpdateTexture();
    return true;
}

bool VoteOptionItem::Update(int count, int total, bool leading)
{
    if (count == lastCount_ && total == lastTotal_ && leading == leading_)
        return false;
    lastCount_ = count;
    lastTotal_ = total;
    leading_ = leading;
    // With no voters the ratio is 0, so the row shows 0%.
    ratio_ = total > 0 ? float(count) / float(total) : 0.0f;
    wchar_t buffer[16] = {};
    // The percentage is truncated, not rounded: 3 of 7 votes gives a ratio of 0.428… and shows
    // "42%".
    std::swprintf(buffer, 16, L"%d%%", int(ratio_ * 100.0f));
    percent_.SetText(buffer);
    percent_.SetColor(leading ? kLeadingColour : kPercentColour);
    percent_.UpdateTexture();
    return true;
}
