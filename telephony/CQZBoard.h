#pragma once
#include <cstdint>
#include <vector>

#include "base/CBaseThread.h"
#include "base/log.h"
#include "telephony/CQZObject.h"
#include "telephony/CQZSpan.h"

namespace QZAPI {

class CQZChannel;
class CQZServer;

// A board: its spans, made through the object factory (type 3 each) and owned
// by the board. Its thread is never started. The span table is built by Init
// before the server starts and emptied by Uninit after it stops; walks and
// look-ups use the built spans only.
class CQZBoard : public CQZObject, public CQZLogInterface, public CBaseThread {
  public:
    static constexpr int32_t kMaxSpans = 256;

    CQZBoard() = default;
    CQZBoard(CQZServer* server, int32_t index) : m_pServer(server), m_nIndex(index) {}
    ~CQZBoard() override = default;

    using CBaseThread::Start;
    using CBaseThread::Stop;

    // Stores the kind and the board flag, then builds GetSpanCount spans;
    // false at the first span that cannot be made or initialised, or when the
    // count is above kMaxSpans.
    virtual bool Init();
    // Starts every span; false at the first that fails.
    virtual bool Start();
    // Stops every span.
    virtual bool Stop();
    // Uninitialises and destroys every span.
    virtual bool Uninit();
    // 0 for a generic board, 10 for a SIP board.
    virtual int32_t GetBoardKind() { return 0; }
    // Asks the spans in order; the first channel reserved, else null. Each
    // pass of the span search runs over every span before the next.
    virtual CQZChannel* ReserveChannel(uint32_t mask);
    CQZChannel* ReserveChannel(uint32_t mask, CQZSpan::ReservePass pass);
    virtual CQZSpan* CreateSpan(int32_t index);
    virtual void DestroySpan(CQZSpan* span);
    // The number of spans to build; read by Init only.
    virtual int32_t GetSpanCount() { return 0; }

    // Sum of the built channels of all spans.
    int32_t GetChannelCount() const;
    int32_t GetBuiltSpanCount() const { return static_cast<int32_t>(m_Spans.size()); }
    CQZSpan* GetSpan(int32_t index) const;
    // Channel by its board-relative index (spans in order); null outside.
    CQZChannel* GetChannel(int32_t index) const;
    CQZChannel* FindChannelByConnection(int32_t connectionId) const;

    void SetParent(CQZServer* server, int32_t index);
    CQZServer* GetServer() const { return m_pServer; }
    int32_t GetIndex() const { return m_nIndex; }
    bool GetBoardFlag() const { return m_bBoardFlag; }
    // The kind Init stored.
    int32_t GetStoredBoardKind() const { return m_nBoardKind; }

  protected:
    // CreateSpan with the given factory type: the new span, with this board
    // and the index stored in it, or null.
    CQZSpan* CreateSpanOfType(int32_t type, int32_t index);

  private:
    CQZServer* m_pServer = nullptr;
    int32_t m_nIndex = 0;
    int32_t m_nBoardKind = 0;
    bool m_bBoardFlag = false;
    std::vector<CQZSpan*> m_Spans; // made through the factory, freed by Uninit
};

} // namespace QZAPI
