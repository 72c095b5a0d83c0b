// The updater's reading of the published file list, its name check and its resource unpacking.
//
// Input: the file list body. The same bytes are also taken as one UTF-16 name (any code units,
// lone surrogates included) and as a ".qcompress" body. Checks: a name IsSafeName lets through stays
// inside the download folder once joined and cleaned, with either separator.
#include "FuzzSupport.h"
#include "PatchFiles.h"

#include <QDir>

namespace {

const QString kFolder = QStringLiteral("/velmar/download");

void CheckName(const QString& name)
{
    if (!PatchFiles::IsSafeName(name))
        return;
    FUZZ_CHECK(name.isValidUtf16());
    QString joined = kFolder + QLatin1Char('/') + name;
    joined.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString clean = QDir::cleanPath(joined);
    FUZZ_CHECK(clean.startsWith(kFolder + QLatin1Char('/')) && clean.size() > kFolder.size() + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (FuzzSupport::QuietProcess(), true);
    (void)quiet;
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    const QList<PatchEntry> entries = PatchFiles::ParseFileList(body);
    for (const PatchEntry& entry : entries) {
        CheckName(entry.name);
        // What the publishing side writes reads back the same.
        const PatchEntry again = PatchEntry::FromJson(entry.ToJson());
        FUZZ_CHECK(again.name == entry.name && again.compressed_size == entry.compressed_size
                   && again.origin_size == entry.origin_size && again.origin_md5 == entry.origin_md5
                   && again.origin_file_ver == entry.origin_file_ver);
    }

    CheckName(QString(reinterpret_cast<const QChar*>(data), int(size / 2)));
    CheckName(QString::fromUtf8(body));

    // The bytes as a downloaded resource whose entry agrees with its header. The declared length
    // is the server's word, which the file list also gives; it is kept small here so that a run
    // measures the unpacking, not the allocator.
    if (size >= 4) {
        const quint32 declared = (quint32(data[0]) << 24) | (quint32(data[1]) << 16) | (quint32(data[2]) << 8) | data[3];
        if (declared <= 1u << 20) {
            PatchEntry entry;
            entry.compressed_size = int(size);
            entry.origin_size = int(declared);
            QByteArray unpacked;
            QString why;
            if (PatchFiles::UnpackResource(entry, body, &unpacked, &why))
                FUZZ_CHECK(unpacked.size() == int(declared));
            else
                FUZZ_CHECK(unpacked.isEmpty() && !why.isEmpty());
        }
    }
    return 0;
}
