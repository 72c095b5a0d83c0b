/*
 * Builds the music-title settings dialog from a shared text-look section. On confirm it stores the
 * chosen look under the plug-in's key prefix, together with the size a fixed sample title takes in
 * that look.
 */
#include "UI_TunebarSetting.h"

#include "OBSApi.h"
#include "TextLookSection.h"
#include "TextMeasure.h"
#include "TunebarKeys.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace TunebarKeys;

UI_TunebarSetting::UI_TunebarSetting(XElement* element, QWidget* parent)
    : PluginSettingDialog(element, QStringLiteral("插件 - 歌名显示"), QSize(514, 350), DataElement::kOnOpen, parent)
{
    setObjectName(QStringLiteral("win_music_plugin"));
    TextLookSection::Options options;
    options.scroll = TextLookSection::ScrollControl::kCombo;
    options.unlistedFont = TextLookSection::UnlistedFont::kKeep;
    // Eleven opacity choices, from 100 down to 0 in steps of 10.
    for (int percent = 100; percent >= 0; percent -= 10)
        options.opacityItems << QString::number(percent);
    look_ = new TextLookSection(BodyWidget(), options);
    auto* grid = new QGridLayout;
    look_->AddRows(grid, 0);
    Body()->addLayout(grid);
    Body()->addStretch();
    AddOkButton(QStringLiteral("确定"));
    look_->SetLook(TextLook::Read(Data(), kPrefix));
}

UI_TunebarSetting::~UI_TunebarSetting() = default;

QString UI_TunebarSetting::SampleTitle()
{
    return QStringLiteral("《设置长度用的音乐名》- QQ音乐");
}

bool UI_TunebarSetting::Confirm()
{
    const TextLook look = look_->Look();
    look.Write(Data(), kPrefix);
    // The item is sized from a fixed sample line rather than the song now playing, so its box does
    // not depend on what is playing; the same width and height go both to the data element's base
    // size and to the source element's cx and cy.
    const QSizeF box = MeasureTextSize(SampleTitle(), look.MeasureFont());
    const float cx = float(box.width());
    const float cy = float(box.height());
    Data()->SetFloat(kBaseSizeCX, cx);
    Data()->SetFloat(kBaseSizeCY, cy);
    Element()->SetFloat(kCX, cx);
    Element()->SetFloat(kCY, cy);
    return true;
}
