// Global shortcuts against a private X server: the test starts Xvfb (VelmarTest::PrivateXServer), runs the
// application on the xcb platform against it, and presses keys with the XTEST extension from a
// connection of its own.
#include "PrivateServer.h"
#include "QxtGlobalShortcut.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <cstdlib>

namespace {

// Set by main before qExec; XClient connects to this server's address.
VelmarTest::PrivateXServer* g_server = nullptr;

// Another X client: it types through XTEST and can hold key grabs of its own.
class XClient
{
public:
    XClient()
    {
        // A separate connection, so grabs and fake key events come from a client other than the
        // application under test.
        m_conn = xcb_connect(g_server->Address().toLocal8Bit().constData(), nullptr);
        // Root window of the first screen; fake input and key grabs both target it.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        m_syms = xcb_key_symbols_alloc(m_conn);
    }
    ~XClient()
    {
        xcb_key_symbols_free(m_syms);
        xcb_disconnect(m_conn);
    }

    // Uses the first keycode that maps to the keysym, or 0 when none does. The returned array is
    // malloc'd and must be freed.
    xcb_keycode_t code(xcb_keysym_t sym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_syms, sym);
        const xcb_keycode_t c = codes ? codes[0] : 0;
        std::free(codes);
        return c;
    }

    void key(xcb_keysym_t sym, bool down)
    {
        // XTEST injects the press or release as if from real hardware, so the server routes it to
        // whichever client holds the grab.
        xcb_test_fake_input(m_conn, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code(sym), XCB_CURRENT_TIME, m_root, 0,
                            0, 0);
    }

    /// Presses the modifiers, clicks the key, releases the modifiers.
    void type(const QVector<xcb_keysym_t>& modifiers, xcb_keysym_t sym)
    {
        for (xcb_keysym_t m : modifiers)
            key(m, true);
        key(sym, true);
        key(sym, false);
        for (xcb_keysym_t m : modifiers)
            key(m, false);
        // Returns only after the server has processed the fake events.
        sync();
    }

    // A checked request: an error, such as another client already holding the same key and
    // modifiers, makes this return false.
    bool grab(xcb_keysym_t sym, quint16 mods)
    {
        return check(xcb_grab_key_checked(m_conn, 1, m_root, mods, code(sym), XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC));
    }

    bool ungrab(xcb_keysym_t sym, quint16 mods) { return check(xcb_ungrab_key_checked(m_conn, code(sym), m_root, mods)); }

    // Any reply-bearing request works as a barrier, because the server answers requests in order.
    void sync() { std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr)); }

private:
    // Blocks until the request is known to have succeeded or failed; only whether an error was
    // returned is used.
    bool check(xcb_void_cookie_t cookie)
    {
        xcb_generic_error_t* error = xcb_request_check(m_conn, cookie);
        std::free(error);
        return !error;
    }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_syms = nullptr;
};

} // namespace

class TestQxtGlobalShortcut : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void registeredShortcutActivates_data();
    void registeredShortcutActivates();
    void unsetShortcutStops();
    void disabledDoesNotEmit();
    void sameCombinationTwiceRefused();
    void combinationHeldByAnotherClientRefused();
    void destroyedOwnerReleasesGrab();
};

void TestQxtGlobalShortcut::initTestCase()
{
    // Fails at once with the server's own error message when Xvfb did not start, instead of
    // failing in every test.
    QVERIFY2(g_server->IsRunning(), qPrintable(g_server->Error()));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(QxtGlobalShortcut::isSupported());
}

void TestQxtGlobalShortcut::registeredShortcutActivates_data()
{
    // Rows give the sequence to register, the modifier keysyms held while typing, the key itself,
    // and whether Num Lock is toggled on first.
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<QVector<xcb_keysym_t>>("modifiers");
    QTest::addColumn<xcb_keysym_t>("key");
    QTest::addColumn<bool>("numLock");
    QTest::newRow("F7") << QKeySequence(Qt::Key_F7) << QVector<xcb_keysym_t>{} << xcb_keysym_t(XK_F7) << false;
    QTest::newRow("Ctrl+Alt+K") << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K)
                                << QVector<xcb_keysym_t>{XK_Control_L, XK_Alt_L} << xcb_keysym_t(XK_k) << false;
    QTest::newRow("Shift+F3") << QKeySequence(Qt::SHIFT | Qt::Key_F3) << QVector<xcb_keysym_t>{XK_Shift_L}
                              << xcb_keysym_t(XK_F3) << false;
    QTest::newRow("Ctrl+1") << QKeySequence(Qt::CTRL | Qt::Key_1) << QVector<xcb_keysym_t>{XK_Control_L}
                            << xcb_keysym_t(XK_1) << false;
    // With Num Lock on, its modifier bit is set on the event, and the shortcut must still fire.
    QTest::newRow("F5 with Num Lock on") << QKeySequence(Qt::Key_F5) << QVector<xcb_keysym_t>{}
                                         << xcb_keysym_t(XK_F5) << true;
}

