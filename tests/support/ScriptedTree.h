#pragma once
// A scripted object tree for tests, benchmarks and fuzz targets of the
// command protocol: one generic board of one span of a chosen number of
// channels, whose call controls act out a call without any network:
// MakeCall goes Dialing, then Connected; Disconnect goes Idle; channels may
// make the object model's DTMF, tone and fax controls. Header-only,
// so fuzz targets (which do not link the test helpers) can use it too.
//
// ScriptedTreeFactory registers the objects as the object factory while it
// lives; ScriptedTreeObjects offers the same create and destroy entries for
// code that forwards to a factory of its own.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "telephony/CQZBoard.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"
#include "telephony/CQZSpan.h"
#include "telephony/qz_object_factory.h"

namespace qztest {

// Callee texts that make the scripted call control misbehave.
inline constexpr const char* kCalleeRefused = "refuse"; // MakeCall answers 0
inline constexpr const char* kCalleeThrows = "throw";   // MakeCall throws

class ScriptedCallControl : public QZAPI::CQZCallControl {
  public:
    // As a SIP call control does: opening the channel makes the call idle.
    int32_t OnOpen() override { return Open(); }
    int32_t OnClose() override { return Close(); }

    int32_t MakeCall(const char* caller, const char* callee) override {
        const std::string target = callee != nullptr ? callee : "";
        if (target == kCalleeThrows)
            throw std::runtime_error("scripted failure");
        if (target == kCalleeRefused)
            return 0;
        QZAPI::CMutexLock lock(GetChannelMutex());
        SetCaller(caller);
        SetCallee(callee);
        SetStatus(QZAPI::QZ_CALL_DIALING);
        return OnRemoteAnswered();
    }
    int32_t MakeCallEx(const char* caller, const char* callee, const char*, const char*,
                       const char*, const char* authPassword, const char*,
                       uint16_t destPort) override {
        lastAuthPassword = authPassword != nullptr ? authPassword : "";
        lastDestPort = destPort;
        return MakeCall(caller, callee);
    }
    int32_t Disconnect() override {
        SetStatus(QZAPI::QZ_CALL_IDLE);
        return 1;
    }

    std::string lastAuthPassword;
    uint16_t lastDestPort = 0;
};

// The shape every scripted tree is built with; tests may change it before
// the server is made.
struct ScriptedTreeShape {
    int32_t channels = 2;
    bool controls = false; // channels make their DTMF, tone and fax controls
};

inline ScriptedTreeShape& ScriptedShape() {
    static ScriptedTreeShape shape;
    return shape;
}

// A channel that makes the generic DTMF, tone and fax controls of the
// object model and frees them again.
class ScriptedControlChannel : public QZAPI::CQZChannel {
  public:
    bool Init() override {
        SetDTMFControl(CreateDTMFControl());
        SetToneControl(CreateToneControl());
        SetFaxControl(CreateFaxControl());
        return CQZChannel::Init();
    }
    bool Uninit() override {
        DestroyDTMFControl(GetDTMFControl());
        DestroyToneControl(GetToneControl());
        DestroyFaxControl(GetFaxControl());
        SetDTMFControl(nullptr);
        SetToneControl(nullptr);
        SetFaxControl(nullptr);
        return CQZChannel::Uninit();
    }
};

class ScriptedSpan : public QZAPI::CQZSpan {
  public:
    int32_t GetChannelCount() override { return ScriptedShape().channels; }
};

class ScriptedBoard : public QZAPI::CQZBoard {
  public:
    int32_t GetSpanCount() override { return 1; }
};

class ScriptedServer : public QZAPI::CQZServer {
  public:
    int32_t GetGenericBoardCount() override { return 1; }
    // The test host may not raise its priority; nothing depends on it here.
    bool SetProcessPriority(int32_t) override { return true; }
};

struct ScriptedTreeObjects {
    static QZAPI::CQZObject* Create(int32_t type) {
        switch (type) {
        case QZAPI::QZ_OBJECT_SERVER:
            return new ScriptedServer;
        case QZAPI::QZ_OBJECT_BOARD:
            return new ScriptedBoard;
        case QZAPI::QZ_OBJECT_SPAN:
            return new ScriptedSpan;
        case QZAPI::QZ_OBJECT_CHANNEL:
            if (ScriptedShape().controls)
                return new ScriptedControlChannel;
            return new QZAPI::CQZChannel;
        case QZAPI::QZ_OBJECT_CALL_CONTROL:
            return new ScriptedCallControl;
        default:
            return nullptr;
        }
    }
    static void Destroy(int32_t, QZAPI::CQZObject* object) { delete object; }
};

// Registers the scripted objects as the object factory while it lives.
class ScriptedTreeFactory {
  public:
    ScriptedTreeFactory() : m_previous(QZAPI::GetObjectFactory()) {
        m_record.create = ScriptedTreeObjects::Create;
        m_record.destroy = ScriptedTreeObjects::Destroy;
        QZAPI::SetObjectFactory(&m_record);
    }
    ~ScriptedTreeFactory() { QZAPI::SetObjectFactory(m_previous); }
    ScriptedTreeFactory(const ScriptedTreeFactory&) = delete;
    ScriptedTreeFactory& operator=(const ScriptedTreeFactory&) = delete;

  private:
    QZAPI::qz_object_factory m_record;
    const QZAPI::qz_object_factory* m_previous;
};

// A scripted server made, initialised and started (channels open, calls
// idle), and torn down again at the end. Init also starts the command
// server while the command-server switch is on.
class ScriptedTree {
  public:
    explicit ScriptedTree(int32_t channels = 2, bool controls = false) {
        ScriptedShape().channels = channels;
        ScriptedShape().controls = controls;
        m_server = QZAPI::CreateFactoryObjectAs<QZAPI::CQZServer>(QZAPI::QZ_OBJECT_SERVER);
        m_started = m_server != nullptr && m_server->Init() && m_server->Start();
    }
    ~ScriptedTree() {
        if (m_server == nullptr)
            return;
        m_server->Stop();
        m_server->Uninit();
        QZAPI::DestroyFactoryObject(QZAPI::QZ_OBJECT_SERVER, m_server);
    }
    ScriptedTree(const ScriptedTree&) = delete;
    ScriptedTree& operator=(const ScriptedTree&) = delete;

    bool Started() const { return m_started; }
    QZAPI::CQZServer* Server() const { return m_server; }
    ScriptedCallControl* Call(int32_t channel) const {
        QZAPI::CQZChannel* target = m_server != nullptr ? m_server->GetChannel(channel) : nullptr;
        return target != nullptr ? static_cast<ScriptedCallControl*>(target->GetCallControl())
                                 : nullptr;
    }

  private:
    ScriptedTreeFactory m_factory;
    QZAPI::CQZServer* m_server = nullptr;
    bool m_started = false;
};

} // namespace qztest
