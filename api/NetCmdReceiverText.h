/*
 * Turns receiver calls into text lines by sitting between a receiver class and the class that
 * wants the text. Each override first passes its arguments unchanged to Base, then chains Number
 * and Text calls on a temporary NetCmdEventText, and hands the finished string through Emit to
 * OnReceiverText. The pairs appear in the order of the chained calls, so that order is part of the
 * line's format. Nothing is stored between calls and no lock is taken here, so a derived class
 * that receives calls on several threads must guard its own data.
 */
#pragma once
// Every receiver call of the environment's interface as one readable line of
// text: the event's name, then key=value pairs with texts in quotes
// ("Dialing ch=0 caller=\"alice\" callee=\"bob\""). A class derives from
// NetCmdReceiverText<Base> (Base: QZNetCmdClientI or an environment) and
// gets each line in OnReceiverText, on the thread that called the receiver,
// after Base's own receiver ran.

#include <cstdint>
#include <string>
#include <utility>

#include "api/QZNetCmdClientI.h"

namespace QZAPI {

// One readable event line being built.
class NetCmdEventText {
  public:
    // The name is copied into the text and becomes the first word of the line, before any pair.
    explicit NetCmdEventText(const char* name) : m_text(name) {}
    // The 64-bit parameter holds both the signed and the unsigned 32-bit arguments without change:
    // -1 prints as -1, and 4294967295 prints as itself. Returning the object lets the pairs be
    // chained.
    NetCmdEventText& Number(const char* key, int64_t value) {
        Key(key);
        m_text += std::to_string(value);
        return *this;
    }
    // A null text is written as an empty one, as in caller="", because adding a null pointer to a
    // std::string is undefined. The key therefore stays in the line, and a reader can't tell null
    // from empty.
    NetCmdEventText& Text(const char* key, const char* value) {
        Key(key);
        m_text += '"';
        m_text += value != nullptr ? value : "";
        m_text += '"';
        return *this;
    }
    // Moves the text out instead of copying it, so call it once and last; the builder's text is
    // not to be relied on afterwards.
    std::string Done() { return std::move(m_text); }

