#pragma once

/// The stored default chat server list, in the server-list text form (Base64 of the JSON object).
extern const char kDefaultDanmuServers[];
