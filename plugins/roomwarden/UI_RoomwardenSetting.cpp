/*
 * Builds the room manager's five-tab settings dialog, fills its controls from the source's "data"
 * element, and on confirm writes them back and passes them to the worker singleton. The
 * constructor's order matters: BuildLayout creates every widget, including the two table widgets
 * that the block and gift tables then wrap. Load fills the controls, and only then do the tables
 * reload. Confirm writes the same seven keys that Load reads, so a closed and reopened dialog
 * shows what was saved. Tab clicks become usage events only when the statistics flag allows it.
 */
#include "UI_RoomwardenSetting.h"

#include "DataStatis.h"
#include "OBSApi.h"
#include "RoomwardenBlockTable.h"
#include "RoomwardenGiftTable.h"
#include "RoomwardenKeys.h"
#include "RoomwardenrHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace RoomwardenKeys;

namespace {

/// The usage flag that allows the tab events to be recorded.
constexpr int kStatisFlag = 8;

// Creates a checkbox owned by `parent` and gives it an object name, so it can be found by name.
QCheckBox* Check(const char* name, const QString& text, QWidget* parent)
{
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QLatin1String(name));
    return check;
}

QTextEdit* Edit(const char* name, const QString& placeholder, QWidget* parent)
{
    auto* edit = new QTextEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // Rich text is refused so that pasted text stays plain, and the plain text Confirm saves is
    // exactly what the user sees.
    edit->setAcceptRichText(false);
    // An empty placeholder leaves Qt's default of no placeholder in place.
    if (!placeholder.isEmpty())
        edit->setPlaceholderText(placeholder);
    return edit;
}

QLabel* Note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

UI_RoomwardenSetting::UI_RoomwardenSetting(XElement* element, QWidget* parent)
    : PluginSettingDialog(element, QStringLiteral("插件 - 房管助手"), QSize(680, 520), DataElement::kOnSave, parent)
{
    setObjectName(QStringLiteral("win_room_manage"));
    BuildLayout();
    // Must follow BuildLayout: block_list_show_ and gift_list_show_ are still null until
    // BuildTablePage fills them through its out-parameter.
    blockTable_ = new RoomwardenBlockTable(block_list_show_, this);
    giftTable_ = new RoomwardenGiftTable(gift_list_show_, this);
    // Load fills the controls before the two tables reload their rows.
    Load();
    blockTable_->Reload();
    giftTable_->Reload();
}

UI_RoomwardenSetting::~UI_RoomwardenSetting() = default;

void UI_RoomwardenSetting::BuildLayout()
{
    tabs_ = new QTabWidget(BodyWidget());
    tabs_->setObjectName(QStringLiteral("tabWidget"));
    // The order of the tabs fixes the indices 0..4 that HandleTabClicked turns into usage events.
    tabs_->addTab(BuildBlockPage(), QStringLiteral("自动禁言"));
    tabs_->addTab(BuildTablePage("block_list_page", "block_list_show",
                      {QStringLiteral("被封的观众"), QStringLiteral("操作人"), QStringLiteral("自动解封时间"),
                          QStringLiteral("操作")},
                      {174, 174, 158, 112},
                      {QStringLiteral("被封用户"), QStringLiteral("操作人"), QStringLiteral("自动解封时间"),
                          QStringLiteral("操作")},
                      &block_list_show_),
        QStringLiteral("禁言记录"));
    // The gift page uses one list for both the hidden header labels and the visible label strip.
    const QStringList giftTexts = {QStringLiteral("送礼时间"), QStringLiteral("送礼人"), QStringLiteral("礼物名称"),
        QStringLiteral("数量")};
    // Each width is used both by a strip label and by the table column under it, so the strip
    // lines up with the columns.
    tabs_->addTab(BuildTablePage("gift_list_page", "gift_list_show", giftTexts, {158, 174, 174, 112}, giftTexts,
                      &gift_list_show_),
        QStringLiteral("礼物记录"));
    tabs_->addTab(BuildSpeakPage(), QStringLiteral("自动发言"));
    tabs_->addTab(BuildWelcomePage(), QStringLiteral("自动欢迎"));
    Body()->addWidget(tabs_);

    AddOkButton(QStringLiteral("确定"))->setDefault(true);
    connect(tabs_, &QTabWidget::tabBarClicked, this, &UI_RoomwardenSetting::HandleTabClicked);
}

QWidget* UI_RoomwardenSetting::BuildBlockPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("auto_block_page"));
    auto* layout = new QVBoxLayout(page);
    block_open_check_ = Check("block_open_check", QStringLiteral("开启"), page);
    block_edit_ = Edit("block_edit", QString(), page);
    layout->addWidget(block_open_check_);
    layout->addWidget(block_edit_);
    layout->addWidget(Note(QStringLiteral("用户弹幕包含以下任意一个关键字时将会被禁言一天，关键字分隔符为英文的“;”"), page));
    return page;
}

QWidget* UI_RoomwardenSetting::BuildTablePage(const char* pageName, const char* tableName, const QStringList& headers,
    const QList<int>& widths, const QStringList& labels, QTableWidget** table)
{
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(pageName));
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(0);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(0);
    // Each label looks up `widths.at(i)`, so `widths` needs at least as many entries as `labels`.
    for (int i = 0; i < labels.size(); ++i) {
        auto* label = new QLabel(labels.at(i), page);
        label->setFixedWidth(widths.at(i));
        label->setAlignment(Qt::AlignCenter);
        strip->addWidget(label);
    }
    strip->addStretch();
    layout->addLayout(strip);

    // The column count comes from `headers`; widths beyond that count would name columns that do
    // not exist.
    auto* view = new QTableWidget(0, headers.size(), page);
    view->setObjectName(QLatin1String(tableName));
    view->setHorizontalHeaderLabels(headers);
    for (int i = 0; i < widths.size(); ++i)
        view->setColumnWidth(i, widths.at(i));
    view->horizontalHeader()->hide(); // the label strip above names the columns
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(view);
    *table = view;
    return page;
}

