// tendwell on X11: the test starts a private Xvfb, runs the helper against it with a private runtime
// folder (where its single-instance lock lives), and looks at the X server from a connection of its
// own: the window is found by class and title, it is never mapped, a second instance gives way, and
// every way of ending the helper ends it with 0 and releases the lock.
#include "PrivateServer.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <vector>

namespace {

const char kClass[] = "OBSWindowClass";
const char kTitle[] = "simOBSWnd";

// The test's own X client.
class XClient {
public:
    explicit XClient(const QString& display) { display_ = XOpenDisplay(display.toLocal8Bit().constData()); }
    ~XClient()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    /// Every top-level window (child of the root) whose WM_CLASS class part is kClass.
    std::vector<Window> windowsOfClass()
    {
        XSync(display_, False);
        std::vector<Window> found;
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, root(), &rootReturn, &parent, &children, &count))
            return found;
        for (unsigned int i = 0; i < count; ++i) {
            XClassHint hint = {nullptr, nullptr};
            if (XGetClassHint(display_, children[i], &hint)) {
                if (hint.res_class && qstrcmp(hint.res_class, kClass) == 0)
                    found.push_back(children[i]);
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        XFree(children);
        return found;
    }

    QByteArray textProperty(Window w, const char* name, const char* type)
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        QByteArray out;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1024, False,
                               XInternAtom(display_, type, False), &actualType, &format, &items, &after, &data)
                == Success
            && data && format == 8)
            out = QByteArray(reinterpret_cast<const char*>(data), int(items));
        if (data)
            XFree(data);
        return out;
    }

    /// Whether a MapNotify or MapRequest for w is among the events received so far.
    bool sawMapOf(Window w)
    {
        XSync(display_, False);
        bool mapped = false;
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if ((e.type == MapNotify && e.xmap.window == w) || (e.type == MapRequest && e.xmaprequest.window == w))
                mapped = true;
            if (e.type == MapNotify)
                mapped_.push_back(e.xmap.window);
        }
        for (Window m : mapped_)
            mapped = mapped || m == w;
        return mapped;
    }

private:
    Display* display_ = nullptr;
    std::vector<Window> mapped_;
};

} // namespace

class tst_Tendwell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void windowIsFoundByClassAndTitleAndNeverMapped();
    void secondInstanceExitsAtOnce();
    void endsWithZero_data();
    void endsWithZero();
    void withoutDisplayFails();

private:
    std::unique_ptr<QProcess> startHelper(const QString& display);
    Window waitForWindow(XClient& x, int count = 1);

    std::unique_ptr<VelmarTest::PrivateXServer> server_;
    QTemporaryDir runtime_dir_;
    QString program_;
    std::vector<std::unique_ptr<QProcess>> started_;
};

void tst_Tendwell::initTestCase()
{
    program_ = VelmarTest::Program(QStringLiteral("tendwell"));
    QVERIFY2(QFileInfo(program_).isExecutable(), qPrintable(program_));
    QVERIFY(runtime_dir_.isValid());
    server_ = std::make_unique<VelmarTest::PrivateXServer>(QStringLiteral("800x600x24"));
    QVERIFY2(server_->IsRunning(), qPrintable(server_->Error()));
}

void tst_Tendwell::cleanup()
{
    for (auto& p : started_) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    started_.clear();
}

std::unique_ptr<QProcess> tst_Tendwell::startHelper(const QString& display)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir_.path());
    p->setProcessEnvironment(env);
    p->start(program_, QStringList());
    // The window can show before QProcess has heard of the start; tests compare the state.
    p->waitForStarted(10000);
    return p;
}

// Waits until `count` windows of the helper's class exist and returns the first.
Window tst_Tendwell::waitForWindow(XClient& x, int count)
{
    // No event tells a client that another client made a window of a class; ask until it is there.
    (void)QTest::qWaitFor([&]() { return int(x.windowsOfClass().size()) >= count; }, 10000); // checked below
    const std::vector<Window> found = x.windowsOfClass();
    return int(found.size()) >= count ? found.front() : 0;
}

