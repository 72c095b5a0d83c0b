// The small controls, one test class each, run from one executable.
#include "ColorLabel.h"
#include "MyFontComboBox.h"
#include "MyListWidgetItem.h"
#include "QDynamicScrollBar.h"
#include "QLineDelegate.h"
#include "VRollPanel.h"
#include "VolumeMenu.h"
#include "WidgetTestHelpers.h"

#include <QColorDialog>
#include <QListWidget>
#include <QSignalSpy>
#include <QtTest>

// ---------------------------------------------------------------------------------------------

class TestColorLabel : public QObject
{
    Q_OBJECT
private slots:
    void startsWhite();
    void setColor_data();
    void setColor();
    void clickOpensDialog_data();
    void clickOpensDialog();
};

// A new label is white, and its colour shows as a background stylesheet in #rrggbb form.
void TestColorLabel::startsWhite()
{
    ColorLabel l;
    QCOMPARE(l.getColor(), QColor(Qt::white));
    QCOMPARE(l.styleSheet(), QStringLiteral("background:#ffffff;"));
}

void TestColorLabel::setColor_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("signals_");
    // signals_ is the expected ColorChanged count, so setting the colour the label already has
    // must emit nothing. Alpha is left out of the stylesheet, but getColor still returns the
    // colour with its alpha.
    QTest::newRow("a different colour") << QColor(18, 183, 245) << "background:#12b7f5;" << 1;
    QTest::newRow("the same colour: nothing") << QColor(Qt::white) << "background:#ffffff;" << 0;
    QTest::newRow("alpha is not part of the style") << QColor(255, 0, 0, 100) << "background:#ff0000;" << 1;
}

void TestColorLabel::setColor()
{
    QFETCH(QColor, color);
    QFETCH(QString, style);
    QFETCH(int, signals_);
    ColorLabel l;
    QSignalSpy changed(&l, &ColorLabel::ColorChanged);
    l.SetColor(color);
    QCOMPARE(changed.count(), signals_);
    QCOMPARE(l.styleSheet(), style);
    QCOMPARE(l.getColor(), color);
}

void TestColorLabel::clickOpensDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("colour chosen") << true;
    QTest::newRow("dialog cancelled") << false;
}

