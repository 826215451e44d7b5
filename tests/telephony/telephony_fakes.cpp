/*
 * Builds a server tree out of test doubles and records what is done to it, so tests can check
 * calls, counts and event lines. A factory registers create and destroy callbacks, and the objects
 * it hands out read their board, span and channel counts from the factory's shape. The tree
 * builder creates and initialises the server through that factory and tears it down in reverse.
 * The factory must therefore outlive every object it made.
 */
#include "telephony/telephony_fakes.h"

#include "telephony/QZNetCmdServerAddress.h"

namespace qztest {

using namespace QZAPI;

namespace {

// Registered by a factory when no test registered a command server.
class AcceptingNetCmdServer : public CQZNetCmdServerInterface {
  public:
    bool StartNetCmdServer(const char*, uint16_t, int32_t) override { return true; }
    bool StopNetCmdServer() override { return true; }
};

} // namespace

int TestCallControl::TotalHooks() const {
    int total = 0;
    for (int count : hooks) {
        total += count;
    }
    return total;
}

void TestCallControl::ClearCounts() {
    hooks.fill(0);
    disconnectCalls = answerCalls = acceptCalls = ringCalls = cleanUpCalls = 0;
}

// The call is logged before the argument is checked, so a refused null DSP still appears in
// operations while the connection state stays as it was.
int32_t TestChannel::DuplexConnectDSP(CQZDSPInterface* dsp) {
    operations.push_back("DuplexConnectDSP");
    if (dsp == nullptr) {
        return -1;
    }
    SetDuplexConnected(true);
    SetPartnerDSP(dsp);
    return 0;
}

// Succeeds once per connection: a second call returns -1 but is logged all the same.
int32_t TestChannel::DuplexDisconnect() {
    operations.push_back("DuplexDisconnect");
    if (!IsDuplexConnected()) {
        return -1;
    }
    SetDuplexConnected(false);
    SetPartnerDSP(nullptr);
    return 0;
}

int32_t TestChannel::HalfDisconnect() {
    operations.push_back("HalfDisconnect");
    return 0;
}

int32_t TestChannel::RTPDuplexDisconnect() {
    operations.push_back("RTPDuplexDisconnect");
    return 0;
}

void TestChannel::OnRelayedRTPPacket(const uint8_t* data, int32_t length, const char* sourceIP,
                                     uint16_t sourcePort) {
    packets.push_back({std::vector<uint8_t>(data, data + length), sourceIP, sourcePort});
    ++relayed;
}

// The audio control goes before the base teardown, and clearing the pointer keeps a repeated call
// from destroying it twice.
bool TestChannel::Uninit() {
    if (GetAudioControl() != nullptr) {
        DestroyAudioControl(GetAudioControl());
        SetAudioControl(nullptr);
    }
    return CQZChannel::Uninit();
}

FakeAudioControl* TestChannel::AddAudioControl() {
    auto* control = new FakeAudioControl;
    SetAudioControl(control);
    return control;
}

// A span without a board reads the first row of the shape. With boards {{128, 3}}, span 1 of board
// 0 gets 3 channels; an index outside the shape throws from at().
int32_t TestSpan::GetChannelCount() {
    const int32_t board = GetBoard() != nullptr ? GetBoard()->GetIndex() : 0;
    return m_factory.shape.boards.at(board).at(GetIndex());
}

int32_t TestBoard::GetSpanCount() {
    return static_cast<int32_t>(m_factory.shape.boards.at(GetIndex()).size());
}

TestServer::~TestServer() { delete GetLocalDSP(0); }

int32_t TestServer::GetGenericBoardCount() { return m_factory.shape.genericBoards; }

// The shape's rows cover both kinds of board, so three rows with one generic board leave two SIP
// boards.
int32_t TestServer::GetSIPBoardCount() {
    return static_cast<int32_t>(m_factory.shape.boards.size()) - m_factory.shape.genericBoards;
}

FakeDSP* TestServer::AddLocalDSP() {
    auto* dsp = new FakeDSP;
    SetLocalDSP(dsp);
    return dsp;
}

TestFactory::TestFactory(TreeShape treeShape) : shape(std::move(treeShape)) {
    // Static because the registration is not withdrawn when the factory goes, so the fallback has
    // to outlive it.
    static AcceptingNetCmdServer fallback;
    if (GetNetCmdServerInterface() == nullptr) {
        SetNetCmdServerInterface(&fallback);
    }
    // Both callbacks capture this, so the factory must stay at its address while registered.
    m_record.create = [this](int32_t type) { return Create(type); };
    m_record.destroy = [this](int32_t type, CQZObject* object) { Destroy(type, object); };
    SetObjectFactory(&m_record);
}

TestFactory::~TestFactory() { SetObjectFactory(nullptr); }

TestServer* TestFactory::CreateServer() {
    return CreateFactoryObjectAs<TestServer>(QZ_OBJECT_SERVER);
}

void TestFactory::DestroyServer(TestServer* server) {
    DestroyFactoryObject(QZ_OBJECT_SERVER, server);
}

int TestFactory::Created(int32_t type) const {
    auto found = m_created.find(type);
    return found != m_created.end() ? found->second : 0;
}

int TestFactory::Destroyed(int32_t type) const {
    auto found = m_destroyed.find(type);
    return found != m_destroyed.end() ? found->second : 0;
}

CQZObject* TestFactory::Create(int32_t type) {
    auto failure = m_failures.find(type);
    // The stored number is how many creations still succeed before one fails: 2 lets two through,
    // the third returns null, and the count then goes negative so later ones succeed. A failed
    // creation is not counted as created or live.
    if (failure != m_failures.end() && failure->second-- == 0) {
        return nullptr;
    }
    CQZObject* object = nullptr;
    switch (type) {
    case QZ_OBJECT_SERVER: object = new TestServer(*this); break;
    case QZ_OBJECT_BOARD: object = new TestBoard(*this, 0); break;
    case QZ_OBJECT_SIP_BOARD: object = new TestBoard(*this, 10); break;
    case QZ_OBJECT_SPAN: object = new TestSpan(*this); break;
    case QZ_OBJECT_CHANNEL:
    case QZ_OBJECT_SIP_CHANNEL: object = new TestChannel; break;
    case QZ_OBJECT_CALL_CONTROL: object = new TestCallControl; break;
    default: return nullptr;
    }
    ++m_created[type];
    ++m_live;
    return object;
}

void TestFactory::Destroy(int32_t type, CQZObject* object) {
    ++m_destroyed[type];
    --m_live;
    delete object;
}

void RecordingEventLineWriter::SendEvent_Offered(int32_t ch, const char* caller, const char* callee,
                                                 const char* destAddr, const char* viaAddr,
                                                 const char* ip, uint16_t port) {
    // Only the addresses and the IP may be null, and they are written as "-"; caller and callee
    // are passed on unchanged.
    auto optional = [](const char* text) { return std::string(text != nullptr ? text : "-"); };
    Add("Offered", ch, caller, callee, optional(destAddr), optional(viaAddr), optional(ip),
        std::to_string(port));
}

BuiltTree::BuiltTree(TreeShape shape) : factory(std::move(shape)) {
    server = factory.CreateServer();
    // A server whose Init fails is kept, so the destructor still uninitialises and destroys it.
    initResult = server != nullptr && server->Init();
}

// Runs before the factory member is destroyed, so the destroy callback is still registered here.
BuiltTree::~BuiltTree() {
    if (server != nullptr) {
        server->Uninit();
        factory.DestroyServer(server);
    }
}

TestChannel* BuiltTree::Channel(int32_t number) const {
    // The cast holds because the factory makes a TestChannel for both channel types.
    return static_cast<TestChannel*>(server->GetChannel(number));
}

EventLines::EventLines() { SetNetCmdServerAddress("127.0.0.1", 9220, 0); }

} // namespace qztest
