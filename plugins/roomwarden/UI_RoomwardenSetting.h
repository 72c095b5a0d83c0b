#pragma once

#include "PluginSettingDialog.h"

class QCheckBox;
class QComboBox;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class RoomwardenBlockTable;
class RoomwardenGiftTable;

/// The room manager's settings dialog (object name "win_room_manage"), five tabs: automatic blocking,
/// the block list, today's gifts, the timed chat line and the welcome. Saving writes the seven keys
/// into the source's "data" and hands them to the worker at once; finishes with 0 after saving, 1
/// when closed. The two tables live, and follow the chat, only while the dialog is open.
class UI_RoomwardenSetting : public PluginSettingDialog {
    Q_OBJECT
public:
    /// `element` is the source's configuration element (its "data" child is created when saving).
    explicit UI_RoomwardenSetting(XElement* element, QWidget* parent = nullptr);
    ~UI_RoomwardenSetting() override;

    /// Usage event recorded when tab `index` (0..4) is clicked.
    static constexpr int kFirstTabEvent = 19;

public slots:
    void HandleTabClicked(int index);

protected:
    /// Writes the seven keys and hands them to the worker.
    bool Confirm() override;

private:
    void BuildLayout();
    QWidget* BuildBlockPage();
    QWidget* BuildTablePage(const char* pageName, const char* tableName, const QStringList& headers,
        const QList<int>& widths, const QStringList& labels, QTableWidget** table);
    QWidget* BuildSpeakPage();
    QWidget* BuildWelcomePage();
    void Load();

    QTabWidget* tabs_ = nullptr;
    QCheckBox* block_open_check_ = nullptr;
    QTextEdit* block_edit_ = nullptr;
    QTableWidget* block_list_show_ = nullptr;
    QTableWidget* gift_list_show_ = nullptr;
    QCheckBox* auto_speak_check_ = nullptr;
    QComboBox* auto_speak_combo_ = nullptr;
    QTextEdit* auto_speak_edit_ = nullptr;
    QCheckBox* auto_welcome_check_ = nullptr;
    QTextEdit* auto_welcome_edit_ = nullptr;
    RoomwardenBlockTable* blockTable_ = nullptr;
    RoomwardenGiftTable* giftTable_ = nullptr;
};