// The answerer is registered before the click, because the click opens a modal colour dialog that
// only the answerer can close.
void TestColorLabel::clickOpensDialog()
{
    QFETCH(bool, accept);
    ColorLabel l;
    l.resize(40, 20);
    l.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l));
    QSignalSpy changed(&l, &ColorLabel::ColorChanged);
    QString title;
    QColor initial;
    auto answered = wt::answerModal(QString(), [&](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        initial = dialog->currentColor();
        // The colour is changed before both accept and reject, so the cancelled row shows that a
        // changed but rejected choice is discarded.
        dialog->setCurrentColor(QColor(0x11, 0x22, 0x33));
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
    QTest::mouseClick(&l, Qt::LeftButton);
    // QTRY_VERIFY keeps the event loop running until the answerer has handled the dialog.
    QTRY_VERIFY(*answered);
    // The dialog must open with this fixed title and start from the label's current colour.
    QCOMPARE(title, QStringLiteral("颜色选择"));
    QCOMPARE(initial, QColor(Qt::white));
    QCOMPARE(changed.count(), accept ? 1 : 0);
    QCOMPARE(l.getColor(), accept ? QColor(0x11, 0x22, 0x33) : QColor(Qt::white));
}

// ---------------------------------------------------------------------------------------------

class TestMyFontComboBox : public QObject
{
    Q_OBJECT
private slots:
    void filter_data();
    void filter();
    void listsInstalledChineseFonts();
    void currentFont();
};

void TestMyFontComboBox::filter_data()
{
    // The rows show the rule. Names whose first character lies from A to z are dropped, and that
    // range includes [ and the other marks between Z and a. Names containing @ or 等线 are dropped,
    // and so are empty names. What remains is sorted and has duplicates removed. @ and { lie just
    // outside A..z, yet @vertical is still dropped because it contains @.
    QTest::addColumn<QStringList>("in");
    QTest::addColumn<QStringList>("out");
    QTest::newRow("latin first letters dropped, A to z")
        << QStringList{QStringLiteral("Arial"), QStringLiteral("zfont"), QStringLiteral("宋体"), QStringLiteral("[bracket]")}
        << QStringList{QStringLiteral("宋体")};
    QTest::newRow("characters just outside A..z stay")
        << QStringList{QStringLiteral("@vertical"), QStringLiteral("{curly}"), QStringLiteral("1font")}
        << QStringList{QStringLiteral("1font"), QStringLiteral("{curly}")};
    QTest::newRow("@ anywhere, 等线 and empty dropped")
        << QStringList{QStringLiteral("黑@体"), QStringLiteral("等线 Light"), QString(), QStringLiteral("微软雅黑")}
        << QStringList{QStringLiteral("微软雅黑")};
    QTest::newRow("sorted and unique")
        << QStringList{QStringLiteral("黑体"), QStringLiteral("宋体"), QStringLiteral("黑体"), QStringLiteral("仿宋")}
        << QStringList{QStringLiteral("仿宋"), QStringLiteral("宋体"), QStringLiteral("黑体")};
}

void TestMyFontComboBox::filter()
{
    QFETCH(QStringList, in);
    QFETCH(QStringList, out);
    QCOMPARE(MyFontComboBox::FilterFontNames(in), out);
}

void TestMyFontComboBox::listsInstalledChineseFonts()
{
    MyFontComboBox box;
    // The box is read-only and shows at most 5 items at a time.
    QVERIFY(!box.isEditable());
    QCOMPARE(box.maxVisibleItems(), 5);
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items.append(box.itemText(i));
    // The kit's dependency list installs WenQuanYi Micro Hei; it is listed by its Chinese name.
    QVERIFY2(items.contains(QStringLiteral("文泉驿微米黑")), qPrintable(items.join(QLatin1Char(','))));
    // The box's own list must already obey the filter: filtering it must return it unchanged.
    QCOMPARE(MyFontComboBox::FilterFontNames(items), items);
}

void TestMyFontComboBox::currentFont()
{
    MyFontComboBox box;
    QVERIFY(box.count() > 0);
    QSignalSpy changed(&box, &MyFontComboBox::currentFontChanged);
    // Choosing a font by family must update both the shown text and currentFont.
    box.setCurrentFont(QFont(QStringLiteral("文泉驿微米黑")));
    QCOMPARE(box.currentText(), QStringLiteral("文泉驿微米黑"));
    QCOMPARE(box.currentFont().family(), QStringLiteral("文泉驿微米黑"));
    // The alias resolves to the installed font.
    QVERIFY(QFontInfo(box.currentFont()).family().contains(QStringLiteral("WenQuanYi Micro Hei"))
            || QFontInfo(box.currentFont()).family() == QStringLiteral("文泉驿微米黑"));
    // Setting the same family a second time must not emit currentFontChanged.
    const int before = changed.count();
    box.setCurrentFont(QFont(QStringLiteral("文泉驿微米黑"))); // the same family: no change
    QCOMPARE(changed.count(), before);
}

// ---------------------------------------------------------------------------------------------

class TestVolumeMenu : public QObject
{
    Q_OBJECT
private slots:
    void clamping_data();
    void clamping();
    void pressAndDragSetValue();
    void pressOutsideHides();
};

void TestVolumeMenu::clamping_data()
{
    QTest::addColumn<float>("in");
    QTest::addColumn<float>("out");
    QTest::newRow("inside") << 0.25f << 0.25f;
    QTest::newRow("above one") << 1.7f << 1.0f;
    QTest::newRow("below zero") << -0.2f << 0.0f;
}

void TestVolumeMenu::clamping()
{
    QFETCH(float, in);
    QFETCH(float, out);
    // The value starts at 0.5, so every row is a change and emits once. Setting the same input
    // again must emit nothing, which shows that the stored clamped value is compared: 1.7 given
    // twice stays at 1.0.
    VolumeMenu m;
    m.SetValue(0.5f);
    QSignalSpy changed(&m, &VolumeMenu::ValueChange);
    m.SetValue(in);
    QCOMPARE(m.GetValue(), out);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toFloat(), out);
    m.SetValue(in);
    QCOMPARE(changed.count(), 1);
}

