#pragma once

#include "Singleton.h"
#include "velmar_work_export.h"

#include <QHash>
#include <QString>

/// The message codes of the chat protocol, by "cmdid". Created by its first user through
/// Singleton<VelmarDanmuMessageDefine> and kept for the life of the process.
class VELMAR_WORK_EXPORT VelmarDanmuMessageDefine : public Singleton<VelmarDanmuMessageDefine> {
public:
    /// Code of a name missing from the table (for example "logout" and "getdefaultuc").
    static constexpr ushort kUnknownCode = 0xCCBB;

    VelmarDanmuMessageDefine();
    ~VelmarDanmuMessageDefine() override;

    /// The code sent in the frame header for a payload with this "cmdid".
    ushort GetCode(const QString& cmdid) const;
    /// The name of a code; empty when unknown.
    QString GetName(ushort code) const;

private:
    QHash<QString, ushort> name_to_code_;
    QHash<ushort, QString> code_to_name_;
};
