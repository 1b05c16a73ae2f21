#pragma once
// The host library's calls of a session, made on a thread of their own so
// that the thread of the windows keeps its events flowing while the host
// takes its time. One call at a time, in the order they were asked for.
//
// A caller waits for its call with RunHostCall; while it waits, the events
// of its thread are handled (windows paint, clocks tick, buttons answer).
// When the caller gives up on a call (the clerk pressed Cancel), the call
// goes on to its end on the host thread and its outcome is dropped there:
// whatever the call writes into lives as long as the call does, never
// shorter.
#include <functional>
#include <optional>

// Runs the call on the host thread and waits for its result, handling the
// events of the waiting thread meanwhile. stop is asked after each event
// (and at least every 50 ms); once it answers true the call is given up:
// no result (nullopt), and the call's own data must be owned by the call.
std::optional<int> RunHostCall(std::function<int()> call, const std::function<bool()>& stop = {});

// Queues a call on the host thread without waiting for it (it runs after
// every call asked for before it).
void PostHostCall(std::function<int()> call);

// Waits until every call asked for so far has ended, at most waitMs
// milliseconds (negative: without a limit). True when none is left.
bool WaitForHostCalls(int waitMs = -1);
