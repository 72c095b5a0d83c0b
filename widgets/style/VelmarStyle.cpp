#include "VelmarStyle.h"

#include <QFile>

QString VelmarDefaultStyleSheet()
{
    static const QString sheet = [] {
        QFile file(QStringLiteral(":/velmar_widgets/velmar_default.qss"));
        if (!file.open(QIODevice::ReadOnly))
            return QString(); // the resource is linked into this library; this cannot fail at run time
        return QString::fromUtf8(file.readAll());
    }();
    return sheet;
}