void tst_Tendwell::windowIsFoundByClassAndTitleAndNeverMapped()
{
    XClient x(server_->Address());
    QVERIFY(x.display());
    // Watch the root for every map of a top-level window from before the helper starts.
    XSelectInput(x.display(), x.root(), SubstructureNotifyMask);
    XSync(x.display(), False);

    started_.push_back(startHelper(server_->Address()));
    QVERIFY(started_.back()->waitForStarted());
    const Window w = waitForWindow(x);
    QVERIFY2(w != 0, "no top-level window of class OBSWindowClass");

    XClassHint hint = {nullptr, nullptr};
    QVERIFY(XGetClassHint(x.display(), w, &hint));
    const QByteArray instanceName(hint.res_name), className(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    QCOMPARE(className, QByteArray(kClass));
    QCOMPARE(instanceName, QByteArray(kClass));
    QCOMPARE(x.textProperty(w, "WM_NAME", "STRING"), QByteArray(kTitle));
    QCOMPARE(x.textProperty(w, "_NET_WM_NAME", "UTF8_STRING"), QByteArray(kTitle));

    // What an outside tool sees: xdotool finds the same window by class and by exact title.
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    QVERIFY2(!xdotool.isEmpty(), "xdotool is needed (deps/apt.txt)");
    for (const QStringList& args : {QStringList{"search", "--class", kClass},
                                    QStringList{"search", "--name", QStringLiteral("^%1$").arg(kTitle)}}) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), server_->Address());
        tool.setProcessEnvironment(env);
        tool.start(xdotool, args);
        QVERIFY(tool.waitForFinished(10000));
        const QList<QByteArray> ids = tool.readAllStandardOutput().trimmed().split('\n');
        QVERIFY2(ids.contains(QByteArray::number(qulonglong(w))), qPrintable(args.join(' ')));
    }

    XWindowAttributes attributes;
    QVERIFY(XGetWindowAttributes(x.display(), w, &attributes));
    QCOMPARE(attributes.map_state, IsUnmapped);
    QVERIFY2(!x.sawMapOf(w), "the helper's window was mapped");
    QCOMPARE(started_.back()->state(), QProcess::Running);
}

void tst_Tendwell::secondInstanceExitsAtOnce()
{
    XClient x(server_->Address());
    QVERIFY(x.display());
    started_.push_back(startHelper(server_->Address()));
    QProcess& first = *started_.back();
    const Window w = waitForWindow(x);
    QVERIFY(w != 0);

    started_.push_back(startHelper(server_->Address()));
    QProcess& second = *started_.back();
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 0, second.readAllStandardError().constData());

    // The first goes on, and its window is again the only one of the class.
    QCOMPARE(first.state(), QProcess::Running);
    const std::vector<Window> after = x.windowsOfClass();
    QCOMPARE(after.size(), size_t(1));
    QCOMPARE(after.front(), w);
}

void tst_Tendwell::endsWithZero_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("SIGTERM") << "sigterm";
    QTest::newRow("window destroyed by another client") << "destroy";
    QTest::newRow("WM_DELETE_WINDOW from another client") << "delete";
}

void tst_Tendwell::endsWithZero()
{
    QFETCH(QString, how);
    XClient x(server_->Address());
    QVERIFY(x.display());
    started_.push_back(startHelper(server_->Address()));
    QProcess& helper = *started_.back();
    const Window w = waitForWindow(x);
    QVERIFY(w != 0);

    if (how == "sigterm") {
        helper.terminate();
    } else if (how == "destroy") {
        XDestroyWindow(x.display(), w);
        XSync(x.display(), False);
    } else {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(x.display(), "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(x.display(), "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(x.display(), w, False, NoEventMask, &e);
        XSync(x.display(), False);
    }
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY2(helper.exitCode() == 0, helper.readAllStandardError().constData());
    QTRY_COMPARE(x.windowsOfClass().size(), size_t(0));

    // The lock went with the process: a new instance runs and keeps its window.
    started_.push_back(startHelper(server_->Address()));
    QProcess& next = *started_.back();
    QVERIFY(waitForWindow(x) != 0);
    QVERIFY(next.waitForStarted(10000)); // the window can show before QProcess hears of the start
    QCOMPARE(next.state(), QProcess::Running);
    next.terminate();
    QVERIFY(next.waitForFinished(10000));
    QCOMPARE(next.exitCode(), 0);
}

void tst_Tendwell::withoutDisplayFails()
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_dir_.path());
    helper.setProcessEnvironment(env);
    helper.start(program_, QStringList());
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 1);
    QVERIFY(helper.readAllStandardError().contains("cannot open the X display"));
}

QTEST_GUILESS_MAIN(tst_Tendwell)
#include "tst_tendwell.moc"
