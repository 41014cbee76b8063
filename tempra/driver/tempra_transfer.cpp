/*
 * Wraps one endpoint of a device as a pipe that sends submits, aborts and policy changes to its
 * owner's current connection, and runs one asynchronous transfer at a time over such a pipe. Each
 * transfer keeps its buffer, completion flag, result, event and optional clock in a shared block.
 * The completion lambda also holds that block by shared_ptr, so the block outlives the transfer
 * when the completion runs late. Start resets the block and posts; the completion fills in the
 * result and sets the event under the block's mutex. IsDone, Wait and CompletedWith observe it,
 * and GetResult takes the bytes, clears pending and resets the event.
 */
#include "tempra/driver/tempra_transfer.h"

#include "tempra/driver/tempra_usb_device.h"
#include "tempra/driver/tempra_wait.h"

#include <cstring>

// Everything the completion writes, all guarded by mutex; completedAt changes only when a clock is
// set, so it keeps its last stamp (0 if never stamped).
struct CTempraTransfer::Shared
{
    std::mutex mutex;
    std::vector<uint8_t> buffer;
    bool complete = false;
    UsbTransferResult result;
    TempraEvent event;
    std::function<uint64_t()> clock;
    uint64_t completedAt = 0;
};

CTempraPipe::CTempraPipe(CTempraUsbDevice* owner, uint8_t endpoint) : m_owner(owner), m_endpoint(endpoint)
{
    // All eight cached slots start at the not-yet-known marker, and SetPolicy overwrites a slot
    // only after the transport accepts the value.
    std::memset(m_policy, 0xFC, sizeof m_policy);
}

int32_t CTempraPipe::Transfer(uint8_t* buffer, uint32_t length, UsbCompletion completion)
{
    // The connection is looked up on each call, so a missing owner or a dropped connection gives
    // NOT_CONNECTED rather than a stale connection.
    IUsbConnection* connection = m_owner ? m_owner->Connection() : nullptr;
    if (!connection)
        return TEMPRA_ERROR_NOT_CONNECTED;
    return TempraCodeFromStatus(connection->Submit(m_endpoint, buffer, length, std::move(completion)));
}

int32_t CTempraPipe::Abort()
{
    IUsbConnection* connection = m_owner ? m_owner->Connection() : nullptr;
    if (!connection)
        return TEMPRA_ERROR_ABORT_FAILED;
    // Unlike Transfer, the transport's own status is not passed on: anything but Ok becomes
    // ABORT_FAILED.
    return connection->AbortPipe(m_endpoint) == UsbStatus::Ok ? 0 : TEMPRA_ERROR_ABORT_FAILED;
}

int32_t CTempraPipe::SetPolicy(UsbPipePolicy policy, uint8_t value)
{
    IUsbConnection* connection = m_owner ? m_owner->Connection() : nullptr;
    if (!connection)
        return TEMPRA_ERROR_NOT_CONNECTED;
    UsbStatus s = connection->SetPipePolicy(m_endpoint, policy, value);
    // Values at or past the array's size still reach the transport, but they are not cached.
    if (s == UsbStatus::Ok && static_cast<size_t>(policy) < sizeof m_policy)
        m_policy[static_cast<size_t>(policy)] = value;
    return TempraCodeFromStatus(s);
}

CTempraTransfer::CTempraTransfer(CTempraPipe* pipe, uint32_t length)
    : m_pipe(pipe), m_length(length), m_borrowed(nullptr), m_shared(std::make_shared<Shared>())
{
    // The owned buffer is allocated even when the caller lends one, because the transport only
    // ever sees this buffer.
    m_shared->buffer.assign(length, 0);
}

CTempraTransfer::CTempraTransfer(CTempraPipe* pipe, uint8_t* buffer, uint32_t length)
    : CTempraTransfer(pipe, length)
{
    // The borrowed pointer is only a copy source or target: Start reads it for OUT pipes and
    // GetResult writes it for IN pipes.
    m_borrowed = buffer;
}

CTempraTransfer::~CTempraTransfer()
{
    // Abort acts on the whole pipe, so destroying a pending transfer also cancels any other
    // transfer posted on the same pipe, and the abort is not awaited.
    if (!IsDone())
        Abort();
    // The completion may still run later; it holds its own reference to the
    // shared block, so nothing it touches is freed here.
}

