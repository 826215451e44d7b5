#pragma once
// CUDPSwitchServerThread: relays RTP between peers without decoding it.
//
// Work comes in groups; each item of a group is one UDP socket bound on a
// local port that faces one remote peer. Once a group is switching, every
// datagram of 13 to 8191 bytes that arrives on an item from that item's
// peer goes out unchanged from every other item of the group to that
// item's peer. Peers are learned from their first packet, the group starts
// switching when packets follow each other within 2 s and stops after 5 s
// of silence. RFC 2833 packets of an item's peer are also posted to the
// item's channel (through this thread's queue, then the server's), so a
// bridged channel still hears DTMF.
//
// A peer, once known, is replaced only by signalling (SetItemSource) or by
// the same IP with a new port (NAT rebinding); a datagram from any other
// source is counted and dropped, never relayed and never learned.
//
// Groups and items live in stable storage: callers keep pointers to them
// until the group closes. Every operation takes the switch lock (the
// socket list lock of the UDP server thread); the relay runs on this
// thread, under the same lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/CQZEventInterface.h"
#include "base/CUDPServerThread.h"

namespace QZAPI {

class CUDPSwitchServerThread : public CUDPServerThread, public CQZEventInterface {
  public:
    static constexpr int kMinDatagram = 13;    // an RTP header and one byte
    static constexpr int kMaxDatagram = 8191;
    static constexpr uint32_t kSwitchWindowMs = 2000;
    static constexpr uint32_t kSilenceMs = 4999;
    static constexpr uint64_t kCheckEveryPasses = 20000;

    struct UDPItem_t {
        CUDPSocket* socket = nullptr;
        uint32_t peerAddress = 0;  // network byte order; 0 = none
        uint16_t peerPort = 0;
        int32_t channel = -1;      // global channel number for DTMF, -1 none
        int32_t lastPayloadType = -1;
        int32_t dtmfPayloadType = -1;
        // The peer that signalling named: what the item falls back to when
        // its group falls silent.
        uint32_t signalledAddress = 0;
        uint16_t signalledPort = 0;
        uint64_t strangerDrops = 0;

        bool HasPeer() const { return peerAddress != 0 || peerPort != 0; }
    };

    struct SwitchGroup_t {
        uint32_t id = 0;  // for the log lines
        bool switching = false;
        std::vector<std::unique_ptr<UDPItem_t>> items;
        uint32_t lastTime = 0;  // tick of the last packet taken
    };

    // The tick source is replaceable for tests.
    explicit CUDPSwitchServerThread(std::function<uint32_t()> clock = {});
    // Stops the thread, closes the sockets of every group left and frees
    // the groups and the DTMF packets still queued.
    ~CUDPSwitchServerThread() override;

    // Start, then time-critical priority (logged when refused).
    bool StartServer() override;
    // Stop (200 ms wait), then every group closes before the sockets go.
    void StopServer() override;
    bool DoUnblockedLoop() override;
    // An idle switch still wakes for its check: silence ends switching and
    // keep-alives go out without waiting for the next datagram.
    int NextOwnWakeMs() override;
    void OnDatagram(CUDPSocket* socket, const char* data, int length, uint32_t address,
                    uint16_t port) override;
    void OnEvent(const TQZEvent& event) override;

    SwitchGroup_t* OpenGroup();
    // Closes the group's sockets and frees it; a group this switch does not
    // hold is left alone.
    void CloseGroup(SwitchGroup_t* group);
    // Binds the local address and port (empty: all interfaces); null when it
    // cannot be bound or the group is not ours. peer may be null or empty.
    UDPItem_t* AddItem(SwitchGroup_t* group, const char* localAddress, uint16_t localPort,
                       const char* peer, uint16_t peerPort, int32_t channel,
                       int32_t dtmfPayloadType);
    // The peer named by signalling (null or empty text: none).
    bool SetItemSource(UDPItem_t* item, const char* address, uint16_t port);
    bool SetItemDTMFPayload(UDPItem_t* item, int32_t payloadType);
    void SetKeepAliveAddress(const char* address, uint16_t port);

    SwitchGroup_t* FindGroup(const CUDPSocket* socket);
    UDPItem_t* FindItem(const CUDPSocket* socket);
    void SetSwitching(SwitchGroup_t* group, bool on);

    // The periodic check: silent groups stop switching, keep-alives go out.
    // The loop runs it every 20000 passes and at least every 5 s.
    void CheckGroups();

    // Datagrams dropped because a stranger sent them, over all items.
    uint64_t GetStrangerDropCount();

  private:
    struct Owner {
        SwitchGroup_t* group;
        UDPItem_t* item;
    };

    void Relay(SwitchGroup_t& group, UDPItem_t& item, const char* data, int length,
               uint32_t address, uint16_t port);
    // False when the datagram must not be relayed (learned or dropped).
    bool AcceptSource(SwitchGroup_t& group, UDPItem_t& item, uint32_t address, uint16_t port);
    void PostDTMF(const UDPItem_t& item, const char* data, int length, uint32_t address,
                  uint16_t port);
    bool IsOurs(const SwitchGroup_t* group) const;
    void CloseGroupLocked(SwitchGroup_t& group);
    void AwaitPassAfter(uint64_t pass);

    std::function<uint32_t()> m_clock;
    std::vector<std::unique_ptr<SwitchGroup_t>> m_groups;
    std::unordered_map<const CUDPSocket*, Owner> m_owners;  // socket -> its group and item
    std::unordered_set<const UDPItem_t*> m_items;
    uint32_t m_nextGroupId = 1;
    uint32_t m_keepAliveAddress = 0;  // network byte order
    uint16_t m_keepAlivePort = 0;
    std::atomic<uint64_t> m_passes{0};
    // Read by the loop without the lock; a check on another thread writes it.
    std::atomic<uint32_t> m_lastCheck{0};
    uint64_t m_strangerDrops = 0;
};

}  // namespace QZAPI
