#pragma once
// CQZSIPGroup: the one object through which the rest of the engine reaches
// the SIP stack. It wraps every entry of the stack's table, holds the
// address the engine gives as its own (chosen at start, from a configured
// public address, the local address or NAT discovery) and builds the
// standard messages sent in answer to received ones.
//
// The SIP server creates it and fills its settings while the engine
// starts; afterwards any thread may call it under its own locks (server,
// then channel). The settings it holds are guarded by a small mutex of
// their own and read through copies, since the server may learn a new
// public address while call controls read it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "sipstack/CSIPProcessThread.h"
#include "sipstack/QZSIPEvent.h"
#include "sipstack/sip_group.h"
#include "sipstack/sip_group_config.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// NAT type codes of the group.
enum : int {
    QZ_NAT_ERROR = -1,
    QZ_NAT_OPEN = 0,
    QZ_NAT_INDEPENDENT_FILTER = 2,
    QZ_NAT_ADDRESS_FILTER = 4,
    QZ_NAT_PORT_FILTER = 6,
    QZ_NAT_DEPENDENT_MAPPING = 8,
    QZ_NAT_FIREWALL = 10,
    QZ_NAT_BLOCKED = 12,
    QZ_NAT_OTHER = 14,
    QZ_NAT_UNKNOWN = 238,
};

inline constexpr const char* kDefaultSipUserAgent = "QZAPISIPUA";

class CQZSIPGroup : public QZAPI::CQZLogInterface {
public:
    static constexpr int kStunServerCount = 6;

    // With 0 this object installs the stack's entry table.
    explicit CQZSIPGroup(int installFlag);
    // Closes the stack when one is held.
    ~CQZSIPGroup() override;
    CQZSIPGroup(const CQZSIPGroup&) = delete;
    CQZSIPGroup& operator=(const CQZSIPGroup&) = delete;

    // --- wrappers of the entry table: -1 when the entry is not installed,
    //     or when the stack (queue) they need is not held ---
    int32_t Open();
    // 0 also when no stack was held.
    int32_t Close();
    // Chooses the mapped SIP address, then starts the stack's transport.
    int32_t Start();
    int32_t Stop();
    int32_t GetConfig(sip_group_config* config);
    int32_t SetConfig(const sip_group_config* config);
    int32_t AllocMessage(sip_msg** message);
    int32_t FreeMessage(sip_msg* message);
    // The current event's message as a new copy the caller frees, with its
    // source address text and port.
    int32_t GetEventMessage(sip_msg** message, char* address, int32_t* addressSize,
                            uint16_t* port);
    // The same message handed over without a copy, for a caller that keeps
    // it; a later fetch for the same event finds none.
    int32_t TakeEventMessage(sip_msg** message, char* address, int32_t* addressSize,
                             uint16_t* port);
    int32_t GetExternalMessage(char* text, int32_t* textSize, char* address,
                               int32_t* addressSize, uint16_t* port);
    int32_t AddIE(sip_msg* message, uint32_t element, int index, const char* text);
    int32_t DeleteIE(sip_msg* message, uint32_t element, int index);
    int32_t SetIE(sip_msg* message, uint32_t element, int index, const char* text);
    int32_t GetIE(sip_msg* message, uint32_t element, int index, char* buffer, int32_t* length);
    int32_t SendMessage(sip_msg* message, const char* destination, uint16_t port,
                        uint32_t connectionId);
    int32_t SendCancelMessage(sip_msg* cancel, const char* destination, uint16_t port,
                              uint32_t newConnectionId, uint32_t inviteConnectionId);
    int32_t NewConnectionID(uint32_t* connectionId);
    int32_t CallReserved1(uintptr_t first, uintptr_t second);
    int32_t SendRawText(const char* text, uint16_t length, const char* destination,
                        uint16_t port);
    // -1 also without a queue.
    int32_t GetEvent(int32_t waitMs, QZSIPEvent* event);
    // 0; -1 entries or stack missing; -2 creation failed; -3 attach failed.
    int32_t CreateEventQueue();
    // 0; -1 entries or stack missing; -2 detach failed; -3 destroy failed.
    int32_t DestroyEventQueue();

    // --- value operations ---
    // Sets the value when there is one, else adds it.
    int32_t PutIE(sip_msg* message, uint32_t element, int index, const char* text);
    // Removes the first Route value; the others move up one index.
    int32_t PopRoute(sip_msg* message);
    // Inserts a Route (Record-Route) value at index 0, moving the others down.
    int32_t PushRoute(sip_msg* message, const char* text);
    int32_t PushRecordRoute(sip_msg* message, const char* text);
    // A new top Via "SIP/2.0/UDP <sentBy>" with no parameters; every field
    // of every other Via moves down one index.
    int32_t PushVia(sip_msg* message, const char* sentBy);
    int32_t GetTopViaAddress(sip_msg* message, char* buffer, int32_t* length);

