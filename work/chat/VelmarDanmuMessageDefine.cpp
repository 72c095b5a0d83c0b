/*
 * Maps chat protocol message names to the 16-bit codes carried in frame headers, and back. The
 * constructor fills two hashes from one static table, and the lookups only read them afterwards.
 */
#include "VelmarDanmuMessageDefine.h"

namespace {

struct CodeEntry {
    const char* name;
    ushort code;
};

// Each name and each code appears once, so the two hashes built from this table are exact inverses
// of each other.
const CodeEntry kCodes[] = {
    {"svrisokreq", 0x0101},
    {"chatmessage", 0x0F06},
    {"toolmsg", 0x0F08},
    {"loginreq", 0x0F0C},
    {"blockuser", 0x0F1C},
    {"blockusernotify", 0x0F1D},
    {"error", 0x0F37},
    {"live", 0x0F3B},
    {"authorReq", 0x0F41},
    {"PublisherPushState", 0x0F42},
    {"Gift.Send", 0x1036},
    {"AnchorLotteryV1.TurnOn", 0x1109},
    {"AnchorLotteryV1.TurnOff", 0x110A},
    {"CatonPlayData", 0x0001},
    {"CatonFirstScreenData", 0x0002},
    {"CatonLoadData", 0x0003},
    {"CatonBlackData", 0x0004},
    {"CatonCdnChangeData", 0x0005},
    {"CatonRateChangeData", 0x0006},
    {"CatonBreakSilenceData", 0x0007},
    {"CatonHeartBeat", 0x0008},
    {"CdnLineReq", 0x000D},
    {"CdnLineAct", 0x000E},
    {"CdnBlackReq", 0x000F},
    {"CdnLineInfo", 0x0010},
    {"PublisherReport", 0x0011},
    {"PublisherAct", 0x0012},
    {"CheckCdnIp", 0x0013},
    {"PublisherCheckCdnIp", 0x0014},
};

} // namespace

VelmarDanmuMessageDefine::VelmarDanmuMessageDefine()
{
    for (const CodeEntry& entry : kCodes) {
        const QString name = QString::fromLatin1(entry.name);
        name_to_code_.insert(name, entry.code);
        code_to_name_.insert(entry.code, name);
    }
}

VelmarDanmuMessageDefine::~VelmarDanmuMessageDefine() = default;

ushort VelmarDanmuMessageDefine::GetCode(const QString& cmdid) const
{
    // A name absent from the table, the empty name included, yields kUnknownCode.
    return name_to_code_.value(cmdid, kUnknownCode);
}

QString VelmarDanmuMessageDefine::GetName(ushort code) const
{
    // An unknown code yields a default-constructed, empty QString.
    return code_to_name_.value(code);
}
