/*
 * Reports usage events to the statistics service by number. The constructor builds one key per
 * number from two name tables. Add moves a call to the GUI thread, reports click events each time
 * and reports user events only while their flag in user_data_ is zero. visitLog sends the blocking
 * request and shows the service's message when the answer carries a non-zero code. Because the
 * flags are public through SetUserData, a caller can mark a user event in advance.
 */
#include "DataStatis.h"

#include "JsonReaders.h"
#include "LogManager.h"
#include "VelmarBaseDataCenter.h"
#include "VelmarHttpAPI.h"
#include "VelmarMessageBox.h"

#include <QApplication>
#include <QThread>

namespace {

// Event names by number; the prefix tells click events from user events.
const char* const kClickEvents[] = {
    "three_login", "advertise", "forget_password", "head_portrait", "shut_down", "nav_my_room",
    "mobile_broadcast", "nav_danmu", "nav_room_admin", "nav_setting", "nav_mic_voice", "nav_desktop_voice",
    "nav_game_source", "nav_fetch_screen", "nav_window_acquisition", "nav_text", "nav_pic", "nav_camera",
    "nav_plugin_unit", "automatically_banned", "banned_record", "present_record", "automatic_speech",
    "automatic_welcome", "nav_song_name", "nav_gift_thank", "nav_voice_danmu", "nav_vote", "nav_gift_aux",
    "set_video", "set_live", "set_sound", "set_barrage", "set_other", "set_reinstate", "for_screen",
    "download_app1", "android", "open_airplay", "airplay_connection", "download_app2", "ios", "tutorial",
    "right_click", "fullscreen_preview", "reset_size", "fit_screen", "hierarchical_order", "afresh_edit",
    "delete_this", "use_tutorial", "suggestion", "contact_service", "operation_log", "video_uploading",
    "about_software", "log_out", "barrage_setting", "nav_game_source_compatibility",
    "nav_fetch_screen_selection", "nav_window_acquisition_selection", "nav_window_acquisition_no_border",
    "nav_window_acquisition_compatible", "nav_window_acquisition_layer", "nav_pic_decorate", "stage_delete",
    "stage_right_click", "stage_showhide", "stage_add", "stage_edit", "stage_up", "stage_down", "start_live",
    "end_live", "start_record", "end_record",
};
const char* const kUserEvents[] = {
    "feedback", "login", "startlive", "startlive_30minute", "record_syc", "float_record_30s", "float_danmu",
    "float_gift", "float_record", "float", "float_extend", "success_screen_times",
};
// These asserts keep the name tables in step with kFirstUserEvent and kKeyCount, so an index into
// keys_ equals the event number.
static_assert(sizeof(kClickEvents) / sizeof(kClickEvents[0]) == DataStatis::kFirstUserEvent, "click events");
static_assert(sizeof(kClickEvents) / sizeof(kClickEvents[0]) + sizeof(kUserEvents) / sizeof(kUserEvents[0])
                  == DataStatis::kKeyCount,
              "event count");

bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // False when no application exists; Add then has nowhere to queue the call, and the event is
    // lost.
    return app && QThread::currentThread() == app->thread();
}

} // namespace

DataStatis::DataStatis()
{
    keys_.reserve(kKeyCount);
    // Click names fill indices 0 to 75 and user names fill 76 to 87, in table order.
    for (const char* name : kClickEvents)
        keys_.append(QStringLiteral("pc_vororiru_click_count_") + QLatin1String(name));
    for (const char* name : kUserEvents)
        keys_.append(QStringLiteral("pc_vororiru_user_count_") + QLatin1String(name));
}

DataStatis::~DataStatis() = default;

QString DataStatis::Key(int n) const
{
    // The unsigned cast turns a negative n into a huge value, so one comparison rejects both ends.
    return unsigned(n) < unsigned(kKeyCount) ? keys_.at(n) : QString();
}

void DataStatis::Add(int n)
{
    // 87 is kKeyCount minus one, the same range as in Key.
    if (unsigned(n) > 87u)
        return;
    if (!OnGuiThread()) {
        // The engine and the message box belong to the GUI thread; the report is made there.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [n] { Singleton<DataStatis>::Instance(true)->Add(n); }, Qt::QueuedConnection);
        return;
    }
    if (n < kFirstUserEvent) {
        visitLog(keys_.at(n));
        return;
    }
    // A flag stored with any non-zero value through SetUserData also suppresses the event.
    if (GetUserData(n) != 0)
        return;
    // Marked before the report: the report's nested event loop may run another Add of the same event.
    SetUserData(n, 1);
    visitLog(keys_.at(n));
}

int DataStatis::GetUserData(int n)
{
    return user_data_.value(n, 0);
}

void DataStatis::SetUserData(int n, int value)
{
    user_data_.insert(n, value);
}

void DataStatis::visitLog(QString key)
{
    // Nothing is sent until room, user and gid are all non-zero, yet a user event marked by Add
    // stays marked.
    if (VelmarBaseDataCenter::room_id_ == 0 || VelmarBaseDataCenter::uid_ == 0 || VelmarBaseDataCenter::gid_ == 0
        || key.isEmpty())
        return;

    const QJsonObject answer = VelmarHttpAPI::Http_DataStatis(VelmarBaseDataCenter::room_id_,
                                                              VelmarBaseDataCenter::uid_,
                                                              VelmarBaseDataCenter::gid_, key);
    // An answer without a code, an empty object included, counts as success and stays silent; only
    // a present non-zero code goes on.
    if (GetJsonInt(answer, QStringLiteral("code"), -1) == 0 || !answer.contains(QLatin1String("code")))
        return;

    const QString message = GetJsonString(answer, QStringLiteral("message"), QString());
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No widgets in this process (a console tool): the message goes to the log instead.
        Singleton<LogManager>::Instance(true)->ToFile("DataStatis::visitLog %s", message.toLocal8Bit().constData());
        return;
    }
    // Add only calls this on the GUI thread, so the box is shown there.
    VelmarMessageBox::information(QStringLiteral("提示"), message, Qt::AlignHCenter | Qt::AlignVCenter, QString());
}
