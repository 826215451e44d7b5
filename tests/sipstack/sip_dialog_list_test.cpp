// The dialog list keeps list order for every lookup, also after a dialog
// changes its connection ID. A dialog keeps the peer's first request once.

#include <gtest/gtest.h>

#include "sipstack/sip_dialog_list.h"

#include "sipstack/sip_defs.h"

namespace {

using namespace QZSIPAPI;

std::unique_ptr<sip_dialog> Dialog(uint32_t id, std::string callId) {
    auto dialog = std::make_unique<sip_dialog>();
    dialog->connection_id = id;
    dialog->call_id = std::move(callId);
    return dialog;
}

TEST(SipDialogList, LookupsFindTheFirstDialogInListOrder) {
    sip_dialog_list list;
    sip_dialog* a = list.Add(Dialog(7, "x"));
    sip_dialog* b = list.Add(Dialog(7, "x"));
    list.Add(Dialog(8, "y"));
    EXPECT_EQ(a, list.FindById(7));
    EXPECT_EQ((std::vector<sip_dialog*>{a, b}), list.WithCallId("x"));
    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(b, list.FindById(7));
    EXPECT_FALSE(list.Remove(a));
    EXPECT_EQ(2u, list.Count());
}

TEST(SipDialogList, ChangedIdKeepsItsPlaceInListOrder) {
    sip_dialog_list list;
    sip_dialog* first = list.Add(Dialog(1, "x"));
    sip_dialog* second = list.Add(Dialog(2, "x"));
    list.ChangeId(second, 9);
    list.ChangeId(first, 9);
    EXPECT_EQ(first, list.FindById(9));
    EXPECT_EQ(nullptr, list.FindById(1));
    EXPECT_EQ(nullptr, list.FindById(2));
}

TEST(SipDialogList, WalkVisitsEveryDialogAlsoAfterRemovals) {
    sip_dialog_list list;
    for (uint32_t id = 1; id <= 6; ++id) list.Add(Dialog(id, "x"));
    std::vector<uint32_t> visited;
    list.Walk([&](sip_dialog& dialog) {
        visited.push_back(dialog.connection_id);
        return dialog.connection_id % 2 == 0;  // remove the odd ones
    });
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5, 6}), visited);
    EXPECT_EQ(3u, list.Count());
    EXPECT_EQ(nullptr, list.FindById(3));
}

// A request with only its method, kept as a dialog keeps the peer's.
sip_dialog_request Kept(const char* method) {
    sip_msg request;
    request.AddIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, method);
    sip_dialog_request kept;
    kept.Keep(request, "");
    return kept;
}

// The peer's first request stands for its last one until another comes; a
// dialog we started has no received request until the peer sends one.
TEST(SipDialog, TheFirstRequestIsTheLastReceivedUntilAnotherComes) {
    sip_dialog received;
    received.direction = DLG_DIRECTION_RECEIVED;
    EXPECT_FALSE(received.LastReceivedRequest().Kept());
    received.first_received = Kept("INVITE");
    EXPECT_TRUE(received.LastReceivedRequest().IsInvite());
    EXPECT_FALSE(received.last_received_request.Kept());  // kept once
    received.last_received_request = Kept("CANCEL");
    EXPECT_TRUE(received.LastReceivedRequest().IsCancel());
    EXPECT_TRUE(received.first_received.IsInvite());

    sip_dialog sent;
    sent.direction = DLG_DIRECTION_SENT;
    sent.first_request.AddIE(QZ_IE_SIP_REQUEST_LINE_METHOD, 0, "INVITE");
    EXPECT_FALSE(sent.LastReceivedRequest().Kept());
    sent.last_received_request = Kept("BYE");
    EXPECT_TRUE(sent.LastReceivedRequest().IsBye());
}

}  // namespace
