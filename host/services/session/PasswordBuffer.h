#pragma once

#include <QChar>
#include <QString>

#include <memory>

/// A password held in storage of its own, overwritten in place when forgotten.
///
/// A QString is shared: a copy handed to a line edit, a signal or a request argument is the same
/// block of memory, and overwriting "our" copy (fill) first detaches it, so the block with the
/// password goes on living in the others and is later freed as it is. This buffer never shares its
/// block: Set() copies the characters in, View() lends them out without a copy for the call that
/// builds one request, and Wipe() writes zeros over the block itself.
///
/// Not copyable. GUI thread only, like its owner.
class PasswordBuffer {
public:
    PasswordBuffer() = default;
    /// Wipes, then frees the block.
    ~PasswordBuffer();
    PasswordBuffer(const PasswordBuffer&) = delete;
    PasswordBuffer& operator=(const PasswordBuffer&) = delete;

    /// Copies `text` in; what was held before is overwritten first. The caller's string is its own
    /// business: it should drop it as soon as it can.
    void Set(const QString& text);
    /// Overwrites every character of the block with zeros and empties the buffer. The block stays
    /// allocated (for the next Set) until the destructor.
    void Wipe();

    bool IsEmpty() const { return size_ == 0; }
    int Size() const { return size_; }

    /// The password for building one request, lent without a copy (QString::fromRawData over the
    /// block): valid only until the next Set() or Wipe(), and never to be kept. Whatever the
    /// receiver makes of it (an encoded request body, say) is its own copy.
    QString View() const;
    /// The block itself (Size() characters, then what remains of its capacity): what Wipe() clears.
    const QChar* Data() const { return data_.get(); }

private:
    std::unique_ptr<QChar[]> data_;
    int size_ = 0;
    int capacity_ = 0;
};
