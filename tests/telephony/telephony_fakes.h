#pragma once
// Test doubles for the object tree: a factory that builds servers, boards,
// spans, channels and call controls of a given shape, recording fakes of the
// DSP, audio-control and command-server interfaces, and an event-line writer
// that keeps the lines it is given.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "telephony/CQZAudioControlInterface.h"
#include "telephony/CQZBoard.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZDSPInterface.h"
#include "telephony/CQZEventLineWriter.h"
#include "telephony/CQZNetCmdServerInterface.h"
#include "telephony/CQZServer.h"
#include "telephony/CQZSpan.h"
#include "telephony/qz_object_factory.h"

namespace qztest {

// text followed by the number, without a chain of string "+".
inline std::string Numbered(std::string text, int32_t number) {
    text += std::to_string(number);
    return text;
}

// A DSP that records the routes asked of it.
class FakeDSP : public QZAPI::CQZDSPInterface {
  public:
    struct Route {
        std::string operation;
        const QZAPI::CQZDSPInterface* other;
    };

    bool HalfConnect(QZAPI::CQZDSPInterface* other) override {
        return Record("HalfConnect", other);
    }
    bool HalfDisconnect(QZAPI::CQZDSPInterface* other) override {
        return Record("HalfDisconnect", other);
    }
    bool DuplexConnect(QZAPI::CQZDSPInterface* other) override {
        return Record("DuplexConnect", other);
    }
    bool DuplexDisconnect(QZAPI::CQZDSPInterface* other) override {
        return Record("DuplexDisconnect", other);
    }
    bool StartFrameTimer(int32_t periodMs) override {
        period = periodMs;
        return true;
    }
    void StopFrameTimer() override { period = 0; }

    std::vector<Route> routes;
    int32_t period = 0;

  private:
    bool Record(const char* operation, const QZAPI::CQZDSPInterface* other) {
        routes.push_back({operation, other});
        return true;
    }
};

class FakeAudioControl : public QZAPI::CQZAudioControlInterface {
  public:
    bool IsPlayingOrRecording() override { return busy; }
    int32_t StopAll() override {
        ++stopAllCalls;
        busy = false;
        return 1;
    }

    bool busy = false;
    int stopAllCalls = 0;
};

// Counts every hook and lets tests choose the results of the flow operations.
class TestCallControl : public QZAPI::CQZCallControl {
  public:
    void OnCallIdle() override {
        Count(QZAPI::QZ_CALL_IDLE);
        CQZCallControl::OnCallIdle();
    }
    void OnCallDialing() override {
        Count(QZAPI::QZ_CALL_DIALING);
        CQZCallControl::OnCallDialing();
    }
    void OnCallRinging() override {
        Count(QZAPI::QZ_CALL_RINGING);
        CQZCallControl::OnCallRinging();
    }
    void OnCallOffered() override {
        Count(QZAPI::QZ_CALL_OFFERED);
        CQZCallControl::OnCallOffered();
    }
    void OnCallConnecting() override {
        Count(QZAPI::QZ_CALL_CONNECTING);
        CQZCallControl::OnCallConnecting();
    }
    void OnCallConnected() override {
        Count(QZAPI::QZ_CALL_CONNECTED);
        CQZCallControl::OnCallConnected();
    }
    void OnCallDisconnecting() override {
        Count(QZAPI::QZ_CALL_DISCONNECTING);
        CQZCallControl::OnCallDisconnecting();
    }
    void OnCallReleasing() override {
        Count(QZAPI::QZ_CALL_RELEASING);
        CQZCallControl::OnCallReleasing();
    }
    void OnCallNotAvailable() override {
        Count(QZAPI::QZ_CALL_NOT_AVAILABLE);
        CQZCallControl::OnCallNotAvailable();
    }
    void OnCallOffLine() override {
        Count(QZAPI::QZ_CALL_OFF_LINE);
        CQZCallControl::OnCallOffLine();
    }
    void OnCallMarkedBusy() override {
        Count(QZAPI::QZ_CALL_MARKED_BUSY);
        CQZCallControl::OnCallMarkedBusy();
    }

