// Command protocol: writes, transactions, register batches, the register
// mirror and parameters.
#include "tempra/driver/tempra_usb_device.h"
#include "tempra/driver/tempra_wait.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{
// After a timed-out answer is aborted the transport must give the read back;
// a transport that does not is not waited for longer than this.
constexpr int kAbortWaitMs = 1000;
} // namespace

// Posts the packet's bytes on the command pipe without waiting for them. The transfer is queued so
// its end is checked later, and `posted`, if given, gets a second handle to it. Returns the length
// when the write started, otherwise the start error or NOT_CONNECTED.
int32_t CTempraUsbDevice::WriteCommand(const TEMPRA_COMMAND& packet, std::shared_ptr<CTempraTransfer>* posted)
{
    uint32_t length = TempraCommandLength(packet);
    auto write = std::make_shared<CTempraTransfer>(Pipe(TEMPRA_EP_COMMAND),
                                                   const_cast<uint8_t*>(packet.bytes), length);
    int32_t r = Pipe(TEMPRA_EP_COMMAND) ? write->Start() : TEMPRA_ERROR_NOT_CONNECTED;
    if (r < 0)
        return r;
    if (posted)
        *posted = write;
    {
        std::lock_guard<std::mutex> lock(m_writeQueueLock);
        m_writes.push_back(std::move(write));
    }
    // Each call collects the finished writes at the head of the queue, so finished transfers do
    // not pile up.
    ReapWrites(-1);
    return static_cast<int32_t>(length);
}

// A negative waitMs takes only the finished writes from the head, stopping at the first unfinished
// one. Otherwise it takes the whole queue and waits up to waitMs for each write. The work runs
// outside the lock so other callers can queue writes meanwhile. It always returns 0.
int32_t CTempraUsbDevice::ReapWrites(int waitMs)
{
    std::deque<std::shared_ptr<CTempraTransfer>> local;
    {
        std::lock_guard<std::mutex> lock(m_writeQueueLock);
        if (m_writes.empty())
            return 0;
        if (waitMs < 0)
        {
            while (!m_writes.empty() && m_writes.front()->IsDone())
            {
                local.push_back(std::move(m_writes.front()));
                m_writes.pop_front();
            }
        }
        else
        {
            local.swap(m_writes);
        }
    }
    bool gaveUp = false;
    for (auto& w : local)
    {
        if (!w->IsDone())
        {
            // Once one wait times out, every later unfinished write is aborted without waiting.
            if (gaveUp || !w->Wait(waitMs))
            {
                gaveUp = true;
                w->Abort();
            }
        }
        UsbStatus status;
        w->GetResult(status);
        // A cancelled write is not a failure, and nothing is recorded after a give-up; the last
        // other failure is kept for LastWriteFailure.
        if (!gaveUp && status != UsbStatus::Ok && status != UsbStatus::Cancelled)
            m_lastWriteFailure.store(status);
    }
    return 0;
}

int32_t CTempraUsbDevice::SendCommand(TEMPRA_COMMAND& packet)
{
    // The sequence is stamped before the write, and the mirror changes only when the whole length
    // was posted.
    TempraStampSequence(packet);
    int32_t r = WriteCommand(packet);
    if (r != static_cast<int32_t>(TempraCommandLength(packet)))
        return TEMPRA_ERROR_TRANSFER_FAILED;
    ApplyToMirror(packet);
    return 0;
}

int32_t CTempraUsbDevice::PostAnswerRead(std::unique_ptr<CTempraTransfer>& read, uint32_t length)
{
    CTempraPipe* pipe = Pipe(TEMPRA_EP_ANSWER);
    if (!pipe)
        return TEMPRA_ERROR_NOT_CONNECTED;
    read = std::make_unique<CTempraTransfer>(pipe, length);
    return read->Start();
}

