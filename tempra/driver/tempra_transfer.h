// One pipe of a Tempra device and one asynchronous transfer on it.
//
// A transfer's buffer and completion state live in a block shared with the
// transport's completion, so that destroying a transfer whose completion has
// not yet run (an abort that the transport is slow to honour) never frees
// memory the transport still writes. IN data is copied out to a caller's
// buffer only when the result is taken.
#pragma once

#include "tempra/driver/usb_transport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CTempraUsbDevice;
class TempraEvent;

class CTempraPipe
{
public:
    CTempraPipe(CTempraUsbDevice* owner, uint8_t endpoint);

    uint8_t Endpoint() const { return m_endpoint; }
    bool IsIn() const { return (m_endpoint & 0x80) != 0; }
    CTempraUsbDevice* Owner() const { return m_owner; }

    // Posts an asynchronous transfer: 0 when under way, -4 without a
    // connection, else the transport's failure as a driver code.
    int32_t Transfer(uint8_t* buffer, uint32_t length, UsbCompletion completion);
    // Aborts every transfer on the pipe; 0, or -13 when it could not.
    int32_t Abort();
    int32_t SetPolicy(UsbPipePolicy policy, uint8_t value);

    // Cached policy bytes; 0xFC means not read or set yet.
    uint8_t m_policy[8];

private:
    CTempraUsbDevice* m_owner;
    uint8_t m_endpoint;
};

class CTempraTransfer
{
public:
    // A transfer with a buffer of its own.
    CTempraTransfer(CTempraPipe* pipe, uint32_t length);
    // A transfer over the caller's buffer: OUT data is copied when the
    // transfer starts, IN data is copied back by GetResult.
    CTempraTransfer(CTempraPipe* pipe, uint8_t* buffer, uint32_t length);
    ~CTempraTransfer();
    CTempraTransfer(const CTempraTransfer&) = delete;
    CTempraTransfer& operator=(const CTempraTransfer&) = delete;

    // 0 when posted; -5 for an invalid transfer; a transport code otherwise.
    int32_t Start();
    // True when not pending (or invalid) or when its completion has run.
    bool IsDone();
    // Bytes of the completed transfer with its status; 0 bytes and a failure
    // status when it has not completed.
    uint32_t GetResult(UsbStatus& status);
    // True when its completion has run, with the status it came with; safe
    // beside another thread that takes the result.
    bool CompletedWith(UsbStatus& status) const;
    // Clears pending and aborts the pipe.
    void Abort();
    // Waits up to timeoutMs (-1: no limit) for the completion; true when it came.
    bool Wait(int timeoutMs);
    // Readable while the completion has run and the transfer was not started again.
    int WaitFd() const;
    // The event set by the completion (reset when the result is taken).
    TempraEvent& CompletionEvent();
    // Reads the clock as each completion runs; it may run after the transfer
    // and its device are gone, so the clock must hold nothing of either.
    void StampCompletions(std::function<uint64_t()> clock);
    // The clock's time at the latest completion; 0 without a clock.
    uint64_t CompletedAt() const;

    uint8_t* Data();
    uint32_t Length() const { return m_length; }
    uint32_t BytesTransferred() const { return m_bytes; }
    bool IsPending() const { return m_pending.load(std::memory_order_acquire); }
    CTempraPipe* Pipe() const { return m_pipe; }

    struct Shared;

private:
    CTempraPipe* m_pipe;
    uint32_t m_length;
    uint8_t* m_borrowed;
    std::shared_ptr<Shared> m_shared;
    std::atomic<bool> m_pending{false};
    uint32_t m_bytes = 0;
};
