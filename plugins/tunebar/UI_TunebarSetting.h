#pragma once

#include "PluginSettingDialog.h"

class TextLookSection;

/// The music-title settings dialog (object name "win_music_plugin"): font, size, bold, italic,
/// vertical, scroll speed, opacity and colour of the line, saved into the source's "data" with the
/// item's measured size. Finishes with 0 after saving (ok_btn), 1 when closed (close_btn).
class UI_TunebarSetting : public PluginSettingDialog {
    Q_OBJECT
public:
    /// `element` is the source's configuration element (its "data" child is created when missing).
    explicit UI_TunebarSetting(XElement* element, QWidget* parent = nullptr);
    ~UI_TunebarSetting() override;

    /// The sample line the item's size is measured with.
    static QString SampleTitle();

protected:
    /// Writes the look and the measured size.
    bool Confirm() override;

private:
    TextLookSection* look_ = nullptr;
};
