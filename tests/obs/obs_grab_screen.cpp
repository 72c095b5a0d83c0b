// obs_grab_screen FILE.png: the whole X screen of $DISPLAY as a PNG (the end-to-end test keeps one of
// OBS as it streamed; the README's picture of OBS is made with it). Reads what the X server shows,
// OpenGL windows included, so it needs a real display connection (Qt's xcb platform).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: obs_grab_screen FILE.png\n";
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        QTextStream(stderr) << "obs_grab_screen: could not grab the screen into " << argv[1] << '\n';
        return 1;
    }
    return 0;
}
