/*
 * Sorts a queued record by its code and passes its contents to the host as one or two events, or
 * none for an unknown code. FireControlEvent wraps the record's integers as Variants, reads texts
 * and times through RecordTexts, and picks the event number and argument order case by case; Fire
 * hands the array to the control. RecordTexts only borrows the list behind event.data, so the
 * record must stay alive until FireControlEvent returns. Texts are found by position alone, so
 * each case must match the order in which they were queued.
 */
#include "control/control_event_fire.h"

#include <cstdlib>
#include <string_view>

#include "control/CQZSIPAPICtrl.h"
#include "control/CQZSIPCtrlEnv.h"
#include "control/automation/Variant.h"
#include "control/control_event_codes.h"
#include "control/QZSIPEventParamList.h"
#include "control/ole_date.h"

namespace QZAPI {
namespace {

using qzcom::Variant;

// The record's texts, "" past the ones it carries, and its times.
class RecordTexts {
  public:
    // The cast is unchecked: event.data must be null or point to a QZSIPEventParamList for
    // whatever record arrives here.
    explicit RecordTexts(const TQZEvent& event)
        : m_list(static_cast<const QZSIPEventParamList*>(event.data)) {}
    std::string_view operator[](size_t index) const {
        return m_list != nullptr ? m_list->Get(index) : std::string_view();
    }
    Variant Text(size_t index) const { return Variant::Text((*this)[index]); }
    // A number written as text; 0 when it is none.
    Variant Number(size_t index) const {
        // strtol needs a terminated string, which a string_view does not promise, hence the copy.
        // Leading digits are enough: "486 Busy" gives 486.
        const std::string text((*this)[index]);
        return Variant::I4(static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)));
    }
    // The list's full seconds since 1970 as a date; the record's 32-bit
    // value (sign-extended) only when no list came with it.
    Variant Date(int which, int32_t low) const {
        // 1 selects time1 and any other value time2. A zero time in the list still wins over low
        // and gives the date 0.0.
        const int64_t seconds =
            m_list == nullptr ? low : (which == 1 ? m_list->time1 : m_list->time2);
        return Variant::Date(UnixTimeToOleDate(seconds));
    }

  private:
    const QZSIPEventParamList* m_list;
};

// N is deduced from the braced list, so the count passed on matches the arguments written at the
// call.
template <size_t N> void Fire(CQZSIPAPICtrl& control, int32_t dispid, const Variant (&args)[N]) {
    control.FireEvent(dispid, args, static_cast<uint32_t>(N));
}

// Events whose arguments are the id and value1 (and a text).
void FireDone(CQZSIPAPICtrl& control, int32_t dispid, const TQZEvent& event,
              const RecordTexts& texts) {
    const Variant args[] = {Variant::I4(event.id), Variant::I4(event.value1), texts.Text(0)};
    Fire(control, dispid, args);
}

} // namespace