QWidget* UI_RoomwardenSetting::BuildSpeakPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("auto_speak_page"));
    auto* layout = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    auto_speak_check_ = Check("auto_speak_check", QStringLiteral("开启自动发言"), page);
    auto_speak_combo_ = new QComboBox(page);
    auto_speak_combo_->setObjectName(QStringLiteral("auto_speak_combo"));
    const QStringList names = {QStringLiteral("半分钟"), QStringLiteral("1分钟"), QStringLiteral("1分半钟"),
        QStringLiteral("2分钟"), QStringLiteral("2分半钟")};
    // Each item stores its interval as item data; Load finds the saved interval with findData, and
    // Confirm saves `currentData()`. Only the first five entries of kSpeakIntervals are used.
    for (int i = 0; i < names.size(); ++i)
        auto_speak_combo_->addItem(names.at(i), kSpeakIntervals[i]);
    top->addWidget(auto_speak_check_);
    top->addStretch();
    top->addWidget(new QLabel(QStringLiteral("发言时间间隔"), page));
    top->addWidget(auto_speak_combo_);
    layout->addLayout(top);
    auto_speak_edit_ = Edit("auto_speak_edit", QStringLiteral("在此输入自动发言内容..."), page);
    layout->addWidget(auto_speak_edit_);
    return page;
}

QWidget* UI_RoomwardenSetting::BuildWelcomePage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("auto_welcome_page"));
    auto* layout = new QVBoxLayout(page);
    auto_welcome_check_ = Check("auto_welcome_check", QStringLiteral("开启自动欢迎"), page);
    auto_welcome_edit_ = Edit("auto_welcome_edit", QStringLiteral("在此输入欢迎内容..."), page);
    layout->addWidget(auto_welcome_check_);
    layout->addWidget(auto_welcome_edit_);
    layout->addWidget(Note(QStringLiteral("欢迎格式：欢迎#观众#进入直播间！   “#观众#”代表观众昵称"), page));
    return page;
}

void UI_RoomwardenSetting::Load()
{
    const XElement* data = Data();
    // With no "data" element, every lookup returns its default, so a new source opens with
    // blocking, timed chat and welcome all off.
    auto intOf = [data](CTSTR key, int def) { return data ? data->GetInt(key, def) : def; };
    auto textOf = [data](CTSTR key, const QString& def) { return data ? data->GetQString(key, def) : def; };
    block_open_check_->setChecked(intOf(kBlockOpen, 0) != 0);
    block_edit_->setPlainText(textOf(kBlockText, QString()));
    auto_speak_check_->setChecked(intOf(kAutoSpeakOpen, 0) != 0);
    auto_speak_edit_->setPlainText(textOf(kAutoSpeakText, QString()));
    const int index = auto_speak_combo_->findData(intOf(kAutoSpeakTime, kDefaultAutoSpeakTime));
    // A saved interval that matches none of the five items gives findData -1, and the first item
    // is selected instead. Confirm then overwrites that value with the first item's interval.
    auto_speak_combo_->setCurrentIndex(index < 0 ? 0 : index); // anything else: "半分钟"
    auto_welcome_check_->setChecked(intOf(kAutoWelcomeOpen, 0) != 0);
    // Only the welcome text has a default other than empty, so a new source already shows a usable
    // welcome template.
    auto_welcome_edit_->setPlainText(textOf(kAutoWelcomeText, QString::fromWCharArray(kDefaultWelcomeText)));
}

bool UI_RoomwardenSetting::Confirm()
{
    // EnsureData creates the "data" child if it does not exist yet, so saving works for a source
    // that has never been saved.
    XElement* data = EnsureData();
    data->SetInt(kBlockOpen, block_open_check_->isChecked() ? 1 : 0);
    data->SetQString(kBlockText, block_edit_->toPlainText());
    data->SetInt(kAutoSpeakOpen, auto_speak_check_->isChecked() ? 1 : 0);
    data->SetQString(kAutoSpeakText, auto_speak_edit_->toPlainText());
    data->SetInt(kAutoSpeakTime, auto_speak_combo_->currentData().toInt());
    data->SetInt(kAutoWelcomeOpen, auto_welcome_check_->isChecked() ? 1 : 0);
    data->SetQString(kAutoWelcomeText, auto_welcome_edit_->toPlainText());
    // `Instance(true)` creates the worker if none exists, so the new settings take effect at once,
    // not just when the source is next loaded.
    RoomwardenrHelper::Instance(true)->ApplySettings(data);
    return true;
}

void UI_RoomwardenSetting::HandleTabClicked(int index)
{
    // tabBarClicked passes -1 for a click that misses every tab; this guard ignores it and any
    // index past the fifth tab.
    if (index < 0 || index > 4)
        return;
    DataStatis* statis = Singleton<DataStatis>::Instance(true);
    if (statis->GetUserData(kStatisFlag) != 0)
        statis->Add(kFirstTabEvent + index);
}