void TestVolumeMenu::pressAndDragSetValue()
{
    VolumeMenu m;
    m.move(100, 100);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    const QRect t = m.TrackRect();
    QSignalSpy changed(&m, &VolumeMenu::ValueChange);
    // The track maps its top to 1.0 and its bottom to 0.0. A press sets the value, and moving
    // while pressed makes it follow the pointer.
    wt::press(&m, m.mapToGlobal(QPoint(t.center().x(), t.top())));
    QCOMPARE(m.GetValue(), 1.0f);
    wt::move(&m, m.mapToGlobal(QPoint(t.center().x(), t.bottom())));
    QCOMPARE(m.GetValue(), 0.0f);
    wt::move(&m, m.mapToGlobal(QPoint(t.center().x(), t.bottom() + 40))); // past the end: clamped
    QCOMPARE(m.GetValue(), 0.0f);
    wt::release(&m, m.mapToGlobal(QPoint(t.center().x(), t.bottom() + 40)));
    // Two emissions in all over the press, the two moves and the release.
    QCOMPARE(changed.count(), 2);
}

void TestVolumeMenu::pressOutsideHides()
{
    VolumeMenu m;
    m.move(100, 100);
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    // (20, 20) is outside the menu placed at (100, 100), so this press must hide it. QTRY waits in
    // case the hiding is deferred.
    wt::press(&m, QPoint(20, 20));
    QTRY_VERIFY(!m.isVisible());
}

// ---------------------------------------------------------------------------------------------

class TestQDynamicScrollBar : public QObject
{
    Q_OBJECT
private slots:
    void endNeedRefresh_data();
    void endNeedRefresh();
};

void TestQDynamicScrollBar::endNeedRefresh_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("emitted");
    // EndNeedRefresh fires only for a downward wheel, with a negative angle, when the bar already
    // sits at its maximum of 100. In the middle the wheel just scrolls, and the value rises above
    // 50.
    QTest::newRow("at the end, wheel down") << 100 << -120 << 1;
    QTest::newRow("at the end, wheel up") << 100 << 120 << 0;
    QTest::newRow("in the middle, wheel down") << 50 << -120 << 0;
}

void TestQDynamicScrollBar::endNeedRefresh()
{
    QFETCH(int, start);
    QFETCH(int, angle);
    QFETCH(int, emitted);
    QDynamicScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.setSingleStep(1);
    bar.resize(12, 200);
    bar.setValue(start);
    QSignalSpy refresh(&bar, &QDynamicScrollBar::EndNeedRefresh);
    const QPointF pos(6, 100);
    QWheelEvent wheel(pos, bar.mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers the wheel straight to the bar, so the bar never needs to be shown.
    QApplication::sendEvent(&bar, &wheel);
    QCOMPARE(refresh.count(), emitted);
    if (start == 50)
        QVERIFY(bar.value() > 50);
}

// ---------------------------------------------------------------------------------------------

class TestVRollPanel : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void queueLimit();
    void rollsInOrder();
    void clearCurrentText();
};

void TestVRollPanel::defaults()
{
    VRollPanel p;
    // The roll time defaults to 250, and a new panel has no text.
    QCOMPARE(p.rollTime(), 250);
    QCOMPARE(p.text(), QString());
    p.setRollTime(40);
    QCOMPARE(p.rollTime(), 40);
}

void TestVRollPanel::queueLimit()
{
    VRollPanel p;
    p.setRollTime(60000); // nothing rolls in while the queue is filled
    for (int i = 1; i <= 7; ++i)
        p.setText(QStringLiteral("t%1").arg(i));
    // Seven texts go in, but the queue holds five, so the sixth and seventh overwrite the last
    // slot. text() reports the newest one.
    QCOMPARE(p.queuedCount(), 5);
    QCOMPARE(p.text(), QStringLiteral("t7")); // the fifth entry was replaced twice
}

