#pragma once

#include "velmar_widgets_export.h"

#include <QDialogButtonBox>
#include <QString>

class QWidget;

/// The kit speaks Simplified Chinese, and so do the Qt dialogs and standard buttons it shows.
///
/// Two situations:
/// - In the kit's own programs (velmar_host, velmar_demo, velmar_patcher) InstallQtChinese() puts
///   Qt's own Chinese catalog (Debian: qttranslations5-l10n) into the application at start, so
///   every standard button, dialog and context menu Qt makes is Chinese.
/// - Inside a host with its own translations (OBS Studio) nothing is installed into the host's
///   application: the kit's own dialogs call SpeakChinese() on what they open, which gives standard
///   buttons the kit's texts and looks the other texts of a Qt dialog up in Qt's catalog directly.
///
/// GUI thread only.
namespace KitTranslations {

/// Installs Qt's Simplified Chinese translations (qt_zh_CN from Qt's translations folder, which pulls
/// in qtbase and the other modules' catalogs) into the running application, once per application
/// object; the translator is owned by the application. False when there is no QCoreApplication or the
/// catalog is missing (logged once): Qt's texts then stay English.
VELMAR_WIDGETS_EXPORT bool InstallQtChinese();

/// The kit's text for a standard button ("确定", "取消", "是", "否", ...); empty for NoButton.
VELMAR_WIDGETS_EXPORT QString ButtonText(QDialogButtonBox::StandardButton button);

/// Makes a Qt dialog the kit opens (a QMessageBox, a QColorDialog, a QDialogButtonBox's window...)
/// Chinese whatever translations the application has: every standard button below `dialog` gets
/// ButtonText(), and each label, button and group title still in English, and the window title, is
/// replaced by its translation from Qt's Chinese catalog (looked up under the classes of `dialog`,
/// e.g. "QColorDialog", without installing anything). Texts already Chinese are left alone. Call it
/// once the dialog has its buttons, before it is shown; the standard buttons stay Chinese when the
/// host's application changes language later.
VELMAR_WIDGETS_EXPORT void SpeakChinese(QWidget* dialog);

} // namespace KitTranslations