void FireControlEvent(CQZSIPAPICtrl& control, const TQZEvent& event) {
    const RecordTexts texts(event);
    const Variant id = Variant::I4(event.id);
    const Variant v1 = Variant::I4(event.value1);
    const Variant v2 = Variant::I4(event.value2);
    const Variant v3 = Variant::I4(event.value3);
    const Variant reserved = Variant::I4(event.reserved);
    switch (event.code) {
    case QZ_CTRL_EVENT_CONNECTED: Fire(control, 1, {id}); break;
    case QZ_CTRL_EVENT_OFFERED:
        Fire(control, 2, {id, texts.Text(0), texts.Text(1), texts.Text(2), texts.Text(3),
                          texts.Text(4), v1});
        break;
    case QZ_CTRL_EVENT_DIALING: Fire(control, 3, {id, texts.Text(0), texts.Text(1)}); break;
    case QZ_CTRL_EVENT_RINGING: Fire(control, 4, {id}); break;
    case QZ_CTRL_EVENT_IDLE:
        // The host gets event 5 with the id alone, then event 37 with the reason: texts "486" and
        // "Busy" arrive as the number 486 and "Busy".
        Fire(control, 5, {id});
        Fire(control, 37, {id, texts.Number(0), texts.Text(1)});
        break;
    case QZ_CTRL_EVENT_HOLDING: Fire(control, 6, {id, v1}); break;
    case QZ_CTRL_EVENT_TRANSFERING:
        Fire(control, 7, {id, texts.Text(0), texts.Text(1), texts.Text(2), texts.Text(3)});
        break;
    case QZ_CTRL_EVENT_SESSION_PROGRESS: Fire(control, 32, {id}); break;
    case QZ_CTRL_EVENT_PLAY_DONE: FireDone(control, 8, event, texts); break;
    case QZ_CTRL_EVENT_RECORD_DONE: FireDone(control, 9, event, texts); break;
    case QZ_CTRL_EVENT_AUDIO_STATUS:
        // One record feeds two events: 20 repeats the arguments of 10 and adds value3.
        Fire(control, 10, {id, v1, v2});
        Fire(control, 20, {id, v1, v2, v3});
        break;
    case QZ_CTRL_EVENT_CONF_PLAY_DONE: FireDone(control, 30, event, texts); break;
    case QZ_CTRL_EVENT_CONF_RECORD_DONE: FireDone(control, 31, event, texts); break;
    case QZ_CTRL_EVENT_CONF_AUDIO_STATUS: Fire(control, 29, {id, v1, v2, v3}); break;
    case QZ_CTRL_EVENT_DTMF_DONE: FireDone(control, 11, event, texts); break;
    case QZ_CTRL_EVENT_DTMF_KEY_DOWN:
    case QZ_CTRL_EVENT_DTMF_KEY_UP: {
        // Only the low byte is kept, so the narrowing to 16 bits stays within 0 to 255: 0x131
        // becomes 0x31.
        const Variant key = Variant::I2(static_cast<int16_t>(event.value1 & 0xFF));
        Fire(control, event.code == QZ_CTRL_EVENT_DTMF_KEY_DOWN ? 12 : 13, {id, key, v2});
        break;
    }
    case QZ_CTRL_EVENT_TONE: Fire(control, 33, {id, v1}); break;
    case QZ_CTRL_EVENT_STATUS: Fire(control, 14, {id, v1, v2}); break;
    case QZ_CTRL_EVENT_REG_STATUS: Fire(control, 15, {id, v1, v2}); break;
    case QZ_CTRL_EVENT_ERROR: Fire(control, 16, {id, v1}); break;
    case QZ_CTRL_EVENT_NOTIFY_SMS:
        Fire(control, 17, {texts.Text(0), texts.Text(1), texts.Text(2)});
        break;
    case QZ_CTRL_EVENT_SIP_MSG:
        // The mask undoes the sign extension of a 16-bit port: -5536 becomes 60000.
        Fire(control, 39, {id, texts.Text(0), Variant::I4(event.value1 & 0xFFFF), texts.Text(1),
                           Variant::I4(event.value2 & 0xFFFF), texts.Text(2), v3});
        break;
    case QZ_CTRL_EVENT_TIMER: Fire(control, 18, {id}); break;
    case QZ_CTRL_EVENT_VOICE_ACTIVITY: Fire(control, 19, {id, v1, v2, v3, reserved}); break;
    case QZ_CTRL_EVENT_HUMAN_DETECT: Fire(control, 25, {id, reserved}); break;
    case QZ_CTRL_EVENT_NO_AUDIO: Fire(control, 26, {id, reserved}); break;
    case QZ_CTRL_EVENT_DX_AUDIO_STATUS: Fire(control, 28, {id, v1, texts.Text(0)}); break;
    case QZ_CTRL_EVENT_PRESENCE:
        Fire(control, 34, {id, texts.Text(0), texts.Text(1), texts.Text(2)});
        break;
    case QZ_CTRL_EVENT_MESSAGE_TEXT:
        Fire(control, 35, {id, texts.Text(0), texts.Text(1), texts.Text(2), texts.Text(3),
                           texts.Text(4)});
        break;
    case QZ_CTRL_EVENT_MESSAGE_DELIVERED: FireDone(control, 36, event, texts); break;
    case QZ_CTRL_EVENT_PROXY_USER_REGISTERED:
        Fire(control, 27, {id, texts.Text(0), texts.Date(1, event.value1), v2, texts.Text(1),
                           texts.Text(2), v3, texts.Text(3), texts.Text(4)});
        break;
    case QZ_CTRL_EVENT_PROXY_CALL_TRANSACTION:
        // Texts 5 and 6 go out as numbers, so they must be queued as decimal digits; the two times
        // are slotted in ahead of them.
        Fire(control, 23, {id, v1, texts.Text(0), texts.Text(1), texts.Text(2), texts.Text(3),
                           texts.Text(4), texts.Date(1, event.value2),
                           texts.Date(2, event.value3),
                           texts.Number(5), texts.Number(6), texts.Text(7)});
        break;
    case QZ_CTRL_EVENT_PROXY_NEW_CALL_SESSION: {
        // The host may write a routing answer; the proxy waits for
        // ProxySetNewCallSessionAddr instead, so it is only freed.
        char* answer = qzcom::AllocText("");
        {
            // The first argument points at answer itself, so the host can replace the pointer. The
            // inner scope destroys the Variants before the string they refer to is freed.
            const Variant args[] = {Variant::ByRef(QZ_VT_BSTR, &answer), id, v1, v2,
                                    texts.Text(0), texts.Text(1), texts.Text(2), texts.Text(3),
                                    texts.Text(4), texts.Number(5), texts.Number(6)};
            Fire(control, 21, args);
        }
        // Frees whatever answer points to by now, so a text put there by the host must come from
        // the allocator that FreeText serves.
        qzcom::FreeText(answer);
        break;
    }
    case QZ_CTRL_EVENT_PROXY_CALL_SESSION_STATUS:
        // The status is text 0 here, not text 5 as in the transaction record, and the times go
        // ahead of all texts.
        Fire(control, 22, {id, v1, texts.Date(1, event.value2), texts.Date(2, event.value3),
                           texts.Number(0),
                           texts.Text(1), texts.Text(2), texts.Text(3), texts.Text(4),
                           texts.Text(5)});
        break;
    case QZ_CTRL_EVENT_PROXY_USER_SUBSCRIBED:
        // The port in value1 goes last, after the six texts.
        Fire(control, 38, {id, texts.Text(0), texts.Text(1), texts.Text(2), texts.Text(3),
                           texts.Text(4), texts.Text(5), v1});
        break;
    default: break;
    }
}

} // namespace QZAPI
