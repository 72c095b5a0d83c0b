/*
 * Copies the scene API's image source classes, in its order, into SourceClass values with QString
 * names.
 */
#include "SourceClasses.h"

#include "OBSApi.h"

QList<SourceClass> RegisteredSourceClasses()
{
    QList<SourceClass> classes;
    for (const ImageSourceClass& cls : API->GetImageSourceClasses())
        classes.append({QString::fromStdWString(cls.className), QString::fromStdWString(cls.displayName)});
    return classes;
}
