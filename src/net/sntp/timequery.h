// One time-server query on a worker thread, so that whoever starts it (the
// main thread at a match start) never waits for the network.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class BackgroundTimeQuery {
public:
    // Called on the worker thread with the measured offset, only on success.
    using Answered = std::function<void(double offsetSeconds)>;

    // Starts the query at once.
    BackgroundTimeQuery(std::string host, std::string port, Answered answered);
    // Cancels a query still waiting and joins the worker, which then ends at
    // once (a name still being resolved is the one thing it finishes first).
    ~BackgroundTimeQuery();
    BackgroundTimeQuery(const BackgroundTimeQuery&) = delete;
    BackgroundTimeQuery& operator=(const BackgroundTimeQuery&) = delete;

    // True until the answer has been handed over or the query has failed.
    bool Pending() const { return pending_.load(); }

private:
    int cancel_ = -1; // an eventfd the worker's wait also watches
    std::atomic<bool> pending_{true};
    std::thread thread_;
};
