/*
 * Turns a refusal code into a stable word for the log and into the sentence the window shows. In
 * that sentence, a fixed prefix comes first, then the reason for the code, then the detail in
 * full-width parentheses when there is one.
 */
#include "PatchRefusal.h"

QString PatchRefusal::CodeName() const
{
    switch (code) {
    case None: return QStringLiteral("none");
    case Unsigned: return QStringLiteral("unsigned");
    case Malformed: return QStringLiteral("malformed");
    case BadSignature: return QStringLiteral("bad-signature");
    case UnknownKey: return QStringLiteral("unknown-key");
    case Expired: return QStringLiteral("expired");
    case Rollback: return QStringLiteral("rollback");
    case WrongKind: return QStringLiteral("wrong-kind");
    case FileMismatch: return QStringLiteral("file-mismatch");
    case UnsafeName: return QStringLiteral("unsafe-name");
    case NoDigest: return QStringLiteral("no-digest");
    case TooLarge: return QStringLiteral("too-large");
    }
    // Reached only for a value outside the enum, because every named code returns inside the
    // switch.
    return QString();
}

QString PatchRefusal::Text() const
{
    QString why;
    switch (code) {
    // None is no refusal, so there is no sentence at all, not even the prefix.
    case None: return QString();
    case Unsigned: why = QStringLiteral("更新没有签名"); break;
    case Malformed: why = QStringLiteral("签名或文件列表已损坏"); break;
    case BadSignature: why = QStringLiteral("签名无效，更新可能被篡改"); break;
    case UnknownKey: why = QStringLiteral("签名密钥不受信任"); break;
    case Expired: why = QStringLiteral("更新信息已过期"); break;
    case Rollback: why = QStringLiteral("版本比已安装的旧"); break;
    case WrongKind: why = QStringLiteral("签名不属于这个更新"); break;
    case FileMismatch: why = QStringLiteral("文件内容与签名不符"); break;
    case UnsafeName: why = QStringLiteral("文件路径在安装目录之外"); break;
    case NoDigest: why = QStringLiteral("文件缺少摘要"); break;
    case TooLarge: why = QStringLiteral("下载超过签名的大小"); break;
    }
    // Example: FileMismatch with detail "game.dll" gives the prefix, the mismatch reason, then
    // "（game.dll）". An empty detail adds nothing after the reason.
    return QStringLiteral("已拒绝更新：") + why + (detail.isEmpty() ? QString() : QStringLiteral("（") + detail + QStringLiteral("）"));
}
