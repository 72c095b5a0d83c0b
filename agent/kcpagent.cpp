/*
 * Wraps a shared RDPagent engine so that copies of a KcpAgent share one running engine. The
 * constructor checks its arguments in a fixed order and stores the first failure in error_, and
 * only then creates and starts the engine. Each holder registers with AddHolder, and Release calls
 * Stop only when DropHolder returns true. Once an engine exists, GetLastError and GetListenUrl
 * read it rather than the stored value.
 */
#include "kcpagent.h"

#include "agenttrace.h"
#include "rdpagent.h"

KcpAgent::KcpAgent(const char *serverUrl, int flagA, int flagB, int timeoutSeconds, const char *greeting,
                   int greetingLength)
{
    if (flagA != 0 && flagA != 1) {
        error_ = -2001;
        return;
    }
    if (flagB != 0 && flagB != 1) {
        error_ = -2002;
        return;
    }
    if (!serverUrl || timeoutSeconds <= 2) {
        error_ = -2003;
        return;
    }
    engine_ = std::make_shared<RDPagent>(serverUrl, timeoutSeconds, greeting, greetingLength);
    // The holder is registered before Start, so the failure path's DropHolder balances it.
    engine_->AddHolder();
    error_ = engine_->Start();
    if (error_ != 0) {
        engine_->DropHolder();
        engine_.reset();
    }
}

KcpAgent::KcpAgent(const KcpAgent &other) : engine_(other.engine_), error_(other.error_)
{
    if (engine_)
        engine_->AddHolder();
}

KcpAgent &KcpAgent::operator=(const KcpAgent &other)
{
    // Taking the other engine's hold before Release keeps the hold counts balanced.
    if (this != &other && engine_ != other.engine_) {
        if (other.engine_)
            other.engine_->AddHolder();
        Release();
        engine_ = other.engine_;
    }
    // The error code is copied even when both objects already share the engine.
    error_ = other.error_;
    return *this;
}

KcpAgent::~KcpAgent()
{
    Release();
}

void KcpAgent::Release()
{
    if (engine_ && engine_->DropHolder())
        engine_->Stop();
    engine_.reset();
}

int KcpAgent::GetLastError()
{
    return engine_ ? engine_->LastError() : error_;
}

const char *KcpAgent::GetListenUrl()
{
    return engine_ ? engine_->ListenUrl() : nullptr;
}

const char *KcpAgent::GetRDPVersion()
{
    // Static version text, available with or without an engine.
    return RDPagent::kVersion;
}

void KcpAgent::SetSpeedCallBack(void (*callback)(void *, double, double), void *user)
{
    if (engine_)
        engine_->SetSpeedCallBack(callback, user);
}

void KcpAgent::SetRunInfoCallBack(void (*callback)(void *, const char *), void *user)
{
    if (engine_)
        engine_->SetRunInfoCallBack(callback, user);
}

void KcpAgent::SetTraceCallBack(void (*callback)(void *, const char *), void *user)
{
    // Process-wide: it works even when this agent has no engine.
    AgentTrace::Set(callback, user);
}