  private:
    // The space comes before the key, so no line ends with a stray one: "Ringing" with ch 3
    // becomes "Ringing ch=3".
    void Key(const char* key) {
        m_text += ' ';
        m_text += key;
        m_text += '=';
    }
    std::string m_text;
};

// Base must declare these receivers as virtual with the same parameters, or the overrides don't
// compile. The class stays abstract until a derived class supplies OnReceiverText. Receiver calls
// must have ended before the derived part is destroyed, as a later one would find only the pure
// virtual function.
template <class Base> class NetCmdReceiverText : public Base {
  public:
    // One line per receiver call.
    virtual void OnReceiverText(std::string line) = 0;

    // Base runs first, so whatever it updates is already in place when the derived class gets the
    // line. A handler may therefore query the object about the event it has just been told of.
    void On_RecvConnected(int32_t ch) override {
        Base::On_RecvConnected(ch);
        Emit(NetCmdEventText("Connected").Number("ch", ch).Done());
    }

    void On_RecvOffered(int32_t ch, const char* caller, const char* callee, const char* destAddr,
                        const char* viaAddr, const char* ip, uint16_t port) override {
        Base::On_RecvOffered(ch, caller, callee, destAddr, viaAddr, ip, port);
        Emit(NetCmdEventText("Offered")
                 .Number("ch", ch)
                 .Text("caller", caller)
                 .Text("callee", callee)
                 .Text("dest", destAddr)
                 .Text("via", viaAddr)
                 .Text("ip", ip)
                 .Number("port", port)
                 .Done());
    }

    void On_RecvDialing(int32_t ch, const char* caller, const char* callee) override {
        Base::On_RecvDialing(ch, caller, callee);
        Emit(NetCmdEventText("Dialing")
                 .Number("ch", ch)
                 .Text("caller", caller)
                 .Text("callee", callee)
                 .Done());
    }

    void On_RecvRinging(int32_t ch) override {
        Base::On_RecvRinging(ch);
        Emit(NetCmdEventText("Ringing").Number("ch", ch).Done());
    }

    void On_RecvSessionProgress(int32_t ch) override {
        Base::On_RecvSessionProgress(ch);
        Emit(NetCmdEventText("SessionProgress").Number("ch", ch).Done());
    }

    // The description goes out under the key text, after the numeric code, for example Idle ch=1
    // code=486 text="Busy".
    void On_RecvIdle(int32_t ch, int32_t code, const char* description) override {
        Base::On_RecvIdle(ch, code, description);
        Emit(NetCmdEventText("Idle")
                 .Number("ch", ch)
                 .Number("code", code)
                 .Text("text", description)
                 .Done());
    }

    void On_RecvHolding(int32_t ch, int32_t status) override {
        Base::On_RecvHolding(ch, status);
        Emit(NetCmdEventText("Holding").Number("ch", ch).Number("status", status).Done());
    }

    // The keys call-id, from-tag and to-tag contain hyphens, so code that splits the line must
    // accept a hyphen inside a key.
    void On_RecvTransfering(int32_t ch, const char* target, const char* callId, const char* fromTag,
                            const char* toTag) override {
        Base::On_RecvTransfering(ch, target, callId, fromTag, toTag);
        Emit(NetCmdEventText("Transfering")
                 .Number("ch", ch)
                 .Text("target", target)
                 .Text("call-id", callId)
                 .Text("from-tag", fromTag)
                 .Text("to-tag", toTag)
                 .Done());
    }

    // Digits are written as text, not as a number, which keeps leading zeros and signs such as *
    // and #: "0012#" arrives unchanged.
    void On_RecvAudioPlayDone(int32_t ch, int32_t reason, const char* digits) override {
        Base::On_RecvAudioPlayDone(ch, reason, digits);
        Emit(NetCmdEventText("AudioPlayDone")
                 .Number("ch", ch)
                 .Number("reason", reason)
                 .Text("digits", digits)
                 .Done());
    }

    // Has the same pairs as AudioPlayDone, so only the event name tells a finished recording from
    // finished playing.
    void On_RecvAudioRecordDone(int32_t ch, int32_t reason, const char* digits) override {
        Base::On_RecvAudioRecordDone(ch, reason, digits);
        Emit(NetCmdEventText("AudioRecordDone")
                 .Number("ch", ch)
                 .Number("reason", reason)
                 .Text("digits", digits)
                 .Done());
    }

    // The byte count is unsigned: 3000000000 is printed as such and doesn't turn negative, because
    // Number widens it to 64 bits.
    void On_RecvAudioStatus(int32_t ch, int32_t resource, int32_t status,
                            uint32_t bytesDone) override {
        Base::On_RecvAudioStatus(ch, resource, status, bytesDone);
        Emit(NetCmdEventText("AudioStatus")
                 .Number("ch", ch)
                 .Number("resource", resource)
                 .Number("status", status)
                 .Number("bytes", bytesDone)
                 .Done());
    }

    // The conference number goes out as room, not ch, so a reader that picks lines by ch can't
    // mistake a conference for the channel with the same number.
    void On_RecvConfAudioStatus(int32_t conf, int32_t resource, int32_t status,
                                uint32_t bytesDone) override {
        Base::On_RecvConfAudioStatus(conf, resource, status, bytesDone);
        Emit(NetCmdEventText("ConfAudioStatus")
                 .Number("room", conf)
                 .Number("resource", resource)
                 .Number("status", status)
                 .Number("bytes", bytesDone)
                 .Done());
    }

    // Like AudioPlayDone, but with room in place of ch.
    void On_RecvConfAudioPlayDone(int32_t conf, int32_t reason, const char* digits) override {
        Base::On_RecvConfAudioPlayDone(conf, reason, digits);
        Emit(NetCmdEventText("ConfAudioPlayDone")
                 .Number("room", conf)
                 .Number("reason", reason)
                 .Text("digits", digits)
                 .Done());
    }

    void On_RecvConfAudioRecordDone(int32_t conf, int32_t reason, const char* digits) override {
        Base::On_RecvConfAudioRecordDone(conf, reason, digits);
        Emit(NetCmdEventText("ConfAudioRecordDone")
                 .Number("room", conf)
                 .Number("reason", reason)
                 .Text("digits", digits)
                 .Done());
    }

    // The last pair is a file text here, where the AudioStatus line has a resource number and a
    // byte count.
    void On_RecvDXAudioStatus(int32_t ch, int32_t status, const char* file) override {
        Base::On_RecvDXAudioStatus(ch, status, file);
        Emit(NetCmdEventText("DXAudioStatus")
                 .Number("ch", ch)
                 .Number("status", status)
                 .Text("file", file)
                 .Done());
    }

    void On_RecvDTMFDone(int32_t ch, int32_t reason, const char* digits) override {
        Base::On_RecvDTMFDone(ch, reason, digits);
        Emit(NetCmdEventText("DTMFDone")
                 .Number("ch", ch)
                 .Number("reason", reason)
                 .Text("digits", digits)
                 .Done());
    }

    // The key arrives as a character code and is made into a one-character string, as Text needs a
    // terminator: code 53 gives key="5", where Number would print key=53. Code 0 gives an empty
    // text.
    void On_RecvDTMFKeyDown(int32_t ch, uint8_t key, uint32_t ticks) override {
        Base::On_RecvDTMFKeyDown(ch, key, ticks);
        const char text[2] = {static_cast<char>(key), '\0'};
        Emit(NetCmdEventText("DTMFKeyDown")
                 .Number("ch", ch)
                 .Text("key", text)
                 .Number("ticks", ticks)
                 .Done());
    }

    // Keeps the pairs and order of DTMFKeyDown, so one parser can read both.
    void On_RecvDTMFKeyUp(int32_t ch, uint8_t key, uint32_t ticks) override {
        Base::On_RecvDTMFKeyUp(ch, key, ticks);
        const char text[2] = {static_cast<char>(key), '\0'};
        Emit(NetCmdEventText("DTMFKeyUp")
                 .Number("ch", ch)
                 .Text("key", text)
                 .Number("ticks", ticks)
                 .Done());
    }

    // The key is shortened to freq, as in ToneDetected ch=0 freq=1100.
    void On_RecvToneDetected(int32_t ch, int32_t frequency) override {
        Base::On_RecvToneDetected(ch, frequency);
        Emit(NetCmdEventText("ToneDetected").Number("ch", ch).Number("freq", frequency).Done());
    }

    void On_RecvFaxDone(int32_t ch) override {
        Base::On_RecvFaxDone(ch);
        Emit(NetCmdEventText("FaxDone").Number("ch", ch).Done());
    }

    void On_RecvFaxStatus(int32_t ch, int32_t status) override {
        Base::On_RecvFaxStatus(ch, status);
        Emit(NetCmdEventText("FaxStatus").Number("ch", ch).Number("status", status).Done());
    }

    // The second argument goes out under the key last, so the line reads as a range: Status
    // first=0 last=3 status=1. There is no ch pair.
    void On_RecvStatus(int32_t first, int32_t second, int32_t status) override {
        Base::On_RecvStatus(first, second, status);
        Emit(NetCmdEventText("Status")
                 .Number("first", first)
                 .Number("last", second)
                 .Number("status", status)
                 .Done());
    }

    // These lines are keyed by account number and have no ch pair; regTime goes out as time.
    void On_RecvRegStatus(int32_t account, int32_t status, int32_t regTime) override {
        Base::On_RecvRegStatus(account, status, regTime);
        Emit(NetCmdEventText("RegStatus")
                 .Number("account", account)
                 .Number("status", status)
                 .Number("time", regTime)
                 .Done());
    }

    // Uses the same three keys as RegStatus, so a reader must look at the event name to tell a
    // subscription from a registration.
    void On_RecvSubscribeStatus(int32_t account, int32_t status, int32_t time) override {
        Base::On_RecvSubscribeStatus(account, status, time);
        Emit(NetCmdEventText("SubscribeStatus")
                 .Number("account", account)
                 .Number("status", status)
                 .Number("time", time)
                 .Done());
    }

    void On_RecvError(int32_t ch, int32_t reason) override {
        Base::On_RecvError(ch, reason);
        Emit(NetCmdEventText("Error").Number("ch", ch).Number("reason", reason).Done());
    }

    // The line holds texts only. The account is a quoted text here, while in RegStatus and
    // SubscribeStatus the same key carries a plain number.
    void On_RecvNotifySMS(const char* msgWaiting, const char* msgAccount,
                          const char* voiceMsg) override {
        Base::On_RecvNotifySMS(msgWaiting, msgAccount, voiceMsg);
        Emit(NetCmdEventText("NotifySMS")
                 .Text("waiting", msgWaiting)
                 .Text("account", msgAccount)
                 .Text("voice", voiceMsg)
                 .Done());
    }

    // The id pair is neither a channel nor an account key, and contentType is shortened to type.
    void On_RecvNotifyPresence(int32_t id, const char* state, const char* contentType,
                               const char* content) override {
        Base::On_RecvNotifyPresence(id, state, contentType, content);
        Emit(NetCmdEventText("NotifyPresence")
                 .Number("id", id)
                 .Text("state", state)
                 .Text("type", contentType)
                 .Text("content", content)
                 .Done());
    }

    // The parties are from and to here, not caller and callee as in Offered, while dest and via
    // keep the same keys as there.
    void On_RecvMessageText(int32_t ch, const char* from, const char* to, const char* destAddr,
                            const char* viaAddr, const char* content) override {
        Base::On_RecvMessageText(ch, from, to, destAddr, viaAddr, content);
        Emit(NetCmdEventText("MessageText")
                 .Number("ch", ch)
                 .Text("from", from)
                 .Text("to", to)
                 .Text("dest", destAddr)
                 .Text("via", viaAddr)
                 .Text("content", content)
                 .Done());
    }

    // The code and text pairs have the same form as in Idle.
    void On_RecvMessageTextDelivered(int32_t ch, int32_t code, const char* text) override {
        Base::On_RecvMessageTextDelivered(ch, code, text);
        Emit(NetCmdEventText("MessageTextDelivered")
                 .Number("ch", ch)
                 .Number("code", code)
                 .Text("text", text)
                 .Done());
    }

  private:
    // The one way out for finished lines: a change meant for all of them, such as a prefix, can be
    // made here. The string is moved on, so the derived class receives it by value and may keep
    // it.
    void Emit(std::string line) { OnReceiverText(std::move(line)); }
};

} // namespace QZAPI
