/*
 * Holds the base of every plug-in settings dialog: the source's element and its "data" child, and
 * an ok row whose button runs HandleOk, then Confirm, then done(0).
 */
#include "PluginSettingDialog.h"

#include "OBSApi.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

PluginSettingDialog::PluginSettingDialog(XElement* element, const QString& title, const QSize& size, DataElement data,
                                         QWidget* parent, const QString& styleSheet)
    : VelmarFrameDialog(title, size, parent, styleSheet)
    , element_(element)
{
    // An existing "data" is picked up under every DataElement mode; with a null element, data_
    // stays null and EnsureData later returns null too.
    data_ = element_ ? element_->GetElement(L"data") : nullptr;
    if (!data_ && data == DataElement::kOnOpen)
        data_ = EnsureData();
}

PluginSettingDialog::~PluginSettingDialog() = default;

bool PluginSettingDialog::Confirm()
{
    // Accepting by default means a dialog without its own Confirm closes with 0 on ok.
    return true;
}

void PluginSettingDialog::HandleOk()
{
    if (Confirm())
        done(0);
}

XElement* PluginSettingDialog::EnsureData()
{
    if (!data_ && element_) {
        data_ = element_->GetElement(L"data");
        if (!data_)
            data_ = element_->CreateElement(L"data");
    }
    return data_;
}

QPushButton* PluginSettingDialog::AddOkButton(const QString& text, const QList<QPushButton*>& before)
{
    // The button and the `before` buttons are moved into the body's new foot row.
    auto* ok = new QPushButton(text, BodyWidget());
    ok->setObjectName(QStringLiteral("ok_btn"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* button : before)
        row->addWidget(button);
    row->addWidget(ok);
    row->addStretch();
    Body()->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &PluginSettingDialog::HandleOk);
    return ok;
}
