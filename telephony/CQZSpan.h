#pragma once
#include <cstdint>
#include <vector>

#include "base/CBaseThread.h"
#include "base/log.h"
#include "telephony/CQZObject.h"
#include "telephony/IdleChannelSet.h"

namespace QZAPI {

class CQZBoard;
class CQZChannel;

// A span: the channels of one board section, made through the object factory
// (type 4 each) and owned by the span. Its thread is started only by
// subclasses. The channel table is built by Init before the server starts and
// emptied by Uninit after it stops; walks and look-ups use the built channels
// only.
class CQZSpan : public CQZObject, public CQZLogInterface, public CBaseThread {
  public:
    static constexpr int32_t kMaxChannels = 128;
    static_assert(kMaxChannels <= IdleChannelSet::kCapacity);

    CQZSpan() = default;
    ~CQZSpan() override = default;

    using CBaseThread::Start;
    using CBaseThread::Stop;

    // Builds GetChannelCount channels; false at the first channel that cannot
    // be made or initialised, or when the count is above kMaxChannels.
    virtual bool Init();
    // Opens every channel; false at the first that fails.
    virtual bool Start();
    // Closes every channel.
    virtual bool Stop();
    // Uninitialises and destroys every channel.
    virtual bool Uninit();
    virtual int32_t GetBoardKind();
    virtual void OpenCallControls();
    virtual void CloseCallControls();
    // Reserves the first idle, unblocked channel whose mask shares a bit with
    // the asked mask (its call becomes QZ_CALL_RESERVED); null when none.
    // Only the channels in the idle set are tested. A channel whose last
    // call's media stop has not run yet is taken only when no other fits.
    virtual CQZChannel* ReserveIdleChannel(uint32_t mask);
    // One pass of that search: kSettled passes over a channel whose media
    // stop waits, kAny takes it too. A board or server runs the first pass
    // over all its spans before the second, so the stop runs where it was
    // posted rather than in the next call's offer.
    enum class ReservePass : uint8_t { kSettled, kAny };
    CQZChannel* ReserveIdleChannel(uint32_t mask, ReservePass pass);
    virtual CQZChannel* CreateChannel(int32_t index);
    virtual void DestroyChannel(CQZChannel* channel);
    // The number of channels to build; read by Init only.
    virtual int32_t GetChannelCount() { return 0; }

    // The first channel whose call holds the connection id; null when none.
    CQZChannel* FindChannelByConnection(int32_t connectionId) const;
    int32_t GetBuiltChannelCount() const { return static_cast<int32_t>(m_Channels.size()); }
    // Channel by its index in the span; null outside the built channels.
    CQZChannel* GetChannel(int32_t index) const;
    // Called by the channel, under its mutex, when its call control enters
    // or leaves QZ_CALL_IDLE.
    void MarkChannelIdle(int32_t index, bool idle) { m_IdleChannels.Mark(index, idle); }
    bool IsMarkedIdle(int32_t index) const { return m_IdleChannels.Contains(index); }

    void SetParent(CQZBoard* board, int32_t index);
    CQZBoard* GetBoard() const { return m_pBoard; }
    int32_t GetIndex() const { return m_nIndex; }
    void SetGlobalNumber(int32_t number) { m_nGlobalNumber = number; }
    int32_t GetGlobalNumber() const { return m_nGlobalNumber; }

  protected:
    // CreateChannel with the given factory type: the new channel, with this
    // span and the index stored in it, or null.
    CQZChannel* CreateChannelOfType(int32_t type, int32_t index);

  private:
    CQZBoard* m_pBoard = nullptr;
    int32_t m_nIndex = 0;
    int32_t m_nGlobalNumber = 0;
    std::vector<CQZChannel*> m_Channels; // made through the factory, freed by Uninit
    IdleChannelSet m_IdleChannels;        // by channel index
};

} // namespace QZAPI