int32_t CTempraUsbDevice::WaitAnswer(std::unique_ptr<CTempraTransfer>& read, uint8_t* answer, uint32_t length)
{
    // On time-out the read is aborted and given up to kAbortWaitMs to come back before it is
    // freed.
    if (!read->Wait(m_answerTimeoutMs))
    {
        read->Abort();
        read->Wait(kAbortWaitMs);
        read.reset();
        return TEMPRA_ERROR_TIMEOUT;
    }
    UsbStatus status;
    uint32_t bytes = read->GetResult(status);
    if (status != UsbStatus::Ok)
    {
        read.reset();
        // A status that maps to a negative code returns that code; any other non-Ok status becomes
        // TRANSFER_FAILED.
        return TempraCodeFromStatus(status) < 0 ? TempraCodeFromStatus(status) : TEMPRA_ERROR_TRANSFER_FAILED;
    }
    // A longer answer is cut to the caller's buffer, and the count returned is the cut length.
    if (bytes > length)
        bytes = length;
    std::memcpy(answer, read->Data(), bytes);
    read.reset();
    return static_cast<int32_t>(bytes);
}

int32_t CTempraUsbDevice::Transact(TEMPRA_COMMAND& packet, uint8_t* answer, uint32_t length)
{
    // The caller never sees bytes of an earlier answer.
    std::memset(answer, 0, length);
    std::unique_ptr<CTempraTransfer> read;
    std::shared_ptr<CTempraTransfer> write;
    int32_t r;
    {
        // The lock keeps one transaction's read post, sequence stamp and write together, and the
        // read is posted before the command goes out, so it is already waiting when the answer
        // comes.
        std::lock_guard<std::mutex> lock(m_commandLock);
        r = PostAnswerRead(read, length);
        if (r >= 0)
        {
            TempraStampSequence(packet);
            r = WriteCommand(packet, &write) == static_cast<int32_t>(TempraCommandLength(packet))
                    ? 0
                    : TEMPRA_ERROR_TRANSFER_FAILED;
            if (r == 0)
                ApplyToMirror(packet);
        }
    }
    // A command whose write failed never reached the box: no answer comes,
    // and waiting the answer's whole time for it (at every step of an open)
    // would only keep the script waiting without a word.
    if (r == 0)
        r = WatchWrite(*read, write);
    // On any failure the posted read is aborted, because no answer will be waited for.
    if (r < 0)
    {
        if (read)
        {
            read->Abort();
            read->Wait(kAbortWaitMs);
        }
        return r;
    }
    return WaitAnswer(read, answer, length);
}

// Returns 0 when the write ended Ok or the wait says the watch is done. A write that failed
// records its status and gives TRANSFER_FAILED, and the answer's whole time passing gives TIMEOUT
// unless the read has already finished.
int32_t CTempraUsbDevice::WatchWrite(CTempraTransfer& read, const std::shared_ptr<CTempraTransfer>& write)
{
    // Until the answer or the write's end, whichever is first; the write's
    // event may be taken by a reaping thread, so it is looked at again in
    // short steps.
    constexpr int kStepMs = 100;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_answerTimeoutMs);
    while (write)
    {
        UsbStatus status;
        if (write->CompletedWith(status))
        {
            if (status == UsbStatus::Ok)
                return 0;
            m_lastWriteFailure.store(status);
            return TEMPRA_ERROR_TRANSFER_FAILED;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        // Neither came in the answer's time: the answer's time-out.
        if (left <= 0)
            return read.Wait(0) ? 0 : TEMPRA_ERROR_TIMEOUT;
        // A wait result of 0 ends the watch with success; any other result loops back to check the
        // write again.
        if (TempraWaitAny({read.WaitFd(), write->WaitFd()}, int(std::min<int64_t>(left, kStepMs))) == 0)
            return 0;
    }
    return 0;
}

// Asking for 8 bytes and getting 6 returns TRANSFER_FAILED, not 6.
int32_t CTempraUsbDevice::TransactFull(TEMPRA_COMMAND& packet, uint8_t* answer, uint32_t length)
{
    int32_t r = Transact(packet, answer, length);
    // An answer shorter than asked for is never used in part.
    return r >= 0 && static_cast<uint32_t>(r) < length ? TEMPRA_ERROR_TRANSFER_FAILED : r;
}

