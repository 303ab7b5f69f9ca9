/*
 * Runs one clock-offset measurement on its own thread and reports a success through the callback.
 * The eventfd handed to the measurement lets the destructor cut short a query still waiting before
 * it joins the worker.
 */
#include "net/sntp/timequery.h"

#include "base/log.h"
#include "net/sntp/sntp.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

BackgroundTimeQuery::BackgroundTimeQuery(std::string host, std::string port, Answered answered) {
    cancel_ = ::eventfd(0, EFD_CLOEXEC);
    if (cancel_ < 0)
        mainLog.writeError("SNTP: no eventfd for the time query; it cannot be cancelled");
    thread_ =
        std::thread([this, host = std::move(host), port = std::move(port), answered = std::move(answered)] {
            double offset = 0;
            if (measureTimeOffset(host, port, cancel_, offset) && answered)
                answered(offset);
            // Cleared after the callback returns, and on failure too, so Pending turns false once
            // the worker has finished either way.
            pending_.store(false);
        });
}

BackgroundTimeQuery::~BackgroundTimeQuery() {
    if (cancel_ >= 0) {
        const uint64_t one = 1;
        ssize_t written = ::write(cancel_, &one, sizeof one);
        (void)written; // a full counter still reads as readable
    }
    if (thread_.joinable())
        thread_.join();
    if (cancel_ >= 0)
        ::close(cancel_);
}