    // As a SIP call control does: opening the channel makes the call available.
    int32_t OnOpen() override { return Open(); }
    int32_t OnClose() override { return Close(); }
    int32_t ProcessAnswer() override { return processAnswerResult; }
    int32_t Disconnect() override {
        ++disconnectCalls;
        return disconnectResult;
    }
    int32_t Answer() override {
        ++answerCalls;
        return answerResult;
    }
    int32_t Accept() override {
        ++acceptCalls;
        return 1;
    }
    int32_t Ring() override {
        ++ringCalls;
        return 1;
    }
    int32_t CleanUp() override {
        ++cleanUpCalls;
        return 1;
    }
    int32_t OnRemoteRelease() override { return remoteReleaseResult; }
    // A reservation asks this under the channel mutex, once the call tested idle.
    int32_t IsBlocked() override {
        if (whileTestedForBlock) whileTestedForBlock();
        return CQZCallControl::IsBlocked();
    }
    bool IsMediaStopPending() const override { return mediaStopPending.load(); }

    int HookCount(int32_t status) const { return hooks.at(status); }
    int TotalHooks() const;
    void ClearCounts();

    std::array<int, QZAPI::QZ_CALL_STATUS_COUNT> hooks{};
    int32_t processAnswerResult = 1;
    int32_t disconnectResult = 1;
    int32_t answerResult = 1;
    int32_t remoteReleaseResult = 1;
    int disconnectCalls = 0;
    int answerCalls = 0;
    int acceptCalls = 0;
    int ringCalls = 0;
    int cleanUpCalls = 0;
    std::function<void()> whileTestedForBlock;
    std::atomic<bool> mediaStopPending{false};

  private:
    void Count(int32_t status) { ++hooks.at(status); }
};

// Records the connection operations asked of it; may own a fake DSP and a
// fake audio control.
class TestChannel : public QZAPI::CQZChannel {
  public:
    struct RelayedPacket {
        std::vector<uint8_t> data;
        std::string sourceIP;
        uint16_t sourcePort;
    };

    int32_t DuplexConnectDSP(QZAPI::CQZDSPInterface* dsp) override;
    int32_t DuplexDisconnect() override;
    int32_t HalfDisconnect() override;
    int32_t RTPDuplexDisconnect() override;
    void OnRelayedRTPPacket(const uint8_t* data, int32_t length, const char* sourceIP,
                            uint16_t sourcePort) override;
    QZAPI::CQZDSPInterface* CreateDSP() override { return new FakeDSP; }
    void DestroyDSP() override { delete GetDSP(); }
    bool Uninit() override;

    // Gives the channel an audio control it owns from now on.
    FakeAudioControl* AddAudioControl();
    TestCallControl* Call() const { return static_cast<TestCallControl*>(GetCallControl()); }
    FakeDSP* DSP() const { return static_cast<FakeDSP*>(GetDSP()); }

    std::vector<std::string> operations;
    std::vector<RelayedPacket> packets;
    // Counts packets once kept, so another thread may wait on it.
    std::atomic<int> relayed{0};
};

class TestFactory;

class TestSpan : public QZAPI::CQZSpan {
  public:
    explicit TestSpan(TestFactory& factory) : m_factory(factory) {}
    int32_t GetChannelCount() override;

  private:
    TestFactory& m_factory;
};

class TestBoard : public QZAPI::CQZBoard {
  public:
    TestBoard(TestFactory& factory, int32_t kind) : m_factory(factory), m_kind(kind) {}
    int32_t GetBoardKind() override { return m_kind; }
    int32_t GetSpanCount() override;

  private:
    TestFactory& m_factory;
    int32_t m_kind;
};

class TestServer : public QZAPI::CQZServer {
  public:
    explicit TestServer(TestFactory& factory) : m_factory(factory) {}
    ~TestServer() override;

