#pragma once
// A NOTIFY outside any call belongs to a subscription of one of the
// accounts (RFC 6665): presence and dialog state go to the host with the
// index of the account the To names, a message summary (RFC 3842) goes out
// as a "NotifySMS" event line.
namespace QZSIPAPI {

class CQZSIPServer;
class sip_msg;

// Hands the NOTIFY's contents on; the caller answers it 200.
void ReportAccountNotify(CQZSIPServer* server, const sip_msg& notify);

} // namespace QZSIPAPI