int32_t CTempraUsbDevice::FlushAnswers()
{
    CTempraPipe* pipe = Pipe(TEMPRA_EP_ANSWER);
    if (!pipe)
        return TEMPRA_ERROR_NOT_CONNECTED;
    // Stale answers are drained with a 64-byte read that is posted again after each one arrives.
    CTempraTransfer read(pipe, 64);
    int32_t r = read.Start();
    if (r < 0)
        return r;
    // Stale answers are dropped until one 1 ms wait passes without one.
    for (int rounds = 0; rounds < 10000 && read.Wait(1); ++rounds)
    {
        UsbStatus status;
        read.GetResult(status);
        // The loop stops after 10000 answers at most; the last read is then aborted, and the
        // result is the last Start's value.
        if ((r = read.Start()) < 0)
            return r;
    }
    read.Abort();
    read.Wait(kAbortWaitMs);
    return r;
}

void CTempraUsbDevice::ApplyToMirror(const TEMPRA_COMMAND& packet)
{
    // Only code-0 register batches carry triplets. Byte 3 is the count, capped at
    // kTempraMaxTriplets, and triplet i (op, register, value) starts at byte 4+3i, e.g. the third
    // triplet is bytes 10-12.
    if (packet.Code() != 0)
        return;
    int count = packet.bytes[3] > kTempraMaxTriplets ? kTempraMaxTriplets : packet.bytes[3];
    for (int i = 0; i < count; ++i)
    {
        const uint8_t* t = packet.bytes + 4 + 3 * i;
        // Only ops flagged TEMPRA_OP_MIRROR change the mirror.
        if (!(t[0] & TEMPRA_OP_MIRROR))
            continue;
        auto& reg = m_mirror[t[1]];
        reg.store(TempraApplyRegisterOp(reg.load(), t[0], t[2]));
    }
}

int32_t CTempraUsbDevice::WriteRegister(uint8_t op, uint8_t reg, uint8_t value)
{
    TEMPRA_COMMAND p(0);
    // The mirror flag is always added here, so the mirror follows this write.
    TempraAddRegisterOp(p, op | TEMPRA_OP_MIRROR, reg, value);
    return SendCommand(p);
}

int32_t CTempraUsbDevice::WriteRegister16(uint8_t reg, uint16_t value)
{
    TEMPRA_COMMAND p(0);
    // The high byte goes to reg and the low byte to reg+1; e.g. 0x1234 to register 10 writes 0x12
    // to 10 and 0x34 to 11.
    TempraAddRegisterOp(p, 0x83, reg, static_cast<uint8_t>(value >> 8));
    TempraAddRegisterOp(p, 0x83, static_cast<uint8_t>(reg + 1), static_cast<uint8_t>(value));
    return SendCommand(p);
}

int32_t CTempraUsbDevice::WriteRegister24(uint32_t value)
{
    TEMPRA_COMMAND p(0);
    // The low byte goes first into 237, then 238 and 239; bits 24-31 are dropped.
    TempraAddRegisterOp(p, 0x83, 237, static_cast<uint8_t>(value));
    TempraAddRegisterOp(p, 0x83, 238, static_cast<uint8_t>(value >> 8));
    TempraAddRegisterOp(p, 0x83, 239, static_cast<uint8_t>(value >> 16));
    return SendCommand(p);
}

int32_t CTempraUsbDevice::WriteParameter(uint8_t number, uint32_t low, uint32_t high)
{
    TEMPRA_COMMAND p(0);
    // `low` goes little-endian into registers 1-4, the low byte of `high` into 5, and `number`
    // into 255 last, all in one packet.
    for (int i = 0; i < 4; ++i)
        TempraAddRegisterOp(p, 0x83, static_cast<uint8_t>(1 + i), static_cast<uint8_t>(low >> (8 * i)));
    TempraAddRegisterOp(p, 0x83, 5, static_cast<uint8_t>(high));
    TempraAddRegisterOp(p, 0x83, 255, number);
    return SendCommand(p);
}

int32_t CTempraUsbDevice::ReadParameter(uint8_t selector, uint32_t& low, uint32_t& high)
{
    TEMPRA_COMMAND p(24, selector);
    uint8_t answer[8];
    int32_t r = TransactFull(p, answer, sizeof answer);
    if (r < 0)
        return r;
    // Answer bytes 3-6 hold `low` in little-endian order, and byte 7 holds `high`.
    low = answer[3] | (answer[4] << 8) | (answer[5] << 16) | (static_cast<uint32_t>(answer[6]) << 24);
    high = answer[7];
    return r;
}

