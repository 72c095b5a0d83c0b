#pragma once
// Everything velmar_utils offers, for callers that want it all.
#include "CCMD5.h"
#include "CMD5.h"
#include "Conversions.h"
#include "HttpManager.h"
#include "JsonReaders.h"
#include "LogManager.h"
#include "Singleton.h"
#include "SslTrust.h"
#include "SystemInfo.h"
#include "Version.h"
