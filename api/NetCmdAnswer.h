#pragma once
// Where the answers of a command go: to the client that sent it, and to no
// one else. Events (a call connecting, a file played) go to every client
// whose channel range holds their channel; an answer (an "Error" line, a
// Status, RegStatus, FaxStatus or AudioStatus line asked for by a query)
// belongs to the sender alone, whatever channel it names.

#include <cstdint>
#include <string>
#include <string_view>

namespace QZAPI {

// Set by the command server around one command line: while it lives, the
// answers written on this thread go to its client. A scope whose client is
// kNoNetCmdClient (a line that did not come from a client) routes answers
// by their channel, as events are.
class NetCmdAnswerScope {
  public:
    NetCmdAnswerScope(int32_t client, std::string_view line);
    ~NetCmdAnswerScope();
    NetCmdAnswerScope(const NetCmdAnswerScope&) = delete;
    NetCmdAnswerScope& operator=(const NetCmdAnswerScope&) = delete;

    int32_t Client() const { return m_nClient; }
    // Logs the refusal of the line at warning level, the first time only.
    void NoteRefused(int32_t channel, int32_t reason);
    bool Refused() const { return m_bRefused; }

    // The scope of the command running on this thread; null outside one.
    static NetCmdAnswerScope* Current();

  private:
    const int32_t m_nClient;
    const std::string m_line;
    NetCmdAnswerScope* const m_pOuter;
    bool m_bRefused = false;
};

// Sends an answer line (with its line feed): to the sender of the command
// running on this thread, else to the clients whose range holds the channel.
void SendAnswerLine(int32_t channel, std::string_view line);

} // namespace QZAPI
