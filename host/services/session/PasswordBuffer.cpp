#include "PasswordBuffer.h"

#include <cstring>

namespace {

/// Zeros over `count` characters at `data`. Written through a volatile pointer so that the stores
/// stay even when the block is freed right after (a plain memset before delete may be dropped).
void Zero(QChar* data, int count)
{
    volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(data);
    for (size_t i = 0, n = size_t(count) * sizeof(QChar); i < n; ++i)
        bytes[i] = 0;
}

} // namespace

PasswordBuffer::~PasswordBuffer()
{
    if (data_)
        Zero(data_.get(), capacity_);
}

void PasswordBuffer::Set(const QString& text)
{
    Wipe();
    if (text.size() > capacity_) {
        data_.reset(); // wiped above
        data_.reset(new QChar[size_t(text.size())]);
        capacity_ = text.size();
    }
    if (!text.isEmpty())
        std::memcpy(static_cast<void*>(data_.get()), text.constData(), size_t(text.size()) * sizeof(QChar));
    size_ = text.size();
}

void PasswordBuffer::Wipe()
{
    if (data_)
        Zero(data_.get(), capacity_);
    size_ = 0;
}

QString PasswordBuffer::View() const
{
    return size_ > 0 ? QString::fromRawData(data_.get(), size_) : QString();
}