void TestQxtGlobalShortcut::registeredShortcutActivates()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(QVector<xcb_keysym_t>, modifiers);
    QFETCH(xcb_keysym_t, key);
    QFETCH(bool, numLock);

    QxtGlobalShortcut shortcut;
    // true only when the grab succeeded.
    QVERIFY(shortcut.setShortcut(sequence));
    QCOMPARE(shortcut.shortcut(), sequence);
    QVERIFY(shortcut.isEnabled());
    QSignalSpy activated(&shortcut, &QxtGlobalShortcut::activated);

    XClient x;
    // Num Lock toggles, so a second press at 398 turns it off again before the next row.
    if (numLock)
        x.type({}, XK_Num_Lock);
    x.type(modifiers, key);
    QVERIFY(activated.wait(5000));
    QCOMPARE(activated.count(), 1);
    if (numLock)
        x.type({}, XK_Num_Lock);

    // The key alone, without the modifiers, is not the shortcut.
    if (!modifiers.isEmpty()) {
        // A marker on F12: key events arrive in order, so once F12 fires, the bare key has already
        // been delivered, and the count must still be 1.
        QxtGlobalShortcut marker(QKeySequence(Qt::Key_F12));
        QSignalSpy markerSpy(&marker, &QxtGlobalShortcut::activated);
        x.type({}, key);
        x.type({}, XK_F12);
        QVERIFY(markerSpy.wait(5000));
        QCOMPARE(activated.count(), 1);
    }
}

void TestQxtGlobalShortcut::unsetShortcutStops()
{
    QxtGlobalShortcut shortcut(QKeySequence(Qt::Key_F9));
    QSignalSpy activated(&shortcut, &QxtGlobalShortcut::activated);
    XClient x;
    x.type({}, XK_F9);
    QVERIFY(activated.wait(5000));

    QVERIFY(shortcut.unsetShortcut());
    QCOMPARE(shortcut.shortcut(), QKeySequence());
    // On a shortcut that was already unset, unsetShortcut must still return true.
    QVERIFY(shortcut.unsetShortcut()); // nothing set: true at once

    // Key events arrive in order: once the marker's F10 is seen, an F9 sent before it would have been too.
    QxtGlobalShortcut marker(QKeySequence(Qt::Key_F10));
    QSignalSpy markerSpy(&marker, &QxtGlobalShortcut::activated);
    x.type({}, XK_F9);
    x.type({}, XK_F10);
    QVERIFY(markerSpy.wait(5000));
    QCOMPARE(activated.count(), 1);
}

void TestQxtGlobalShortcut::disabledDoesNotEmit()
{
    QxtGlobalShortcut shortcut(QKeySequence(Qt::Key_F8));
    // While disabled, the registration stays but activated is not emitted. Re-enabling at 447
    // works without setting the shortcut again.
    shortcut.setDisabled(true);
    QVERIFY(!shortcut.isEnabled());
    QSignalSpy activated(&shortcut, &QxtGlobalShortcut::activated);
    QxtGlobalShortcut marker(QKeySequence(Qt::Key_F10));
    QSignalSpy markerSpy(&marker, &QxtGlobalShortcut::activated);
    XClient x;
    x.type({}, XK_F8);
    x.type({}, XK_F10);
    QVERIFY(markerSpy.wait(5000));
    QCOMPARE(activated.count(), 0);

    shortcut.setEnabled(true);
    x.type({}, XK_F8);
    QVERIFY(activated.wait(5000));
}

void TestQxtGlobalShortcut::sameCombinationTwiceRefused()
{
    QxtGlobalShortcut first(QKeySequence(Qt::Key_F11));
    QxtGlobalShortcut second;
    // The same combination cannot be registered twice in one process. The refused object owns
    // nothing, so its unsetShortcut fails too.
    QVERIFY(!second.setShortcut(QKeySequence(Qt::Key_F11)));
    QVERIFY(!second.unsetShortcut()); // not the owner
    QSignalSpy activated(&first, &QxtGlobalShortcut::activated);
    XClient x;
    x.type({}, XK_F11);
    QVERIFY(activated.wait(5000)); // the first one still holds it
}

void TestQxtGlobalShortcut::combinationHeldByAnotherClientRefused()
{
    XClient other;
    // Another client holds Ctrl+F2, so registration must fail until that grab is released.
    QVERIFY(other.grab(XK_F2, XCB_MOD_MASK_CONTROL));
    QxtGlobalShortcut shortcut;
    QVERIFY(!shortcut.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2)));
    QVERIFY(other.ungrab(XK_F2, XCB_MOD_MASK_CONTROL));
    QVERIFY(shortcut.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2)));
}

void TestQxtGlobalShortcut::destroyedOwnerReleasesGrab()
{
    auto* shortcut = new QxtGlobalShortcut(QKeySequence(Qt::Key_F6));
    XClient other;
    // The other client's grab fails while the shortcut holds F6 and succeeds once the shortcut is
    // deleted, so the destructor releases the grab.
    QVERIFY(!other.grab(XK_F6, 0));
    delete shortcut;
    QVERIFY(other.grab(XK_F6, 0));
    QVERIFY(other.ungrab(XK_F6, 0));
}

int main(int argc, char** argv)
{
    VelmarTest::PrivateXServer server(QStringLiteral("320x240x24"));
    g_server = &server;
    if (server.IsRunning()) {
        // Only a running server is exported; otherwise initTestCase reports the server's error.
        server.ExportToEnvironment();
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    int rc = 0;
    {
        // The application's xcb connection closes with this block, before server.Stop runs at 498.
        QApplication app(argc, argv); // gone before the server is
        TestQxtGlobalShortcut test;
        rc = QTest::qExec(&test, argc, argv);
    }
    server.Stop();
    return rc;
}

#include "tst_qxtglobalshortcut.moc"
