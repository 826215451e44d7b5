/*
 * Hands call events, given as a channel, to the matching operation of that channel's call control.
 * One helper does the null checks for all of them and takes no lock itself.
 */
#include "telephony/CQZEventHandler.h"

#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"

namespace QZAPI {

namespace {

template <class Operation> int32_t ForwardToCallControl(CQZChannel* channel, Operation operation) {
    CQZCallControl* control = channel != nullptr ? channel->GetCallControl() : nullptr;
    // Calling through the member pointer still dispatches virtually, so a subclass's override
    // runs. A missing channel or call control gives 0, the same as a failed operation.
    return control != nullptr ? (control->*operation)() : 0;
}

} // namespace

int32_t CQZEventHandler::OnAnswered(CQZChannel* channel) {
    return ForwardToCallControl(channel, &CQZCallControl::OnRemoteAnswered);
}

int32_t CQZEventHandler::OnConnAck(CQZChannel* channel) {
    return ForwardToCallControl(channel, &CQZCallControl::OnConnAck);
}

int32_t CQZEventHandler::OnRelease(CQZChannel* channel) {
    // Runs Release, not OnRemoteRelease.
    return ForwardToCallControl(channel, &CQZCallControl::Release);
}

int32_t CQZEventHandler::OnReleased(CQZChannel* channel) {
    return ForwardToCallControl(channel, &CQZCallControl::OnReleased);
}

int32_t CQZEventHandler::OnDisconnected(CQZChannel* channel) {
    return ForwardToCallControl(channel, &CQZCallControl::OnDisconnected);
}

int32_t CQZEventHandler::OnAlerting(CQZChannel* channel) {
    return ForwardToCallControl(channel, &CQZCallControl::OnAlerting);
}

} // namespace QZAPI
