#include "MscVoices.h"

#include <cctype>

namespace msc {

namespace {

// Mandarin is spoken by espeak-ng's pinyin voice: the plain "cmn" voice of espeak-ng 1.51 reads
// Chinese wrongly. Regional Mandarin voices take the nearest Mandarin variant; Cantonese is "yue".
const Voice kVoices[] = {
    {"xiaoyan", "cmn-latn-pinyin+f2", 0},
    {"yanping", "cmn-latn-pinyin+f3", 0},
    {"yufeng", "cmn-latn-pinyin+m3", 0},
    {"jinger", "cmn-latn-pinyin+f4", 0},
    {"donaldduck", "cmn-latn-pinyin+Tweaky", 20},
    {"baybyxu", "cmn-latn-pinyin+f5", 30},
    {"nannan", "cmn-latn-pinyin+f1", 35},
    {"xiaomeng", "cmn-latn-pinyin+f1", 0},
    {"xiaolin", "cmn-latn-pinyin+f5", 5},   // Taiwanese Mandarin
    {"xiaoqian", "cmn-latn-pinyin+f3", -5}, // north-eastern
    {"xiaorong", "cmn-latn-pinyin+f4", 5},  // Sichuan
    {"xiaokun", "cmn-latn-pinyin+m2", 0},   // Henan
    {"xiaoqiang", "cmn-latn-pinyin+m4", 0}, // Hunan
    {"xiaomei", "yue+f2", 0},
    {"dalong", "yue+m3", 0},
    {"catherine", "en-us+f2", 0},
    {"john", "en+m3", 0},
};

bool SameName(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && !b[i];
}

} // namespace

const Voice* FindVoice(const std::string& name)
{
    for (const Voice& voice : kVoices) {
        if (SameName(name, voice.name))
            return &voice;
    }
    return nullptr;
}

} // namespace msc