    int32_t GetGenericBoardCount() override;
    int32_t GetSIPBoardCount() override;
    bool SetProcessPriority(int32_t priorityClass) override {
        priorityRequests.push_back(priorityClass);
        return priorityResult;
    }
    int32_t StartDXAudio(int32_t channel) override {
        dxAudio.push_back(Numbered("Start ", channel));
        return 1;
    }
    int32_t StopDXAudio(int32_t channel) override {
        dxAudio.push_back(Numbered("Stop ", channel));
        return 1;
    }
    // Gives the server a local sound DSP it owns from now on.
    FakeDSP* AddLocalDSP();

    std::vector<int32_t> priorityRequests;
    bool priorityResult = true;
    std::vector<std::string> dxAudio;

  protected:
    QZAPI::CQZDSPInterface* CreateConferenceDSP() override { return new FakeDSP; }

  private:
    TestFactory& m_factory;
};

// Board layout for the factory: each board lists the channel counts of its
// spans. The first `genericBoards` boards are generic (kind 0), the rest SIP
// boards (kind 10).
struct TreeShape {
    int32_t genericBoards = 0;
    std::vector<std::vector<int32_t>> boards;
};

// Registers itself as the object factory while it lives. Counts what it made
// and what it destroyed, and can be told to refuse the n-th object of a type.
class TestFactory {
  public:
    explicit TestFactory(TreeShape shape);
    ~TestFactory();
    TestFactory(const TestFactory&) = delete;
    TestFactory& operator=(const TestFactory&) = delete;

    // The server through the factory (type 1); the caller destroys it with
    // DestroyServer.
    TestServer* CreateServer();
    void DestroyServer(TestServer* server);

    // The next `ordinal`-th (from 0) request of the type answers null.
    void FailCreation(int32_t type, int ordinal) { m_failures[type] = ordinal; }
    int Created(int32_t type) const;
    int Destroyed(int32_t type) const;
    int Live() const { return m_live; }

    TreeShape shape;

  private:
    QZAPI::CQZObject* Create(int32_t type);
    void Destroy(int32_t type, QZAPI::CQZObject* object);

    QZAPI::qz_object_factory m_record;
    std::map<int32_t, int> m_created;
    std::map<int32_t, int> m_destroyed;
    std::map<int32_t, int> m_failures;
    int m_live = 0;
};

// Keeps every event line as text ("Idle 3|0|busy").
class RecordingEventLineWriter : public QZAPI::CQZEventLineWriter {
  public:
    RecordingEventLineWriter() : m_previous(QZAPI::GetEventLineWriter()) {
        QZAPI::SetEventLineWriter(this);
    }
    ~RecordingEventLineWriter() override { QZAPI::SetEventLineWriter(m_previous); }

