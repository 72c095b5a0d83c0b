#include "FontEnumerator_p.h"

#include <fontconfig/fontconfig.h>

#include <memory>

// fontconfig: every font whose languages include Simplified Chinese; of its family names, the one
// marked zh-cn (else any zh), else the first. Qt registers these localized names as aliases, so a
// QFont built from one of them finds the font.
QStringList VelmarChineseFontNames()
{
    QStringList names;
    if (!FcInit()) // the process-wide configuration, shared with Qt
        return names;
    FcPattern* pattern = FcPatternCreate();
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);

    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        QString fallback, zh, zhCn;
        FcChar8* family = nullptr;
        for (int k = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(family));
            FcChar8* lang = nullptr;
            const QString l = FcPatternGetString(fonts->fonts[i], FC_FAMILYLANG, k, &lang) == FcResultMatch
                                  ? QString::fromUtf8(reinterpret_cast<const char*>(lang)).toLower()
                                  : QString();
            if (k == 0)
                fallback = name;
            if (l == QLatin1String("zh-cn") && zhCn.isEmpty())
                zhCn = name;
            else if (l.startsWith(QLatin1String("zh")) && zh.isEmpty())
                zh = name;
        }
        names.append(!zhCn.isEmpty() ? zhCn : !zh.isEmpty() ? zh : fallback);
    }

    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcLangSetDestroy(langs);
    FcPatternDestroy(pattern);
    return names;
}