void TestVRollPanel::rollsInOrder()
{
    VRollPanel p;
    p.resize(200, 30);
    p.setRollTime(30);
    QStringList shown;
    // A 1 ms timer samples currentText so that each roll-in is seen. Repeated samples are skipped,
    // and empty ones are removed afterwards, which leaves only the order in which the texts
    // appeared.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (shown.isEmpty() || shown.last() != p.currentText())
            shown.append(p.currentText());
    });
    watcher.start(1);
    p.setText(QStringLiteral("a"));
    p.setText(QStringLiteral("b"));
    p.setText(QStringLiteral("c"));
    // The test waits for the queue to drain, at most 5 s, so all three texts roll through at 30 ms
    // each.
    QTRY_COMPARE_WITH_TIMEOUT(p.queuedCount(), 0, 5000);
    watcher.stop();
    shown.removeAll(QString());
    QCOMPARE(shown, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    QCOMPARE(p.text(), QStringLiteral("c"));
}

void TestVRollPanel::clearCurrentText()
{
    VRollPanel p;
    p.setRollTime(1);
    p.setText(QStringLiteral("x"));
    QTRY_COMPARE(p.currentText(), QStringLiteral("x"));
    // clearCurrentText must empty both the shown text and text().
    p.clearCurrentText();
    QCOMPARE(p.currentText(), QString());
    QCOMPARE(p.text(), QString());
}

// ---------------------------------------------------------------------------------------------

class TestQLineDelegate : public QObject
{
    Q_OBJECT
private slots:
    void drawsBottomLine();
};

void TestQLineDelegate::drawsBottomLine()
{
    QListWidget list;
    list.setStyleSheet(QStringLiteral("QListWidget{background:#000000;border:none;}"));
    auto* delegate = new QLineDelegate(&list);
    delegate->setPen(QPen(QColor(255, 0, 0), 5));
    // The width of 5 is not kept: the pen's width is expected to come back as 1, while its red
    // colour is used for drawing.
    QCOMPARE(delegate->pen().width(), 1);
    list.setItemDelegate(delegate);
    list.setFocusPolicy(Qt::NoFocus);
    list.addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    list.resize(200, 120);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QRect first = list.visualItemRect(list.item(1)); // neither current nor selected
    const QImage img = list.viewport()->grab().toImage();
    // The item's last pixel row, bottom(), must be red. Two rows higher must not be, which shows
    // that the line is drawn only along the bottom.
    QCOMPARE(img.pixelColor(first.center().x() + 40, first.bottom()), QColor(255, 0, 0));
    QVERIFY(img.pixelColor(first.center().x() + 40, first.bottom() - 2) != QColor(255, 0, 0));
}

// ---------------------------------------------------------------------------------------------

class TestMyListWidgetItem : public QObject
{
    Q_OBJECT
private slots:
    void reportsStateAndIndex();
};

void TestMyListWidgetItem::reportsStateAndIndex()
{
    MyListWidgetItem item(QStringLiteral("选项"));
    // A new item reports index -1 until setIndex is called.
    QCOMPARE(item.getIndex(), -1);
    item.setIndex(3);
    QCOMPARE(item.getIndex(), 3);
    QCOMPARE(item.text(), QStringLiteral("选项"));
    QSignalSpy spy(&item, &MyListWidgetItem::checkStateAndIndex);
    item.resize(100, 30);
    // One click inside the item must emit checkStateAndIndex once, carrying true and the stored
    // index 3.
    QTest::mouseClick(&item, Qt::LeftButton, Qt::NoModifier, QPoint(8, 15));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(0).at(1).toInt(), 3);
}

// ---------------------------------------------------------------------------------------------

int main(int argc, char** argv)
{
    // All test objects share one QApplication and get the same command-line arguments. qExec
    // returns each object's failure count, and main returns 1 if any object failed.
    QApplication app(argc, argv);
    int failures = 0;
    TestColorLabel colorLabel;
    TestMyFontComboBox fontCombo;
    TestVolumeMenu volumeMenu;
    TestQDynamicScrollBar scrollBar;
    TestVRollPanel rollPanel;
    TestQLineDelegate lineDelegate;
    TestMyListWidgetItem listItem;
    for (QObject* test : std::initializer_list<QObject*>{&colorLabel, &fontCombo, &volumeMenu, &scrollBar,
                                                          &rollPanel, &lineDelegate, &listItem})
        failures += QTest::qExec(test, argc, argv);
    return failures ? 1 : 0;
}

#include "tst_controls.moc"