    // --- message builders: 1 when sent, 0 when not ---
    int SendResponse(sip_msg* request, uint32_t connectionId, const char* status,
                     const char* reason);
    int SIP_Send1xx(sip_msg* request, uint32_t connectionId, const char* status,
                    const char* reason);
    int SIP_SendOK(sip_msg* request, uint32_t connectionId, int allow);
    int SIP_SendRegisterOK(sip_msg* request, uint32_t connectionId, int expires, int allow);
    // `message` must carry a Request-URI or a Route (usually the INVITE).
    int SIP_SendAck(sip_msg* message, uint32_t connectionId);
    // A BYE for one leg of a relayed call, from the request stored for it.
    int SIP_SendBye(sip_msg* stored, int sameDirection, uint32_t connectionId,
                    const char* destination, uint16_t port);
    int SIP_SendCancel(sip_msg* invite, uint32_t inviteConnectionId, uint32_t newConnectionId);

    // --- NAT discovery (the STUN client); each call blocks, so callers
    //     hold no server or channel lock ---
    // Classifies the NAT for the stack's configured address and port and
    // sets the NAT fields, the mapped SIP address and the User-Agent suffix.
    void DetectNATType();
    void DetectNATTypeFor(const std::string& localAddress, uint16_t localPort);
    // The NAT type code of one server text, with 0x10 for hairpin and 0x01
    // for a preserved port (never on -1).
    int StunNatTypeCode(const std::string& server, const std::string& localAddress,
                        uint16_t localPort);
    // The public address of a local port (address: the local address to
    // bind, or empty) as seen by the server; 1 with address and port
    // replaced, 0 with both unchanged.
    int GetStunMappedAddress(const std::string& server, std::string& address, uint16_t& port);
    // The same with the server text of slot 0 to 5; 0 for another number.
    int GetStunServerMappedAddress(int serverNumber, std::string& address, uint16_t& port);
    // The public address and port of each local port (bound on
    // localAddress, or all addresses when empty) through the server of the
    // slot, asked together; empty entries for ports without an answer.
    std::vector<std::optional<std::pair<std::string, uint16_t>>> GetStunServerMappedPorts(
        int serverNumber, const std::string& localAddress, const std::vector<uint16_t>& ports);
    // Chooses the mapped SIP address ahead of Start, for the given local
    // address and port, so that the STUN traffic runs before the caller
    // takes its locks; the next Start uses the choice instead of its own.
    void PrepareMappedAddress(const std::string& localAddress, uint16_t localPort);

    // --- settings and what start and NAT discovery found ---
    void SetPublicAddress(const std::string& address);
    std::string GetPublicAddress() const;
    void SetUseLocalAddress(bool on);
    bool GetUseLocalAddress() const;
    void SetBehindNAT(bool on);
    bool IsBehindNAT() const;
    void SetNATType(int type);
    int GetNATType() const;
    void SetPortPreserved(bool on);
    bool IsPortPreserved() const;
    void SetHairpin(bool on);
    bool IsHairpin() const;
    // Index 0 to 5; other indexes are ignored (read as "").
    void SetStunServer(int index, const std::string& server);
    std::string GetStunServer(int index) const;
    void SetMappedAddress(const std::string& address, uint16_t port);
    std::string GetMappedAddress() const;
    uint16_t GetMappedPort() const;
    // Cut to 511 characters.
    void SetUserAgent(const std::string& userAgent);
    std::string GetUserAgent() const;

    sip_group* GetStack() const { return m_pStack; }
    CSIPProcessThread* GetEventQueueHandle() const { return m_pEventQueue; }

private:
    void ChooseMappedAddress(const std::string& localAddress, uint16_t localPort);
    int Send(sip_msg& message, uint32_t connectionId);
    int SendBuiltResponse(sip_msg* request, uint32_t connectionId, const char* status,
                          const char* reason);

    sip_group* m_pStack = nullptr;                // from QZ_SIP_Open, closed by us
    CSIPProcessThread* m_pEventQueue = nullptr;   // from QZ_QUEUE_Create, destroyed by us
    const int m_nInstallFlag;
    bool m_bAddressPrepared = false;  // by PrepareMappedAddress, for the next Start

    mutable std::mutex m_settingsMutex;
    std::string m_publicAddress;
    bool m_bUseLocalAddress = false;
    bool m_bBehindNAT = false;
    int m_nNATType = 0;
    bool m_bPortPreserved = false;
    bool m_bHairpin = false;
    std::string m_stunServers[kStunServerCount];
    std::string m_mappedAddress;
    uint16_t m_nMappedPort = 5060;
    std::string m_userAgent;
};

// Adds "SIP/2.0", the group's User-Agent ("QZAPISIPUA" without a group)
// and Max-Forwards 70; copies every Via, To, From, the Call-ID and the CSeq
// of the request (the stack settles the tags). -1 when no Via could be
// copied or To or From is missing.
int BuildResponseHeaders(const sip_msg* request, sip_msg* response, const CQZSIPGroup* group);

}  // namespace QZSIPAPI