int32_t CTempraUsbDevice::ReadRegisters(const uint8_t* regs, uint8_t* values, int count, bool force)
{
    if (count <= 0 || count > kTempraMaxRegisterReads)
        return TEMPRA_ERROR_INVALID_PARAMETER;
    // With the cache on and no force, values come from the mirror without a transfer, and the
    // result is 0.
    if (m_cache.load() && !force)
    {
        ReadMirror(regs, values, count);
        return 0;
    }
    // The answer has 3 header bytes and then one value per register, so count+3 bytes are asked
    // for.
    TEMPRA_COMMAND p(26, static_cast<uint8_t>(count));
    std::memcpy(p.bytes + 4, regs, static_cast<size_t>(count));
    uint8_t answer[64];
    // A short answer leaves both the caller's values and the mirror alone.
    int32_t r = TransactFull(p, answer, static_cast<uint32_t>(count) + 3);
    if (r < 0)
        return r;
    for (int i = 0; i < count; ++i)
    {
        values[i] = answer[3 + i];
        // Every value read also refreshes the mirror.
        m_mirror[regs[i]].store(answer[3 + i]);
    }
    return r;
}

void CTempraUsbDevice::ReadMirror(const uint8_t* regs, uint8_t* values, int count) const
{
    for (int i = 0; i < count; ++i)
        values[i] = m_mirror[regs[i]].load();
}

int32_t CTempraUsbDevice::ReadRegister(uint8_t reg, bool force)
{
    uint8_t value = 0;
    int32_t r = ReadRegisters(&reg, &value, 1, force);
    // A negative result is an error; otherwise it is the register's value, 0-255.
    return r < 0 ? r : value;
}

int32_t CTempraUsbDevice::ConnectionClose()
{
    TEMPRA_COMMAND p(35, 2);
    return SendCommand(p) < 0 ? TEMPRA_ERROR_TRANSFER_FAILED : 0;
}

int32_t CTempraUsbDevice::ConnectionStatus(uint8_t* answer4)
{
    TEMPRA_COMMAND p(35, 3);
    uint8_t local[4];
    // Without a buffer the answer goes into a local one and is dropped. The byte count is returned
    // without any full-length check.
    return Transact(p, answer4 ? answer4 : local, 4);
}

int32_t CTempraUsbDevice::ReadVersionWords(uint16_t& first, uint16_t& second)
{
    TEMPRA_COMMAND p(28);
    uint8_t answer[7];
    int32_t r = TransactFull(p, answer, sizeof answer);
    if (r < 0)
        return r;
    // The two words are little-endian, at bytes 3-4 and 5-6.
    first = static_cast<uint16_t>(answer[3] | (answer[4] << 8));
    second = static_cast<uint16_t>(answer[5] | (answer[6] << 8));
    return 0;
}

int32_t CTempraUsbDevice::RefreshRegisterMirror()
{
    // Forced reads fill the mirror: register 27, then 128-187 and 188-247, and last 248-255 with
    // 196-247 making up a full batch of 60.
    int32_t r = ReadRegister(27, true);
    if (r < 0)
        return r;
    uint8_t regs[60], values[60];
    for (int i = 0; i < 60; ++i)
        regs[i] = static_cast<uint8_t>(128 + i);
    if ((r = ReadRegisters(regs, values, 60, true)) < 0)
        return r;
    for (int i = 0; i < 60; ++i)
        regs[i] = static_cast<uint8_t>(188 + i);
    if ((r = ReadRegisters(regs, values, 60, true)) < 0)
        return r;
    for (int i = 0; i < 8; ++i)
        regs[i] = static_cast<uint8_t>(248 + i);
    for (int i = 8; i < 60; ++i)
        regs[i] = static_cast<uint8_t>(196 + i - 8);
    r = ReadRegisters(regs, values, 60, true);
    return r < 0 ? r : 0;
}

int32_t CTempraUsbDevice::ClearRegister8()
{
    TEMPRA_COMMAND p(0);
    TempraAddRegisterOp(p, 0x83, 8, 0);
    return SendCommand(p) < 0 ? TEMPRA_ERROR_TRANSFER_FAILED : 0;
}

int32_t CTempraUsbDevice::SendCommand29(uint8_t value)
{
    TEMPRA_COMMAND p(29, value);
    return SendCommand(p) < 0 ? TEMPRA_ERROR_TRANSFER_FAILED : 0;
}
