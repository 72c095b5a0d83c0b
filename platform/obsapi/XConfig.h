#pragma once

#include "XElement.h"

#include <memory>

/// A settings tree kept in a JSON file (the host's scene file).
///
/// File layout: one JSON object per element, {"name": ..., "values": {key: text}, "elements": [...]},
/// starting with the root element.
class OBSAPI_EXPORT XConfig {
public:
    XConfig();
    ~XConfig();

    /// Reads `path`. A missing file gives an empty root (true); an unreadable or malformed file gives
    /// an empty root and false, and the broken file is left untouched until Save is called.
    bool Open(const QString& path);
    /// Writes the tree to the file given to Open (atomically); false on failure.
    bool Save() const;
    /// Writes to another file and makes it the file of this config.
    bool SaveAs(const QString& path);
    void Close();

    XElement* GetRootElement() const { return root_.get(); }
    QString GetPath() const { return path_; }

private:
    QString path_;
    std::unique_ptr<XElement> root_;
};