    void SendEvent_Connected(int32_t ch) override { Add("Connected", ch); }
    void SendEvent_Dialing(int32_t ch, const char* caller, const char* callee) override {
        Add("Dialing", ch, caller, callee);
    }
    void SendEvent_Ringing(int32_t ch) override { Add("Ringing", ch); }
    void SendEvent_SessionProgress(int32_t ch) override { Add("SessionProgress", ch); }
    void SendEvent_Offered(int32_t ch, const char* caller, const char* callee, const char* destAddr,
                           const char* viaAddr, const char* ip, uint16_t port) override;
    void SendEvent_Idle(int32_t ch, int32_t code, const char* text) override {
        Add("Idle", ch, std::to_string(code), text);
    }
    void SendEvent_Holding(int32_t ch, int32_t status) override {
        Add("Holding", ch, std::to_string(status));
    }
    void SendEvent_Transfering(int32_t ch, const char* callee, const char* callId,
                               const char* fromTag, const char* toTag) override {
        Add("Transfering", ch, callee, callId, fromTag, toTag);
    }
    void SendEvent_AudioPlayDone(int32_t, int32_t ch, int32_t, const char*) override {
        Add("AudioPlayDone", ch);
    }
    void SendEvent_AudioRecordDone(int32_t, int32_t ch, int32_t, const char*) override {
        Add("AudioRecordDone", ch);
    }
    void SendEvent_AudioStatus(int32_t, int32_t ch, int32_t, int32_t, uint32_t) override {
        Add("AudioStatus", ch);
    }
    void SendEvent_DTMFDone(int32_t ch, int32_t, const char*) override { Add("DTMFDone", ch); }
    void SendEvent_DTMFKeyDown(int32_t ch, int32_t, uint32_t) override { Add("DTMFKeyDown", ch); }
    void SendEvent_DTMFKeyUp(int32_t ch, int32_t, uint32_t) override { Add("DTMFKeyUp", ch); }
    void SendEvent_ToneDetected(int32_t ch, int32_t) override { Add("ToneDetected", ch); }
    void SendEvent_FaxDone(int32_t ch, int32_t, int32_t, bool, const char*) override {
        Add("FaxDone", ch);
    }
    void SendEvent_DXAudioStatus(int32_t ch, int32_t status, const char* file) override {
        Add("DXAudioStatus", ch, std::to_string(status), file);
    }
    void SendEvent_RegStatus(int32_t account, int32_t, int32_t) override {
        Add("RegStatus", account);
    }
    void SendEvent_SubscribeStatus(int32_t account, int32_t, int32_t) override {
        Add("SubscribeStatus", account);
    }
    void SendEvent_MessageTextDelivered(int32_t ch, int32_t, const char*) override {
        Add("MessageTextDelivered", ch);
    }
    void SendEvent_NotifySMS(const char*, const char*, const char*) override {
        Add("NotifySMS", 0);
    }

    std::vector<std::string> lines;

  private:
    QZAPI::CQZEventLineWriter* m_previous;

    static std::string AsText(const char* text) { return text != nullptr ? text : "(null)"; }
    static std::string AsText(const std::string& text) { return text; }

    // Built by appending: GCC 12 warns falsely on chains of string "+".
    template <class... Texts> void Add(const char* name, int32_t ch, const Texts&... texts) {
        std::string line(name);
        line += ' ';
        line += std::to_string(ch);
        ((line += '|', line += AsText(texts)), ...);
        lines.push_back(line);
    }
};

// A command server that only records its start and stop; registered while it
// lives. (Every TestFactory makes sure some command server is registered, so
// trees initialise also after a test turned the command-server switch on.)
class FakeNetCmdServer : public QZAPI::CQZNetCmdServerInterface {
  public:
    FakeNetCmdServer() : m_previous(QZAPI::GetNetCmdServerInterface()) {
        QZAPI::SetNetCmdServerInterface(this);
    }
    ~FakeNetCmdServer() override { QZAPI::SetNetCmdServerInterface(m_previous); }

    bool StartNetCmdServer(const char* address, uint16_t port, int32_t) override {
        started.push_back(Numbered(std::string(address) + ':', port));
        return startResult;
    }
    bool StopNetCmdServer() override {
        ++stops;
        return true;
    }

    std::vector<std::string> started;
    bool startResult = true;
    int stops = 0;

  private:
    QZAPI::CQZNetCmdServerInterface* m_previous;
};

// A server built through a TestFactory of the shape and initialised; torn
// down and destroyed through the factory at the end.
struct BuiltTree {
    explicit BuiltTree(TreeShape shape);
    ~BuiltTree();
    BuiltTree(const BuiltTree&) = delete;
    BuiltTree& operator=(const BuiltTree&) = delete;

    TestChannel* Channel(int32_t number) const;

    TestFactory factory;
    TestServer* server = nullptr;
    bool initResult = false;
};

// Turns the command-server switch on (it cannot be turned off again within a
// process) with a recording command server and event-line writer.
struct EventLines {
    EventLines();

    FakeNetCmdServer cmdServer;
    RecordingEventLineWriter writer;
};

} // namespace qztest
