// The stack's entry table: null handles, connection IDs and the queue's
// links, called as the layers above call them.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "sipstack/sip_defs.h"
#include "sipstack/sip_stack_api.h"
#include "stack_fixture.h"
#include "support/LoopbackPeer.h"

namespace {

using namespace QZSIPAPI;

class SipStackApi : public ::testing::Test {
protected:
    // Installing comes before the fetch, since the tests call the stack through the fetched table
    // alone. A null table fails here, and gtest then skips the test body, so no test has to check
    // api itself.
    void SetUp() override {
        InstallSipStackApi();
        api = GetSipStackApi();
        ASSERT_NE(nullptr, api);
    }
    const sip_stack_api* api = nullptr;
};

// Each call passes null where the stack, the queue or the pointer that receives a new one belongs.
// Where a real config, event, id or port is passed beside it, the refusal can only come from that
// null.
TEST_F(SipStackApi, EveryEntryRefusesANullHandle) {
    const int32_t null = QZ_SIP_ERR_NULL_HANDLE;
    sip_group_config config;
    QZSIPEvent event;
    uint32_t id = 0;
    uint16_t port = 0;
    EXPECT_EQ(null, api->QZ_SIP_Open(nullptr));
    EXPECT_EQ(null, api->QZ_SIP_Close(nullptr));
    EXPECT_EQ(null, api->QZ_SIP_Start(nullptr));
    EXPECT_EQ(null, api->QZ_SIP_Stop(nullptr));
    EXPECT_EQ(null, api->QZ_SIP_GetConfig(nullptr, &config));
    EXPECT_EQ(null, api->QZ_SIP_SetConfig(nullptr, &config));
    EXPECT_EQ(null, api->QZ_SIP_GetEventMsg(nullptr, nullptr, nullptr, nullptr, &port));
    EXPECT_EQ(null, api->QZ_SIP_GetExternalMsg(nullptr, nullptr, nullptr, nullptr, nullptr, &port));
    EXPECT_EQ(null, api->QZ_SIP_AddIE(nullptr, QZ_IE_SIP_TO, 0, "x"));
    EXPECT_EQ(null, api->QZ_SIP_DeleteIE(nullptr, QZ_IE_SIP_TO, 0));
    EXPECT_EQ(null, api->QZ_SIP_SetIE(nullptr, QZ_IE_SIP_TO, 0, "x"));
    EXPECT_EQ(null, api->QZ_SIP_GetIE(nullptr, QZ_IE_SIP_TO, 0, nullptr, nullptr));
    EXPECT_EQ(null, api->QZ_SIP_SendMsg(nullptr, nullptr, nullptr, 0, 1));
    EXPECT_EQ(null, api->QZ_SIP_SendCancel(nullptr, nullptr, nullptr, 0, 1, 2));
    EXPECT_EQ(null, api->QZ_SIP_NewConnectionID(nullptr, &id));
    EXPECT_EQ(null, api->QZ_SIP_SendRaw(nullptr, "x", 1, "127.0.0.1", 5060));
    // The null here is the place for the new queue, not a queue. It gets the same code as a null
    // handle, as QZ_SIP_Open does above.
    EXPECT_EQ(null, api->QZ_QUEUE_Create(0, nullptr));
    EXPECT_EQ(null, api->QZ_QUEUE_Destroy(nullptr));
    EXPECT_EQ(null, api->QZ_QUEUE_Attach(nullptr, nullptr, nullptr));
    EXPECT_EQ(null, api->QZ_SIP_Detach(nullptr, nullptr));
    EXPECT_EQ(null, api->QZ_QUEUE_GetEvent(nullptr, 0, &event));
    EXPECT_EQ(null, api->QZ_QUEUE_SetCallback(nullptr, nullptr));
    EXPECT_EQ(null, api->QZ_QUEUE_GetCallback(nullptr, nullptr));
    // The reserved entries take no handle, so their refusal is the plain -1 and not the null
    // handle code.
    EXPECT_EQ(-1, api->QZ_SIP_Reserved1(0, 0));
    EXPECT_EQ(-1, api->QZ_SIP_Reserved2(0));
    EXPECT_EQ(-1, api->QZ_SIP_Reserved3(0));
}

// Covers both ends of the ID range: the first ID of a new stack and the step past the largest
// 32-bit value.
TEST_F(SipStackApi, ConnectionIdsStartAtOneAndNeverHandOutZero) {
    sip_group* stack = nullptr;
    ASSERT_EQ(0, api->QZ_SIP_Open(&stack));
    uint32_t id = 0;
    ASSERT_EQ(0, api->QZ_SIP_NewConnectionID(stack, &id));
    EXPECT_EQ(1u, id);
    // Moves the counter to two steps before the wrap. The next ID is 0xFFFFFFFF; one more would be
    // 0, which is skipped, so the call after that gives 1. The results of these two calls need no
    // check of their own, because a failed call would leave the old id and miss the expected
    // value.
    stack->SetLastConnectionID(0xFFFFFFFEu);
    api->QZ_SIP_NewConnectionID(stack, &id);
    EXPECT_EQ(0xFFFFFFFFu, id);
    api->QZ_SIP_NewConnectionID(stack, &id);
    EXPECT_EQ(1u, id);
    EXPECT_EQ(0, api->QZ_SIP_Close(stack));
}

TEST_F(SipStackApi, NewStackHasTheDefaultConfiguration) {
    sip_group* stack = nullptr;
    ASSERT_EQ(0, api->QZ_SIP_Open(&stack));
    sip_group_config config;
    // Any value but 5060 will do: it shows that GetConfig wrote the port and that the check does
    // not pass on what the struct already held.
    config.port = 1;
    ASSERT_EQ(0, api->QZ_SIP_GetConfig(stack, &config));
    EXPECT_STREQ("", config.ip);
    EXPECT_EQ(5060, config.port);
    EXPECT_EQ(QZ_SIP_TRANSPORT_UDP, config.transport);
    api->QZ_SIP_Close(stack);
}

TEST_F(SipStackApi, TcpTransportIsNotOffered) {
    sip_group* stack = nullptr;
    ASSERT_EQ(0, api->QZ_SIP_Open(&stack));
    sip_group_config config;
    config.transport = QZ_SIP_TRANSPORT_TCP;
    // The result is left unchecked because the refusal is expected from Start, the call that would
    // have to open the transport. The stack never runs, yet it is still closed to release it.
    api->QZ_SIP_SetConfig(stack, &config);
    EXPECT_EQ(-1, api->QZ_SIP_Start(stack));
    api->QZ_SIP_Close(stack);
}

TEST_F(SipStackApi, QueueDeliversOnlyWhileAttached) {
    sip_group* stack = nullptr;
    CSIPProcessThread* queue = nullptr;
    ASSERT_EQ(0, api->QZ_SIP_Open(&stack));
    ASSERT_EQ(0, api->QZ_QUEUE_Create(0, &queue));
    EXPECT_FALSE(queue->IsActive());  // flag 0 starts no thread
    QZSIPEvent event;
    // With no stack linked there is nowhere to take events from, which gives -1 and not the null
    // handle code, since the queue itself is valid.
    EXPECT_EQ(-1, api->QZ_QUEUE_GetEvent(queue, 0, &event));
    int app = 0;
    ASSERT_EQ(0, api->QZ_QUEUE_Attach(queue, stack, &app));
    EXPECT_EQ(queue, stack->GetEventQueue());
    // Linked but with nothing received, the answer is -1 again, so a caller cannot tell an
    // unlinked queue from an idle one by this result.
    EXPECT_EQ(-1, api->QZ_QUEUE_GetEvent(queue, 0, &event));
    // Detach has to clear both directions of the link. A pointer left on either side would outlive
    // its target once the queue is destroyed and the stack closed below.
    ASSERT_EQ(0, api->QZ_SIP_Detach(queue, stack));
    EXPECT_EQ(nullptr, stack->GetEventQueue());
    EXPECT_EQ(nullptr, queue->GetGroup());
    EXPECT_EQ(0, api->QZ_QUEUE_Destroy(queue));
    EXPECT_EQ(0, api->QZ_SIP_Close(stack));
}

// Closes in the opposite order to the test above: the stack goes first, while the queue still
// points to it. Close must clear that pointer, or the GetEvent below would reach into a closed
// stack. The queue itself survives and is still the caller's to destroy.
TEST_F(SipStackApi, ClosingAStackStillAttachedUnlinksItsQueue) {
    sip_group* stack = nullptr;
    CSIPProcessThread* queue = nullptr;
    ASSERT_EQ(0, api->QZ_SIP_Open(&stack));
    ASSERT_EQ(0, api->QZ_QUEUE_Create(0, &queue));
    ASSERT_EQ(0, api->QZ_QUEUE_Attach(queue, stack, nullptr));
    EXPECT_EQ(0, api->QZ_SIP_Close(stack));
    EXPECT_EQ(nullptr, queue->GetGroup());
    QZSIPEvent event;
    EXPECT_EQ(-1, api->QZ_QUEUE_GetEvent(queue, 0, &event));
    EXPECT_EQ(0, api->QZ_QUEUE_Destroy(queue));
}

// Does nothing, because only its address is compared. The queue that stores it is created with
// flag 0 and has no thread to call it.
void CountEvent(const QZSIPEvent*) {}

TEST_F(SipStackApi, CallbackIsStoredAndReadBack) {
    CSIPProcessThread* queue = nullptr;
    ASSERT_EQ(0, api->QZ_QUEUE_Create(0, &queue));
    ASSERT_EQ(0, api->QZ_QUEUE_SetCallback(queue, CountEvent));
    // Starts as null, so the comparison below holds only if GetCallback wrote the stored pointer.
    QZSIPEventCallback callback = nullptr;
    ASSERT_EQ(0, api->QZ_QUEUE_GetCallback(queue, &callback));
    EXPECT_EQ(&CountEvent, callback);
    api->QZ_QUEUE_Destroy(queue);
}

// Atomic because the queue's thread adds to it while the test thread polls it. It is never reset,
// so the wait for exactly 1 relies on a single test delivering a single request in the process.
std::atomic<int> g_delivered{0};
void CountDelivered(const QZSIPEvent* event) {
    if (event->code == QZ_EVENT_SIP_REQUEST) ++g_delivered;
}

// A peer's OPTIONS, as the transport hands it to the stack.
void PushRequest(sip_group* stack, const std::string& callId, uint16_t port) {
    // The branch is built from the Call-ID, "t1" giving "z9hG4bKt1", so requests with different
    // Call-IDs are also different transactions and none is absorbed as a copy of another.
    const std::string text = qztest::Request("OPTIONS", callId, 1, "z9hG4bK" + callId, "p");
    sip_cmd record = MakeSipCmd(text.data(), static_cast<uint32_t>(text.size()));
    record.src_addr = qztest::Ip("192.0.2.10");
    record.src_port = port;
    // Goes straight into the receive queue, so the stack needs neither Start nor a socket. The
    // record is moved from and must not be used afterwards.
    stack->ReceiveQueue().Push(std::move(record));
}

// With start flag 1 the queue's own thread takes the events and hands them
// to the callback.
TEST_F(SipStackApi, StartedQueueHandsEventsToItsCallback) {
    sip_group* stack = nullptr;
    CSIPProcessThread* queue = nullptr;
    ASSERT_EQ(0, api->QZ_SIP_Open(&stack));
    ASSERT_EQ(0, api->QZ_QUEUE_Create(1, &queue));
    // The callback is set before the queue is attached, so it is in place before the thread can
    // meet its first event.
    ASSERT_EQ(0, api->QZ_QUEUE_SetCallback(queue, CountDelivered));
    ASSERT_EQ(0, api->QZ_QUEUE_Attach(queue, stack, nullptr));
    PushRequest(stack, "t1", 5070);
    // Delivery happens on another thread at a time of its own, so the count is polled and not read
    // once.
    EXPECT_TRUE(qztest::WaitUntil([] { return g_delivered.load() == 1; }));
    // The queue is unlinked and destroyed before the stack is closed, so its thread is done with
    // the stack by then.
    EXPECT_EQ(0, api->QZ_SIP_Detach(queue, stack));
    EXPECT_EQ(0, api->QZ_QUEUE_Destroy(queue));
    EXPECT_EQ(0, api->QZ_SIP_Close(stack));
}

// The next event of a queue that serves no thread (its first answer in a
// new second is the dialog check's "none").
bool NextEvent(const sip_stack_api* api, CSIPProcessThread* queue, QZSIPEvent& event) {
    // One try may go to the dialog check, and the clock can enter a new second between two calls
    // and cost another. In the worst case the calls give none, none, event, which is why three
    // tries are made.
    for (int i = 0; i < 3; ++i)
        if (api->QZ_QUEUE_GetEvent(queue, 0, &event) == 0) return true;
    return false;
}

// A taken event message is handed over whole, once: a later fetch for the
// same event finds none, and the next event brings its own message.
TEST_F(SipStackApi, TakenEventMessageIsHandedOverOnce) {
    sip_group* stack = nullptr;
    CSIPProcessThread* queue = nullptr;
    ASSERT_EQ(0, api->QZ_SIP_Open(&stack));
    ASSERT_EQ(0, api->QZ_QUEUE_Create(0, &queue));
    ASSERT_EQ(0, api->QZ_QUEUE_Attach(queue, stack, nullptr));
    // Both requests wait in the queue before the first fetch. Their Call-IDs and ports differ
    // (5070 and 5072), so a mix-up between the two events would show.
    PushRequest(stack, "take1", 5070);
    PushRequest(stack, "take2", 5072);

    QZSIPEvent event;
    ASSERT_TRUE(NextEvent(api, queue, event));
    sip_msg* taken = nullptr;
    char address[32] = {};
    int32_t size = sizeof address;
    uint16_t port = 0;
    ASSERT_EQ(0, TakeSipEventMessage(stack, &taken, address, &size, &port));
    // A taken message belongs to the caller, and the unique_ptr frees it. The raw pointer is
    // reused for the second event below.
    std::unique_ptr<sip_msg> first(taken);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("take1", first->IEValue(QZ_IE_SIP_CALLID));
    EXPECT_STREQ("192.0.2.10", address);
    EXPECT_EQ(5070, port);
    sip_msg* again = nullptr;
    // Once the message is taken, neither a second take nor the copying call finds one for this
    // event, and the pointer passed in stays null.
    EXPECT_EQ(-1, TakeSipEventMessage(stack, &again, address, &size, &port));
    EXPECT_EQ(-1, api->QZ_SIP_GetEventMsg(stack, &again, address, &size, &port));
    EXPECT_EQ(nullptr, again);

    // The next event: a copy first, then the message itself.
    ASSERT_TRUE(NextEvent(api, queue, event));
    sip_msg* copy = nullptr;
    // Copying leaves the message with the event, so the take that follows still succeeds. Both
    // results are separate objects that the caller has to free.
    ASSERT_EQ(0, api->QZ_SIP_GetEventMsg(stack, &copy, address, &size, &port));
    std::unique_ptr<sip_msg> copied(copy);
    ASSERT_EQ(0, TakeSipEventMessage(stack, &taken, address, &size, &port));
    std::unique_ptr<sip_msg> second(taken);
    EXPECT_EQ("take2", copied->IEValue(QZ_IE_SIP_CALLID));
    EXPECT_EQ("take2", second->IEValue(QZ_IE_SIP_CALLID));
    EXPECT_EQ(5072, port);
    // The first message still reads "take1" after the next event has come and gone, so it shares
    // no storage that a later event reuses.
    EXPECT_EQ("take1", first->IEValue(QZ_IE_SIP_CALLID));

    EXPECT_EQ(QZ_SIP_ERR_NULL_HANDLE, TakeSipEventMessage(nullptr, &taken, nullptr, nullptr, &port));
    EXPECT_EQ(0, api->QZ_SIP_Detach(queue, stack));
    EXPECT_EQ(0, api->QZ_QUEUE_Destroy(queue));
    EXPECT_EQ(0, api->QZ_SIP_Close(stack));
}

// The event message is reached through the attached queue. A valid stack without one answers -1,
// not the null handle code, and leaves the message pointer null.
TEST_F(SipStackApi, EventMessageNeedsAnAttachedQueue) {
    sip_group* stack = nullptr;
    ASSERT_EQ(0, api->QZ_SIP_Open(&stack));
    sip_msg* message = nullptr;
    char address[32];
    int32_t size = sizeof address;
    uint16_t port = 0;
    EXPECT_EQ(-1, api->QZ_SIP_GetEventMsg(stack, &message, address, &size, &port));
    EXPECT_EQ(nullptr, message);
    api->QZ_SIP_Close(stack);
}

}  // namespace
