// The host's scene file: XConfig reading a JSON file into XElement trees, and the typed readers of
// the values.
//
// Input: the file's bytes. Checks: the float reader gives finite values only; a tree written out
// and read in again is the same tree; values set through the typed writers read back exactly.
#include "FuzzSupport.h"
#include "XConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

/// XConfig reads a file: one per process, in memory when the system offers a RAM folder (a file
/// rewritten on disk for every input made the run wait on the disk, not on the reader).
QString ScratchFile()
{
    // A plain array: it outlives every static destructor, so the exit handler can still name it.
    static char path[256] = {};
    if (!path[0]) {
        const QString folder = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        std::snprintf(path, sizeof path, "%s/velmar-fuzz-scene-%d.json", qUtf8Printable(folder), int(getpid()));
        std::atexit([] { std::remove(path); });
    }
    return QString::fromUtf8(path);
}

long long g_sink = 0;

void Walk(XElement* element, int depth)
{
    const QJsonObject values = element->ToJson().value(QLatin1String("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const std::wstring name = it.key().toStdWString();
        if (name.find(L'\0') != std::wstring::npos)
            continue; // kept, but out of reach of the C-string interface: nothing to read
        const int i = element->GetInt(name.c_str(), 12345);
        const float f = element->GetFloat(name.c_str(), 0.5f);
        FUZZ_CHECK(std::isfinite(f));
        const DWORD hex = element->GetHex(name.c_str(), 0xDEADBEEF);
        g_sink += i + hex + (std::isnan(f) ? 1 : 0) + element->GetQString(name.c_str()).size();
        FUZZ_CHECK(element->HasItem(name.c_str()));
    }
    for (UINT c = 0; c < element->NumElements() && depth < 64; ++c)
        Walk(element->GetElementByID(c), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (FuzzSupport::QuietProcess(), true);
    (void)quiet;
    {
        QFile file(ScratchFile());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    XConfig config;
    config.Open(ScratchFile());
    XElement* root = config.GetRootElement();
    FUZZ_CHECK(root);
    Walk(root, 0);

    // Out and in again: the same tree.
    const QJsonObject json = root->ToJson();
    XElement copy(L"root");
    copy.FromJson(json);
    FUZZ_CHECK(copy.ToJson() == json);

    // Typed writers read back, whatever the element held before.
    const int i = int(size * 2654435761u);
    root->SetInt(L"fuzz.int", i);
    FUZZ_CHECK(root->GetInt(L"fuzz.int", 0) == i);
    float f;
    uint32_t bits = uint32_t(size * 40503u) ^ (size ? data[0] : 0);
    std::memcpy(&f, &bits, sizeof f);
    if (std::isfinite(f)) {
        root->SetFloat(L"fuzz.float", f);
        const float back = root->GetFloat(L"fuzz.float", 0.0f);
        FUZZ_CHECK(std::memcmp(&back, &f, sizeof f) == 0);
    }
    root->SetHex(L"fuzz.hex", DWORD(bits));
    FUZZ_CHECK(root->GetHex(L"fuzz.hex", 0) == DWORD(bits));
    return 0;
}
