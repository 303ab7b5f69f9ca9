#include "net/sntp/timequery.h"

#include "base/log.h"
#include "net/sntp/sntp.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

BackgroundTimeQuery::BackgroundTimeQuery(std::string host, std::string port, Answered answered) {
    m_cancel = ::eventfd(0, EFD_CLOEXEC);
    if (m_cancel < 0)
        mainLog.writeError("SNTP: no eventfd for the time query; it cannot be cancelled");
    m_thread =
        std::thread([this, host = std::move(host), port = std::move(port), answered = std::move(answered)] {
            double offset = 0;
            if (measureTimeOffset(host, port, m_cancel, offset) && answered)
                answered(offset);
            m_pending.store(false);
        });
}

BackgroundTimeQuery::~BackgroundTimeQuery() {
    if (m_cancel >= 0) {
        const uint64_t one = 1;
        ssize_t written = ::write(m_cancel, &one, sizeof one);
        (void)written; // a full counter still reads as readable
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_cancel >= 0)
        ::close(m_cancel);
}