uint8_t* CTempraTransfer::Data()
{
    return m_shared->buffer.data();
}

int CTempraTransfer::WaitFd() const
{
    return m_shared->event.Fd();
}

void CTempraTransfer::StampCompletions(std::function<uint64_t()> clock)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->clock = std::move(clock);
}

uint64_t CTempraTransfer::CompletedAt() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->completedAt;
}

TempraEvent& CTempraTransfer::CompletionEvent()
{
    return m_shared->event;
}

int32_t CTempraTransfer::Start()
{
    // Nothing changes on rejection: there is no pipe, the event has no descriptor, or the owner
    // has no connection.
    if (!m_pipe || m_shared->event.Fd() < 0 || !m_pipe->Owner() || !m_pipe->Owner()->Connection())
        return TEMPRA_ERROR_TRANSFER_FAILED;
    // The completion captures this copy by value, which keeps the block alive until it has run,
    // even if the transfer is destroyed first.
    std::shared_ptr<Shared> shared = m_shared;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // The reset happens before posting, so it can never wipe a completion of the new post, and
        // a previous run's result is not reported.
        shared->complete = false;
        shared->result = {};
        shared->event.Reset();
    }
    // OUT data is staged into the owned buffer; the copy is m_length bytes, so the borrowed buffer
    // must hold that many.
    if (!m_pipe->IsIn() && m_borrowed)
        std::memcpy(shared->buffer.data(), m_borrowed, m_length);
    m_bytes = 0;
    // Pending is raised before posting because the completion may run before Transfer returns, and
    // IsDone must still find it pending to harvest it.
    m_pending.store(true, std::memory_order_release);
    int32_t r = m_pipe->Transfer(shared->buffer.data(), m_length,
                                 [shared](const UsbTransferResult& result)
                                 {
                                     std::lock_guard<std::mutex> lock(shared->mutex);
                                     if (shared->clock)
                                         shared->completedAt = shared->clock();
                                     shared->result = result;
                                     shared->complete = true;
                                     shared->event.Set();
                                 });
    // A failed post never completes, so pending is dropped here; otherwise IsDone would report
    // false for good.
    if (r < 0)
        m_pending.store(false, std::memory_order_release);
    return r;
}

bool CTempraTransfer::IsDone()
{
    // This check needs no lock: not pending means the transfer was harvested, aborted or never
    // started.
    if (!m_pipe || !m_pending.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (!m_shared->complete)
        return false;
    // The result is harvested once, so later calls take the fast path; m_bytes gets the raw
    // transport count, unclamped, unlike in GetResult.
    m_pending.store(false, std::memory_order_release);
    m_bytes = m_shared->result.bytes;
    return true;
}

uint32_t CTempraTransfer::GetResult(UsbStatus& status)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (!m_shared->complete)
    {
        status = UsbStatus::Failed;
        return 0;
    }
    // Taking the result resets the event, so WaitFd stops being readable until the next
    // completion.
    m_shared->event.Reset();
    m_pending.store(false, std::memory_order_release);
    status = m_shared->result.status;
    // Example: a 64-byte transfer whose transport reports 70 bytes yields 64, and a non-Ok status
    // yields 0 whatever the count.
    uint32_t bytes = m_shared->result.bytes > m_length ? m_length : m_shared->result.bytes;
    if (status != UsbStatus::Ok)
        bytes = 0;
    m_bytes = bytes;
    // Only IN pipes copy back, and only the clamped count, so a short read leaves the rest of the
    // caller's buffer untouched.
    if (m_pipe && m_pipe->IsIn() && m_borrowed && bytes)
        std::memcpy(m_borrowed, m_shared->buffer.data(), bytes);
    return bytes;
}

bool CTempraTransfer::CompletedWith(UsbStatus& status) const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    status = m_shared->result.status;
    return m_shared->complete;
}

void CTempraTransfer::Abort()
{
    // Pending is cleared first so IsDone reports done at once; the completion may still run later
    // and fill the shared block.
    m_pending.store(false, std::memory_order_release);
    if (m_pipe)
        m_pipe->Abort();
}

bool CTempraTransfer::Wait(int timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // The flag is checked first because GetResult resets the event: without this, Wait would
        // block on a completion that was already taken.
        if (m_shared->complete)
            return true;
    }
    return m_shared->event.Wait(timeoutMs);
}
