/*
 * Finds the loaded file holding an address through dladdr, empty when unresolved.
 */
#include "LibraryAddress.h"

#include <QFile>

#include <dlfcn.h>

QString LibraryFileOf(const void* address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return QString();
    return QFile::decodeName(info.dli_fname);
}
